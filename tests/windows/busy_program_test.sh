#!/usr/bin/env bash
# busy_program_test.sh - a dry run looks into a running program whole however long it takes, as long as it answers.
#
# The Windows dry run looks into every running program's memory, one question
# per region; under Wine each question is answered by the program looked
# into. A program with many regions (or any program on a busy machine, whose
# answers come slowly) takes longer than a fixed time allows, yet answers:
# it is looked into whole, and the dry run's status is the quiet machine's.
# Only --look-time shortens it; what it leaves is listed in the report, as
# data, and makes the steps that write or delete "might fail".
# Usage: busy_program_test.sh WINE_RUN TESKHOST_EXE MANY_REGIONS_PROGRAM_EXE PYTHON
set -euo pipefail
. "$(dirname "$0")/firefox_machine.sh" "$1" busy-program
teskhost=$2
program=$3
. "$(dirname "$0")/program_reports.sh" "$teskhost" "$4"
old_firefox_files
echo "rdf" >"$extension/install.rdf"

# 20000 regions: some 20000 questions, several seconds under Wine (0.75 s
# was all a dry run once allowed).
"$wine_run" "$program" 20000 >"$work/program.out" 2>/dev/null </dev/null &
at_exit+=("kill -KILL $!")  # wine-run becomes the program
image=$(basename "$program")
for _ in $(seq 1 300); do
    grep -q ready "$work/program.out" 2>/dev/null && break
    sleep 0.1
done
grep -q ready "$work/program.out" || fail "$image did not start"

# dry_run NAME OPTION...: the status, and the report as $work/NAME.json (and beside the suite's reports).
dry_run() {
    local report=$1
    shift
    status=0
    "$wine_run" "$teskhost" --dry-run --detailed-exitcode --json "C:\\$name\\$report.json" "$@" \
        --property "INSTALLDIR=C:\\$name\\Product" install pre-payload >/dev/null 2>"$work/err" </dev/null || status=$?
    cp "$work/$report.json" "$reports/busy_program_test.$report.json"
}
# The program's entries among the programs not looked into, as the report lists them.
not_looked_into() { programs_not_looked_into "$work/$1.json" "$image"; }

dry_run whole
cat "$work/err"
[ "$status" -eq 10 ] || fail "the dry run exited with $status, not 10 (changes, every step succeeds)"
! grep -q "might fail" "$work/err" || fail "a step might fail"
[ -z "$(not_looked_into whole)" ] || fail "$image is listed as not looked into: $(not_looked_into whole)"

dry_run short --look-time 0.2
[ "$status" -eq 11 ] || fail "with --look-time 0.2 the dry run exited with $status, not 11 (a step might fail)"
grep -q "might fail: .*not looked into whole in the time allowed: .*$image" "$work/err" ||
    fail "the dry run does not say why a step might fail: $(cat "$work/err")"
[ "$(not_looked_into short)" = "True not looked into whole in the time allowed" ] ||
    fail "the report does not list $image as not looked into whole: '$(not_looked_into short)'"
echo "$image (20000 regions) is looked into whole; with --look-time 0.2 it is listed as not looked into"
