#!/usr/bin/env bash
# teskhost_reparse_point_test.sh - teskhost.exe lays down and removes nothing through a reparse point.
#
# Under Wine a Unix symbolic link shows as a reparse point. A product folder
# whose "Corvane Quillet Tesk5.1" is a link to a folder elsewhere must be
# refused before the first call, for an install and for an uninstall, and
# the folder it leads to must keep its files.
# Usage: teskhost_reparse_point_test.sh WINE_RUN TESKHOST_EXE
set -euo pipefail
wine_run=$1
teskhost=$2
. "$(dirname "$0")/wine_work.sh" reparse

mkdir -p "$work/payload/Corvane Quillet Tesk5.1" "$work/elsewhere" "$work/Product"
echo "the product's" >"$work/payload/Corvane Quillet Tesk5.1/quillet.exe"
echo "not the product's" >"$work/elsewhere/quillet.exe"
ln -s "$work/elsewhere" "$work/Product/Corvane Quillet Tesk5.1"

for mode in install uninstall; do
    status=0
    "$wine_run" "$teskhost" --payload "C:\\$name\\payload" --property "INSTALLDIR=C:\\$name\\Product" "$mode" \
        >"$work/out" 2>"$work/err" </dev/null || status=$?
    cat "$work/err"
    [ "$status" -eq 2 ] || fail "$mode: exit status $status, not 2 (a usage error)"
    [ ! -s "$work/out" ] || fail "$mode: a phase ran"
    grep -q "reparse point" "$work/err" || fail "$mode: the reason does not name the reparse point"
    [ "$(cat "$work/elsewhere/quillet.exe")" = "not the product's" ] || fail "$mode: the file behind the link changed"
    [ "$(ls "$work/elsewhere")" = "quillet.exe" ] || fail "$mode: the folder behind the link changed"
done
echo "teskhost.exe refused a product folder with a reparse point in it, and changed nothing behind it"
