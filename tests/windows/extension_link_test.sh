#!/usr/bin/env bash
# extension_link_test.sh - the uninstall sequence never deletes what a link in the old extension's folder leads to.
#
# Under Wine a Unix symbolic link shows as a reparse point, and Wine's shell,
# as Windows XP's, deletes what a link leads to. With a link inside the old
# extension's folder, and with the folder itself a link, the shipped DLL's
# pre-payload must leave the tree alone and log the step as failed; the dry
# run must predict the same lines; the folder the link leads to keeps its file.
# Usage: extension_link_test.sh WINE_RUN TESKHOST_EXE
set -euo pipefail
. "$(dirname "$0")/firefox_machine.sh" "$1" extension-link
teskhost=$2
extension="$work/Firefox/extensions/{5D3B7E21-9A4F-4C08-B6E2-3F71C0A94D58}"
run=(--property "INSTALLDIR=C:\\$name\\Product" reinstall pre-payload)

for shape in "a link inside it" "a link two folders down" "the folder a link"; do
    rm -rf "$work/Firefox" "$work/elsewhere"
    mkdir -p "$work/Firefox/plugins" "$work/Firefox/extensions" "$work/elsewhere"
    echo "not the extension's" >"$work/elsewhere/keep.txt"
    echo "the old plug-in" >"$work/Firefox/plugins/npQuillet.dll"  # its delete comes first
    if [ "$shape" = "a link inside it" ]; then
        mkdir "$extension"
        echo "the extension's" >"$extension/install.rdf"
        ln -s "$work/elsewhere" "$extension/data"
    elif [ "$shape" = "a link two folders down" ]; then
        mkdir -p "$extension/chrome/content" "$extension/defaults"
        echo "the extension's" >"$extension/install.rdf"
        echo "the extension's" >"$extension/defaults/prefs.js"
        ln -s "$work/elsewhere" "$extension/chrome/content/data"
    else
        ln -s "$work/elsewhere" "$extension"
    fi
    "$wine_run" "$teskhost" --dry-run "${run[@]}" >"$work/dry" 2>"$work/dry.err" </dev/null ||
        { cat "$work/dry.err"; fail "$shape: the dry run failed"; }
    "$wine_run" "$teskhost" "${run[@]}" >"$work/real" 2>"$work/real.err" </dev/null ||
        { cat "$work/real.err"; fail "$shape: the real run failed"; }
    grep -q "UninstallFirefoxExtn-> Failed" "$work/real" || { cat "$work/real"; fail "$shape: the step did not fail"; }
    cmp -s "$work/dry" "$work/real" || { diff "$work/dry" "$work/real" >&2; fail "$shape: the dry run predicted other lines"; }
    [ "$(cat "$work/elsewhere/keep.txt" 2>/dev/null)" = "not the extension's" ] ||
        fail "$shape: the file behind the link was deleted"
    [ -n "$(find "$work/Firefox/extensions" -type l)" ] || fail "$shape: the link is gone"
done
echo "pre-payload left an extension tree holding a link alone, logged it failed, and the dry run said so"
