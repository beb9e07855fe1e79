#!/usr/bin/env bash
# wine_prefix_safety_test.sh - no Wine prefix of this build maps a drive letter to this machine's root.
#
# The suite's own prefix, made by Wine through wine-run, has no such link.
# With a stand-in for Wine that makes a prefix as Wine does (C: to drive_c,
# Z: to /), a fresh prefix ends with C: and Z: on the build folder; a prefix
# that has a link to /
# (as Z: or under another letter, written with a trailing slash or a dot) is
# refused before the program starts.
# Usage: wine_prefix_safety_test.sh WINE_RUN
set -euo pipefail
wine_run=$1
fail() { echo "FAILED: $*" >&2; exit 1; }

drives_on_root() {
    for link in "$1"/dosdevices/*; do
        [ -L "$link" ] && [ "$(readlink -f -- "$link")" = / ] && echo "$link"
    done
    return 0
}

prefix=${QLFF_WINEPREFIX:-${WINEPREFIX:-}}
if [ -z "$prefix" ]; then
    prefix=$(sed -n 's/^WINEPREFIX="\${QLFF_WINEPREFIX:-\(.*\)}"$/\1/p' "$wine_run")
fi
"$wine_run" cmd /c exit 0 >/dev/null 2>&1 </dev/null || fail "wine-run could not run cmd in $prefix"
[ -L "$prefix/dosdevices/c:" ] || fail "the suite's prefix $prefix has no C: (not made by Wine?)"
[ -z "$(drives_on_root "$prefix")" ] || fail "the suite's prefix maps a drive to /: $(drives_on_root "$prefix")"
echo "the suite's prefix $prefix: $(cd "$prefix/dosdevices" && echo *), none of them on /"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The stand-in: "wineboot" makes the prefix as Wine 8.0 does; any other
# program only leaves a mark that it ran.
mkdir "$work/bin"
cat >"$work/bin/wine" <<'STANDIN'
#!/bin/sh
if [ "$1" = wineboot ]; then
    mkdir -p "$WINEPREFIX/dosdevices" "$WINEPREFIX/drive_c"
    ln -s ../drive_c "$WINEPREFIX/dosdevices/c:"
    ln -s / "$WINEPREFIX/dosdevices/z:"
    : >"$WINEPREFIX/system.reg"
else
    : >"$WINEPREFIX/ran"
fi
STANDIN
printf '#!/bin/sh\nexit 0\n' >"$work/bin/wineserver"
chmod +x "$work/bin/wine" "$work/bin/wineserver"
loader=$(sed -n 's/^exec "\(.*\)" "\$@"$/\1/p' "$wine_run")
[ -n "$loader" ] || fail "wine-run names no Wine loader"
sed "s|\"$loader\"|\"$work/bin/wine\"|" "$wine_run" >"$work/wine-run"
chmod +x "$work/wine-run"
run() { PATH="$work/bin:$PATH" QLFF_WINEPREFIX="$1" "$work/wine-run" program.exe; }

run "$work/fresh" || fail "a fresh prefix: wine-run failed"
[ -f "$work/fresh/ran" ] || fail "a fresh prefix: the program did not run"
[ -L "$work/fresh/dosdevices/c:" ] || fail "a fresh prefix lost its C:"
build=$(sed -n 's/.* ln -s "\(.*\)" "$WINEPREFIX\/dosdevices\/z:"$/\1/p' "$wine_run")
[ -n "$build" ] && [ "$(readlink "$work/fresh/dosdevices/z:")" = "$build" ] || fail "a fresh prefix's Z: is not the build folder"
[ -z "$(drives_on_root "$work/fresh")" ] || fail "a fresh prefix keeps a drive on /"

case=0
for target in / // /. /tmp/..; do
    case=$((case + 1))
    unsafe="$work/unsafe-$case"
    mkdir -p "$unsafe/dosdevices"
    : >"$unsafe/system.reg"
    ln -s ../drive_c "$unsafe/dosdevices/c:"
    ln -s "$target" "$unsafe/dosdevices/y:"
    status=0
    run "$unsafe" 2>"$work/err" || status=$?
    [ "$status" -eq 125 ] || fail "a prefix with y: -> $target: exit status $status, not 125"
    [ ! -e "$unsafe/ran" ] || fail "a prefix with y: -> $target: the program ran"
    grep -q "maps a drive to this machine's root" "$work/err" || fail "a prefix with y: -> $target: no reason given"
    [ -L "$unsafe/dosdevices/y:" ] || fail "the refusal changed the prefix"
done
echo "a fresh prefix has no drive on /, and a prefix with one is refused"
