#!/usr/bin/env bash
# stopped_program_test.sh - a dry run is not held up for ever by a running program that cannot answer.
#
# The Windows dry run looks into every running program's memory. Under Wine a
# program's memory is read with that program's help, and a program that
# cannot give it (here one stopped with SIGSTOP; a program starting or
# ending can be such a one) never answers. The dry run must end all the
# same, soon after it stops answering, and say that a step might fail
# because that program was not looked into: in its lines, and in its report
# as data.
# Usage: stopped_program_test.sh WINE_RUN TESKHOST_EXE SPINNING_PROGRAM_EXE PYTHON
set -euo pipefail
. "$(dirname "$0")/firefox_machine.sh" "$1" stopped-program
teskhost=$2
spinning=$3
. "$(dirname "$0")/program_reports.sh" "$teskhost" "$4"
old_firefox_files

"$wine_run" "$spinning" >/dev/null 2>&1 </dev/null &
spinner=""
for _ in $(seq 1 100); do
    # Wine names the Unix process after the program (15 characters of it).
    spinner=$(pgrep -n "^$(basename "$spinning" | cut -c1-15)" || true)
    [ -n "$spinner" ] && break
    sleep 0.1
done
[ -n "$spinner" ] || fail "the spinning program did not start"
at_exit+=("kill -CONT $spinner; kill -KILL $spinner")
sleep 1  # past its start-up

# The dry run's own time here (slow where Wine runs in a virtual machine),
# with nothing stopped, and then with the spinning program stopped: the
# second may take the silence allowed (2 s) more.
dry_run() {
    local started status=0
    started=$(date +%s)
    timeout 300 "$wine_run" "$teskhost" --dry-run --json "C:\\$name\\report.json" \
        --property "INSTALLDIR=C:\\$name\\Product" reinstall pre-payload >"$work/out" 2>"$work/err" </dev/null ||
        status=$?
    took=$(($(date +%s) - started))
    cat "$work/err"
    [ "$status" -ne 124 ] || fail "the dry run was still waiting after 300 s"
    [ "$status" -eq 0 ] || fail "the dry run exited with $status"
}
dry_run
alone=$took
kill -STOP "$spinner"
dry_run
[ "$took" -le $((alone + 15)) ] || fail "the dry run took $took s, $alone s with nothing stopped"
grep -q "might fail: .*not looked into whole in the time allowed: $(basename "$spinning")" "$work/err" ||
    fail "the dry run does not name the program it could not look into"
cp "$work/report.json" "$reports/stopped_program_test.json"
listed=$(programs_not_looked_into "$work/report.json" "$(basename "$spinning")")
[ "$listed" = "True not looked into whole in the time allowed" ] ||
    fail "the report does not list the program it could not look into: '$listed'"
echo "the dry run ended in $took s ($alone s with nothing stopped) beside a program that cannot answer, and named it"
