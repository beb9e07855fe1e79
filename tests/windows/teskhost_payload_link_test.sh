#!/usr/bin/env bash
# teskhost_payload_link_test.sh - teskhost.exe refuses, before its first call, a payload file that is a product file.
#
# A payload made from an installed tree with hard links (cp -al) holds the
# product's own files under other names. Copying one onto itself, CopyFileW
# refuses it (ERROR_SHARING_VIOLATION), which stopped the payload half-way
# after pre-payload had removed Firefox's old plug-in; copying it onto
# another product file would change the payload as it is laid down. Each
# must be refused before the first call, dry and real (exit status 2), and
# Firefox, the product and the payload stay as they were.
# Usage: teskhost_payload_link_test.sh WINE_RUN TESKHOST_EXE
set -euo pipefail
teskhost=$2
. "$(dirname "$0")/firefox_machine.sh" "$1" payload-link
plugin_below="Corvane Quillet Tesk5.1/Plugins/FirefoxPlugin/npQuillet.dll"
run() {
    status=0
    "$wine_run" "$teskhost" "$@" --detailed-exitcode --payload "C:\\$name\\payload" \
        --property "INSTALLDIR=C:\\$name\\Product" reinstall >"$work/out" 2>"$work/err" </dev/null || status=$?
    cat "$work/err"
}
state() { (cd "$work" && find Firefox Product payload -printf '%p %s %i\n' | sort && cat Firefox/plugins/*); }

for linked in "$plugin_below" "Corvane Quillet Tesk5.1/quillet.exe"; do
    rm -rf "$work/Firefox" "$work/Product" "$work/payload"
    old_firefox_files
    mkdir -p "$work/payload/$(dirname "$plugin_below")"
    echo "the product's program" >"$work/payload/Corvane Quillet Tesk5.1/quillet.exe"
    echo "the product's plug-in" >"$work/payload/$plugin_below"
    mkdir -p "$work/Product"
    cp -a "$work/payload/." "$work/Product/"
    echo "the old plug-in" >"$work/Firefox/plugins/npQuillet.dll"
    ln -f "$work/Product/$plugin_below" "$work/payload/$linked"
    before=$(state)
    for dry in --dry-run ""; do
        run $dry
        [ "$status" -eq 2 ] || fail "$linked ${dry:-real run}: exit status $status, not 2 (a usage error)"
        [ ! -s "$work/out" ] || fail "$linked ${dry:-real run}: a phase ran"
        grep -q "by another name (a hard link)" "$work/err" || fail "$linked: the reason does not name the hard link"
        [ "$(state)" = "$before" ] || fail "$linked ${dry:-real run}: the machine changed"
    done
done
echo "teskhost.exe refused payload files that are product files by other names before its first call, dry and real"
