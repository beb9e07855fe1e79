#!/usr/bin/env bash
# win32-suite.sh - runs the 32-bit Windows build's whole suite under 32-bit Wine.
#
# Run by scripts/test where 32-bit programs run: on this machine, or inside
# scripts/win32-vm. The Wine prefix is QLFF_WINEPREFIX (default: the build's
# own).
set -euo pipefail

# Wine's server and each program it serves wait on each other at every call:
# on one processor such a wait is a switch from one to the other, across two
# it is a wake-up of the other processor each time (on this 2-processor
# machine the suite's tests took 52 s on one processor, 95 s on both). The
# suite, with its server, keeps to the first processor it may use (run by
# bash again, as a file without its execute bit is run).
first_processor=$(taskset -pc $$ 2>/dev/null | sed -E 's/^.*: *//; s/[-,].*$//') || first_processor=""
if [ -z "${QLFF_SUITE_ON_ONE_PROCESSOR:-}" ] && [ -n "$first_processor" ] &&
    taskset -c "$first_processor" true 2>/dev/null; then
    QLFF_SUITE_ON_ONE_PROCESSOR=$first_processor exec taskset -c "$first_processor" "$BASH" "$0" "$@"
fi
cd "$(dirname "$0")/../.."
export WINEPREFIX=${QLFF_WINEPREFIX:-$PWD/build/win32/wineprefix}
export QLFF_WINEPREFIX=$WINEPREFIX WINEARCH=win32 WINEDEBUG=-all

started=$(date +%s)
made=""
[ -f "$WINEPREFIX/system.reg" ] || made=yes
build/win32/wine-run cmd /c exit 0 >/dev/null 2>&1 </dev/null || true  # creates the prefix once
# A persistent wineserver keeps each of the many short programs quick. Wine's
# own services are started here, with no standard streams of ctest's: one
# started by a test would inherit the pipe that ctest reads, and keep it open.
wineserver -k >/dev/null 2>&1 || true  # whichever server is running, persistent ones too
# A prefix just made is kept as Wine made it, in QLFF_WINEPREFIX_AS_MADE:
# the conformance run copies it for its jobs, where making each would take
# seconds of Wine's start-up.
if [ -n "$made" ] && [ -n "${QLFF_WINEPREFIX_AS_MADE:-}" ]; then
    rm -rf "$QLFF_WINEPREFIX_AS_MADE"
    cp -a "$WINEPREFIX" "$QLFF_WINEPREFIX_AS_MADE"
fi
wineserver -p >/dev/null 2>&1 </dev/null
build/win32/wine-run cmd /c exit 0 >/dev/null 2>&1 </dev/null
echo "Wine prefix ready in $(($(date +%s) - started)) s: $(/usr/lib/wine/wine --version), 32-bit"

# The suite must leave a real Windows machine as it found it: the prefix
# gets a Firefox of its own first (registered, with a plug-in of that name),
# and the registry and its files must be the same, byte for byte, afterwards.
run() { build/win32/wine-run "$@" >/dev/null 2>&1 </dev/null; }
foreign="$WINEPREFIX/drive_c/Program Files/Mozilla Firefox"
run reg add 'HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths\firefox.exe' \
    /v Path /d 'C:\Program Files\Mozilla Firefox' /f
run reg add 'HKLM\Software\Mozilla\Mozilla Firefox' /v CurrentVersion /d '115.3.0 ESR (x86 en-US)' /f
mkdir -p "$foreign/plugins"
echo "a plug-in of this machine's own" >"$foreign/plugins/npQuillet.dll"
snapshot() {
    run reg export 'HKLM\Software' 'C:\qlff-registry.reg' /y
    iconv -f UTF-16 -t UTF-8 "$WINEPREFIX/drive_c/qlff-registry.reg" >"$1.reg"
    rm -f "$WINEPREFIX/drive_c/qlff-registry.reg"
    (cd "$foreign" && find . -printf '%p %s %T@\n' | sort && find . -type f -exec sha256sum {} + | sort) >"$1.files"
}
state=$(mktemp -d)
trap 'rm -rf "$state"; wineserver -k >/dev/null 2>&1 || true' EXIT
snapshot "$state/before"

status=0
ctest --preset win32 -j "${JOBS:-$(nproc)}" || status=$?

snapshot "$state/after"
if ! cmp -s "$state/before.reg" "$state/after.reg" || ! cmp -s "$state/before.files" "$state/after.files"; then
    echo "FAILED: the suite changed the machine it ran on (registry or the Firefox folder):" >&2
    diff -a "$state/before.reg" "$state/after.reg" >&2 || true
    diff "$state/before.files" "$state/after.files" >&2 || true
    status=1
else
    echo "the machine is as it was: HKLM\\Software and a Firefox of its own, byte for byte"
fi
run reg delete 'HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths\firefox.exe' /f
run reg delete 'HKLM\Software\Mozilla' /f
rm -rf "$foreign"
exit "$status"
