#!/usr/bin/env bash
# phase_stack_test.sh - the stack the shipped DLL's phases take, and a pre-payload install with 16 KiB left.
#
# A host may call a phase deep in its own stack. The heaviest phase is a
# pre-payload install that deletes the old extension's folder through the
# shell, whose own frames count too. This prints what each phase used
# (phase_stack_host used) and runs that install with 16 KiB of stack left:
# it must run to its end and delete the folder. The figures printed are the
# ones docs/integration.md gives.
# Usage: phase_stack_test.sh WINE_RUN PHASE_STACK_HOST_EXE
set -euo pipefail
. "$(dirname "$0")/firefox_machine.sh" "$1" phase-stack
host=$2
plugins="$work/Product/Corvane Quillet Tesk5.1/Plugins/FirefoxPlugin"
extension="$work/Firefox/extensions/{5D3B7E21-9A4F-4C08-B6E2-3F71C0A94D58}"
firefox_with_the_old_extension() {
    mkdir -p "$plugins" "$work/Firefox/plugins" "$extension/chrome"
    echo "the new plug-in" >"$plugins/npQuillet.dll"
    echo "the older plug-in" >"$work/Firefox/plugins/npQuillet.dll"
    echo "the old extension's" >"$extension/chrome/content.txt"
}

firefox_with_the_old_extension
timeout 120 "$wine_run" "$host" "C:\\$name\\Product" used >"$work/used" 2>&1 </dev/null || { cat "$work/used"; fail "the host failed"; }
cat "$work/used"
grep -q "^case ended: yes" "$work/used" || fail "the host died while measuring"
grep -q "^pre-payload install: 0, 14 lines" "$work/used" || fail "the measured pre-payload install did not run its 14 lines"
[ ! -e "$extension" ] || fail "the measured pre-payload install left the old extension's folder"

firefox_with_the_old_extension
# A thread out of stack may leave the process hanging as it exits.
timeout 120 "$wine_run" "$host" "C:\\$name\\Product" left 16 >"$work/left" 2>&1 </dev/null || true
cat "$work/left"
grep -q "^pre-payload install with 16 KiB left: 0, 14 lines" "$work/left" || fail "with 16 KiB left the pre-payload install did not run to its end"
[ ! -e "$extension" ] || fail "with 16 KiB left the old extension's folder stayed"
echo "a pre-payload install that deletes the old extension's folder runs with 16 KiB of stack left"
