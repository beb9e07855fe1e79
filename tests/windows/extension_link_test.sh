#!/usr/bin/env bash
# extension_link_test.sh - the uninstall sequence never deletes outside the old extension's folder.
#
# Under Wine a Unix symbolic link to a folder shows as a reparse point, and
# Wine's shell, as Windows XP's, deletes what a link leads to; given a tree
# with a path of MAX_PATH or more, Wine's shell deletes the current folder's
# files (Windows' refuses such a tree whole). With a link inside the old
# extension's folder, the folder itself a link, or a path too long in it, the
# shipped DLL's pre-payload must leave the tree alone and log the step as
# failed; the dry run must predict the same lines; the folder a link leads
# to, and the folder the host runs in, keep their files. (Wine shows a Unix
# link to a file as a plain file, where Windows shows a reparse point: that
# shape is not tried here.)
# Usage: extension_link_test.sh WINE_RUN TESKHOST_EXE
set -euo pipefail
. "$(dirname "$0")/firefox_machine.sh" "$1" extension-link
teskhost=$2
run=(--property "INSTALLDIR=C:\\$name\\Product" reinstall pre-payload)

mkdir "$work/current"
for shape in "a link inside it" "a link two folders down" "the folder a link" "a path of MAX_PATH or more"; do
    rm -rf "$work/Firefox" "$work/elsewhere"
    mkdir -p "$work/Firefox/plugins" "$work/Firefox/extensions" "$work/elsewhere"
    echo "not the extension's" >"$work/elsewhere/keep.txt"
    echo "the host's" >"$work/current/keep.txt"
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
    elif [ "$shape" = "the folder a link" ]; then
        ln -s "$work/elsewhere" "$extension"
    else
        # C:\$name\Firefox\extensions\{...}\ and folders of 40 characters down to 260 or more.
        deep="$extension"
        windows_length=$((3 + ${#name} + 58))
        while [ "$windows_length" -lt 262 ]; do
            deep="$deep/$(printf 'f%.0s' $(seq 1 40))"
            windows_length=$((windows_length + 41))
        done
        mkdir -p "$deep"
        echo "the extension's" >"$deep/deep.txt"
        echo "the extension's" >"$extension/install.rdf"
    fi
    (cd "$work/current" && "$wine_run" "$teskhost" --dry-run "${run[@]}" >"$work/dry" 2>"$work/dry.err" </dev/null) ||
        { cat "$work/dry.err"; fail "$shape: the dry run failed"; }
    (cd "$work/current" && "$wine_run" "$teskhost" "${run[@]}" >"$work/real" 2>"$work/real.err" </dev/null) ||
        { cat "$work/real.err"; fail "$shape: the real run failed"; }
    [ "$(cat "$work/current/keep.txt" 2>/dev/null)" = "the host's" ] ||
        fail "$shape: a file of the folder the host runs in was deleted"
    grep -q "UninstallFirefoxExtn-> Failed" "$work/real" || { cat "$work/real"; fail "$shape: the step did not fail"; }
    cmp -s "$work/dry" "$work/real" || { diff "$work/dry" "$work/real" >&2; fail "$shape: the dry run predicted other lines"; }
    [ "$(cat "$work/elsewhere/keep.txt" 2>/dev/null)" = "not the extension's" ] ||
        fail "$shape: the file behind the link was deleted"
    if [ "$shape" = "a path of MAX_PATH or more" ]; then
        [ -f "$deep/deep.txt" ] && [ -f "$extension/install.rdf" ] || fail "$shape: the tree was deleted in part"
    else
        [ -n "$(find "$work/Firefox/extensions" -type l)" ] || fail "$shape: the link is gone"
    fi
done
echo "pre-payload left an extension tree holding a link or a path too long alone, logged it failed, and the dry run said so"
