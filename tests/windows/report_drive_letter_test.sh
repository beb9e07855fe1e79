#!/usr/bin/env bash
# report_drive_letter_test.sh - a report on a drive letter mapped onto the payload folder is refused as in it.
#
# A drive letter can name a folder (Windows' subst; under Wine a link in the
# prefix's dosdevices): a FILE on a drive mapped onto the payload folder, or
# onto a folder in it, lies in the payload's tree by a name that no path
# resolves. teskhost.exe compares the folder that would hold FILE with the
# payload's folders as files (their volume and file index), and refuses it
# before anything runs, dry or real: nothing is laid down, and no partial
# report lands among the payload's files.
# Usage: report_drive_letter_test.sh WINE_RUN TESKHOST_EXE
set -euo pipefail
. "$(dirname "$0")/firefox_machine.sh" "$1" report-drive
teskhost=$2
plugins="$work/payload/Corvane Quillet Tesk5.1/Plugins/FirefoxPlugin"
mkdir -p "$plugins" "$work/Firefox/plugins"
echo "the new plug-in" >"$plugins/npQuillet.dll"
echo "the older plug-in" >"$work/Firefox/plugins/npQuillet.dll"

free_drive_letter
drive=$(echo "$letter" | tr '[:lower:]' '[:upper:]'):

for mapped in "$work/payload" "$work/payload/Corvane Quillet Tesk5.1/Plugins"; do
    ln -sfn "$mapped" "$prefix/dosdevices/$letter:"
    for dry in --dry-run ""; do
        what="$drive onto ${mapped#"$work/"} ${dry:-(real run)}"
        status=0
        "$wine_run" "$teskhost" $dry --json "$drive\\report.json" --payload "C:\\$name\\payload" \
            --property "INSTALLDIR=C:\\$name\\Product" install >"$work/out" 2>"$work/err" </dev/null || status=$?
        [ "$status" -eq 2 ] || { cat "$work/err"; fail "$what: exit status $status, not 2 (a usage error)"; }
        [ ! -s "$work/out" ] || fail "$what: a phase ran"
        grep -q "is in the payload folder" "$work/err" || { cat "$work/err"; fail "$what: the reason is not the payload"; }
        [ ! -e "$work/Product" ] || fail "$what: the payload was laid down"
        [ -z "$(find "$work/payload" -name 'report.json*')" ] || fail "$what: a report was made in the payload"
        [ "$(cat "$work/Firefox/plugins/npQuillet.dll")" = "the older plug-in" ] || fail "$what: the plug-in changed"
    done
done
echo "teskhost.exe refused a report on a drive letter mapped onto the payload folder and onto a folder in it"
