#!/usr/bin/env python3
"""check_report_codes.py - the report's schema documents exactly the codes that teskhost gives, each with its exit status.

Usage: check_report_codes.py SCHEMA CODES

CODES is host/report-codes.json, from which the build makes teskhost's codes:
each error code there must be in the schema's set of its exit status
($defs cannotRunCode for 1, usageCode for 2), each reason code in one of its
sets of reasons, each with a description and of the form that the open sets
take; and the schema documents no code that teskhost does not give."""
import json
import re
import sys

REASON_SETS = ["checkReasonCode", "hookReasonCode", "callReasonCode"]
ERROR_SETS = {1: "cannotRunCode", 2: "usageCode"}


def documented(defs, name, problems):
    """The codes of the schema's set `name`, each with a description."""
    codes = []
    for entry in defs[name]["oneOf"]:
        if not entry.get("description"):
            problems.append("%s: the code %s has no description" % (name, entry.get("const")))
        codes.append(entry["const"])
    return codes


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.split("\n\n")[1])
    with open(sys.argv[1], encoding="utf-8") as f:
        defs = json.load(f)["$defs"]
    with open(sys.argv[2], encoding="utf-8") as f:
        tables = json.load(f)
    problems = []
    given = {status: sorted(row["code"] for row in tables["errors"] if row["exitStatus"] == status)
             for status in ERROR_SETS}
    if sorted(row["exitStatus"] for row in tables["errors"] if row["exitStatus"] not in ERROR_SETS):
        problems.append("an error code whose exit status is neither 1 nor 2")
    for status, name in ERROR_SETS.items():
        if sorted(documented(defs, name, problems)) != given[status]:
            problems.append("$defs/%s documents %s; teskhost gives %s with exit status %d" %
                            (name, sorted(documented(defs, name, [])), given[status], status))
    reasons = sorted(code for name in REASON_SETS for code in documented(defs, name, problems))
    if reasons != sorted(row["code"] for row in tables["reasons"]):
        problems.append("the reasons' sets document %s; teskhost gives %s" %
                        (reasons, sorted(row["code"] for row in tables["reasons"])))
    for open_set, rows in (("errorCode", tables["errors"]), ("reasonCode", tables["reasons"])):
        form = re.compile(defs[open_set]["pattern"])
        problems += ["%s: %s is not of the form %s" % (open_set, row["code"], form.pattern)
                     for row in rows if not form.search(row["code"])]
    for problem in problems:
        print("check_report_codes: %s" % problem, file=sys.stderr)
    print("check_report_codes: %d error codes and %d reason codes, %s" %
          (len(tables["errors"]), len(tables["reasons"]), "not as documented" if problems else "each documented"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
