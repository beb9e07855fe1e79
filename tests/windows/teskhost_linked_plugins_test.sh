#!/usr/bin/env bash
# teskhost_linked_plugins_test.sh - a dry run tells two paths to one file apart from two files, as the real run meets them.
#
# Firefox's plug-in folder is a link to the product's plug-in folder (Wine
# shows a Unix symbolic link to a folder as that folder), so that the plug-in
# in Firefox and the product's copy are one file by two paths. Pre-payload's
# delete of the one takes the other; post-payload's copy is then of a file
# onto itself, which CopyFileW refuses (ERROR_SHARING_VIOLATION), or, without
# the payload laid down again, of a source that is gone. The dry run must
# predict the lines and the detailed exit status of the real run: with the
# payload the plug-in in Firefox is the product's copy, made anew (10);
# without it, it is gone (12), where the dry run may not promise 0 or 10.
# Usage: teskhost_linked_plugins_test.sh WINE_RUN TESKHOST_EXE
set -euo pipefail
teskhost=$2
. "$(dirname "$0")/firefox_machine.sh" "$1" linked-plugins
plugin_folder="Corvane Quillet Tesk5.1/Plugins/FirefoxPlugin"
installdir="INSTALLDIR=C:\\$name\\Product"
run() {
    status=0
    "$wine_run" "$teskhost" "$@" >"$work/out" 2>"$work/err" </dev/null || status=$?
}

for shape in "with the payload" "without the payload"; do
    rm -rf "$work/Firefox" "$work/Product" "$work/payload"
    old_firefox_files
    mkdir -p "$work/payload/$plugin_folder"
    echo "the product's program" >"$work/payload/Corvane Quillet Tesk5.1/quillet.exe"
    echo "the product's plug-in" >"$work/payload/$plugin_folder/npQuillet.dll"
    run --payload "C:\\$name\\payload" --property "$installdir" install
    [ "$status" -eq 0 ] || { cat "$work/err"; fail "$shape: the install failed"; }
    rm -rf "$work/Firefox/plugins"
    ln -s "$work/Product/$plugin_folder" "$work/Firefox/plugins"
    if [ "$shape" = "with the payload" ]; then
        args=(--payload "C:\\$name\\payload" --property "$installdir" reinstall)
        expected=10
    else
        args=(--property "$installdir" reinstall)
        expected=12
    fi
    run --dry-run --detailed-exitcode "${args[@]}"
    dry_status=$status
    cp "$work/out" "$work/dry"
    run --detailed-exitcode "${args[@]}"
    cmp -s "$work/dry" "$work/out" || { diff "$work/dry" "$work/out" >&2; fail "$shape: the dry run predicted other lines"; }
    [ "$dry_status" -eq "$status" ] || { cat "$work/err"; fail "$shape: the dry run exited $dry_status, the real run $status"; }
    [ "$status" -eq "$expected" ] || { cat "$work/err"; fail "$shape: exit status $status, not $expected"; }
    grep -q "InstallFirefoxPlugin-> Firefox Installation Failed" "$work/out" ||
        { cat "$work/out"; fail "$shape: the plug-in's copy did not fail"; }
done
echo "with Firefox's plug-in folder a link to the product's, the dry run predicted the real run's lines and status"
