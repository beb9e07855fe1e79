#!/usr/bin/env bash
# teskhost_payload_names_test.sh - teskhost.exe refuses payload names that are one name to Windows.
#
# A payload read through Wine from a Unix folder can hold "quillet.exe" and
# "QUILLET.EXE" side by side; laid down, one would land on the other. Such a
# payload must be refused before the first call, with nothing laid down, as
# teskhost refuses it natively; two folders of one name are one folder.
# Usage: teskhost_payload_names_test.sh WINE_RUN TESKHOST_EXE
set -euo pipefail
wine_run=$1
teskhost=$2
. "$(dirname "$0")/wine_work.sh" names
run() {
    status=0
    "$wine_run" "$teskhost" --payload "C:\\$name\\payload" --property "INSTALLDIR=C:\\$name\\Product" install \
        >"$work/out" 2>"$work/err" </dev/null || status=$?
    cat "$work/err"
}

mkdir -p "$work/payload/Corvane Quillet Tesk5.1" "$work/payload/corvane quillet tesk5.1"
echo "exe" >"$work/payload/Corvane Quillet Tesk5.1/quillet.exe"
echo "readme" >"$work/payload/corvane quillet tesk5.1/readme.txt"
run
[ "$status" -eq 0 ] || fail "two folders of one name: exit status $status, not 0"
[ "$(ls "$work/Product")" = "Corvane Quillet Tesk5.1" ] || fail "two folders of one name were not made one"

echo "another exe" >"$work/payload/corvane quillet tesk5.1/QUILLET.EXE"
rm -rf "$work/Product"
run
[ "$status" -eq 2 ] || fail "two files of one name: exit status $status, not 2 (a usage error)"
[ ! -s "$work/out" ] || fail "two files of one name: a phase ran"
grep -q "are one name to Windows" "$work/err" || fail "the reason does not say that the names are one"
[ ! -e "$work/Product" ] || fail "something was laid down"
echo "teskhost.exe made two folders of one name one, and refused two files of one name before its first call"
