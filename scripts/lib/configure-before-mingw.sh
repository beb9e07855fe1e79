#!/usr/bin/env bash
# configure-before-mingw.sh - a newcomer's first configure, run before the
# MinGW-w64 toolchain is installed, must not spoil the Windows build.
#
# Usage: scripts/lib/configure-before-mingw.sh REFERENCE_DLL
#
# REFERENCE_DLL is a qlffhook.dll from a fresh configure of the win32 preset
# with the same SOURCE_DATE_EPOCH (scripts/test passes build/win32's). In a
# build folder of its own, the win32 preset is configured with the toolchain
# hidden from PATH: that must fail, naming the Debian packages. Configured
# again with the toolchain, the folder must build the DLL byte for byte as
# REFERENCE_DLL, and check-dll.py must pass it. Then what must be refused: a
# cache as such a failed configure can leave (the host's ar, no Release
# flags), by the configure; a DLL built from a cache whose Release flags lack
# -O3, by check-dll.py. Only the DLL is built, twice.
set -euo pipefail
[ $# -eq 1 ] || { sed -n '5p' "$0" | sed 's/^# //' >&2; exit 2; }
reference=$(realpath "$1")
cd "$(dirname "$0")/../.."
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
TRIPLE=i686-w64-mingw32
JOBS=${JOBS:-$(nproc)}

work=$(mktemp -d /tmp/qlffhook-configure.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "configure-before-mingw: FAILED: $*" >&2; exit 1; }
# Runs COMMAND with its output in LOG; where it fails, shows LOG and fails.
logged() {
    local log=$1
    shift
    "$@" >"$log" 2>&1 || { cat "$log" >&2; fail "$*"; }
}
# Runs COMMAND with its output in LOG; where it succeeds, fails saying WHY.
refused() {
    local log=$1 why=$2
    shift 2
    if "$@" >"$log" 2>&1; then fail "$why"; fi
}
# Whether LOG says TEXT, however CMake wrapped its lines; where not, shows LOG and fails.
says() { tr -s '[:space:]' ' ' <"$1" | grep -F -- "$2" >/dev/null || { cat "$1" >&2; fail "no \"$2\" in $1"; }; }

# A PATH as on a machine without the toolchain: every program on this one's
# PATH, the first of each name, except the toolchain's.
mkdir "$work/path"
IFS=: read -ra path_dirs <<<"$PATH"
for dir in "${path_dirs[@]}"; do
    [ -d "$dir" ] || continue
    find "$dir" -maxdepth 1 ! -type d ! -name "$TRIPLE-*" -exec ln -s -t "$work/path" {} + 2>/dev/null || true
done
PATH="$work/path" command -v "$TRIPLE-g++-posix" >/dev/null && fail "the toolchain is still on the PATH without it"

build="$work/build"
dll="$build/bin/qlffhook.dll"
refused "$work/without.log" "configuring without the toolchain succeeded" \
    env PATH="$work/path" cmake --preset win32 -B "$build"
says "$work/without.log" "apt-get install g++-mingw-w64-i686 binutils-mingw-w64-i686"
echo "without the toolchain: the configure fails and names g++-mingw-w64-i686 binutils-mingw-w64-i686"

logged "$work/with.log" cmake --preset win32 -B "$build"
logged "$work/build.log" cmake --build "$build" --target qlffhook -j "$JOBS"
cmp "$reference" "$dll" || fail "the DLL of a folder first configured without the toolchain differs from $reference"
logged "$work/check.log" scripts/check-dll.py "$TRIPLE-objdump" "$dll"
echo "then with it: the same DLL as a fresh configure's ($(stat -c %s "$dll") bytes), and check-dll.py passes it"

refused "$work/stale.log" "a configure took a cache with the host's ar and no Release flags" \
    cmake --preset win32 -B "$work/stale" -DCMAKE_AR=/usr/bin/ar -DCMAKE_C_FLAGS_RELEASE= -DCMAKE_CXX_FLAGS_RELEASE=
says "$work/stale.log" "found no MinGW-w64 toolchain"
echo "a cache with the host's ar and no Release flags: the configure refuses it"

logged "$work/unoptimised.log" \
    cmake --preset win32 -B "$build" -DCMAKE_C_FLAGS_RELEASE=-DNDEBUG -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG
logged "$work/build.log" cmake --build "$build" --target qlffhook -j "$JOBS"
refused "$work/check.log" "check-dll.py passed a DLL compiled without -O3 ($(stat -c %s "$dll") bytes)" \
    scripts/check-dll.py "$TRIPLE-objdump" "$dll"
says "$work/check.log" "compiled without -O3"
echo "Release flags without -O3: check-dll.py refuses the DLL ($(stat -c %s "$dll") bytes)"
