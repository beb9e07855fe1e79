#!/usr/bin/env bash
# win32-suite.sh - runs the 32-bit Windows build's whole suite under 32-bit Wine.
#
# Run by scripts/test where 32-bit programs run: on this machine, or inside
# scripts/win32-vm. The Wine prefix is QLFF_WINEPREFIX (default: the build's
# own).
set -euo pipefail
cd "$(dirname "$0")/../.."
export WINEPREFIX=${QLFF_WINEPREFIX:-$PWD/build/win32/wineprefix}
export QLFF_WINEPREFIX=$WINEPREFIX WINEARCH=win32 WINEDEBUG=-all

started=$(date +%s)
build/win32/wine-run cmd /c exit 0 >/dev/null 2>&1 </dev/null || true  # creates the prefix once
# A persistent wineserver keeps each of the many short programs quick. Wine's
# own services are started here, with no standard streams of ctest's: one
# started by a test would inherit the pipe that ctest reads, and keep it open.
wineserver -k >/dev/null 2>&1 || true  # whichever server is running, persistent ones too
wineserver -p >/dev/null 2>&1 </dev/null
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
build/win32/wine-run cmd /c exit 0 >/dev/null 2>&1 </dev/null
echo "Wine prefix ready in $(($(date +%s) - started)) s: $(/usr/lib/wine/wine --version), 32-bit"

ctest --preset win32 -j "${JOBS:-$(nproc)}"
