# program_reports.sh - sourced by the Windows shell tests of a dry run beside a running program: their reports.
#
# After `. program_reports.sh TESKHOST_EXE PYTHON`: $reports is the suite's
# folder of reports beside TESKHOST_EXE (made if missing), where a test
# leaves the reports that the suite checks against the schema; and
# `programs_not_looked_into REPORT IMAGE` prints, for each of the report's
# programs not looked into whose image is IMAGE, whether it names a process
# id (True or False) and why.
reports="$(dirname "$1")/reports"
reports_python=$2
mkdir -p "$reports"
programs_not_looked_into() {
    "$reports_python" -c '
import json, sys
report = json.load(open(sys.argv[1], encoding="utf-8"))
for program in report["programsNotLookedInto"]:
    if program["image"] == sys.argv[2]:
        print("%s %s" % (isinstance(program["processId"], int), program["why"]))' "$1" "$2"
}
