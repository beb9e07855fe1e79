#!/usr/bin/env bash
# phase_stack_test.sh - the stack the shipped DLL's phases take, against the need that the header states.
#
# A host may call a phase deep in its own stack. The heaviest phase is a
# pre-payload install that deletes the old extension's folder through the
# shell, whose own frames count too, for every level of the folder's tree:
# the deepest tree the hook hands to the shell has one-letter folders down to
# a path of MAX_PATH (260) less one, below a Firefox at the root of a drive
# (X:\extensions\{...}). This prints what each phase takes with a shallow
# folder and with that deepest one (phase_stack_host used). The deepest
# phase, with half as much again to spare for a system whose shell takes
# more than Wine's, must fit in QLFFHOOK_STACK_BYTES; and that install must
# run to its end with QLFFHOOK_STACK_BYTES left. The figures printed are the
# ones docs/dll-contract.md gives.
# Usage: phase_stack_test.sh WINE_RUN PHASE_STACK_HOST_EXE
set -euo pipefail
. "$(dirname "$0")/firefox_machine.sh" "$1" phase-stack
host=$2
plugins="$work/Product/Corvane Quillet Tesk5.1/Plugins/FirefoxPlugin"

# Firefox at the root of a drive of its own: the old extension's folder is
# X:\extensions\{5D3B7E21-9A4F-4C08-B6E2-3F71C0A94D58}, 52 characters.
free_drive_letter
ln -sfn "$work/Firefox" "$prefix/dosdevices/$letter:"
reg add "$app_paths" /v Path /d "$(echo "$letter" | tr '[:lower:]' '[:upper:]'):" /f || fail "the registry cannot be set"

# The old extension's folder: one folder in it, or one-letter folders as deep
# as MAX_PATH allows, a file in the deepest.
firefox_with_the_old_extension() {
    mkdir -p "$plugins" "$work/Firefox/plugins" "$extension"
    echo "the new plug-in" >"$plugins/npQuillet.dll"
    echo "the older plug-in" >"$work/Firefox/plugins/npQuillet.dll"
    local folder="$extension" length=52
    if [ "$1" = deepest ]; then
        while [ $((length + 2 + 2)) -lt 260 ]; do folder="$folder/a" length=$((length + 2)); done
    else
        folder="$folder/chrome" length=$((length + 7))
    fi
    mkdir -p "$folder"
    echo "the old extension's" >"$folder/f"
    echo "the old extension's longest path: $((length + 2)) characters"
}

for tree in shallow deepest; do
    firefox_with_the_old_extension "$tree"
    timeout 120 "$wine_run" "$host" "C:\\$name\\Product" used >"$work/used" 2>&1 </dev/null ||
        { cat "$work/used"; fail "the host failed"; }
    sed "s/^stack used by/$tree tree: stack used by/" "$work/used"
    grep -q "^case ended: yes" "$work/used" || fail "the host died while measuring"
    grep -q "^pre-payload install: 0, 14 lines" "$work/used" || fail "the measured pre-payload install did not run its 14 lines"
    [ ! -e "$extension" ] || fail "the measured pre-payload install left the old extension's folder"
done

stated=$(sed -n 's/^stated stack need: //p' "$work/used" | tr -d '\r')
deepest=$(sed -n 's/^stack used by pre-payload install: //p' "$work/used" | tr -d '\r')
[ -n "$stated" ] && [ -n "$deepest" ] || fail "the host said no figures"
[ $((deepest + deepest / 2)) -le "$stated" ] ||
    fail "the deepest phase takes $deepest bytes: with half as much again it exceeds the $stated the header states"
echo "the deepest phase takes $deepest bytes; with half as much again, $((deepest + deepest / 2)), within the $stated stated"

firefox_with_the_old_extension deepest
kib=$((stated / 1024))
# A thread out of stack may leave the process hanging as it exits.
timeout 120 "$wine_run" "$host" "C:\\$name\\Product" left "$kib" >"$work/left" 2>&1 </dev/null || true
cat "$work/left"
grep -q "^pre-payload install with $kib KiB left: 0, 14 lines" "$work/left" ||
    fail "with $kib KiB left the pre-payload install did not run to its end"
[ ! -e "$extension" ] || fail "with $kib KiB left the old extension's folder stayed"
echo "a pre-payload install that deletes the deepest old extension's folder runs with $kib KiB of stack left"
