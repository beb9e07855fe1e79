#!/usr/bin/env python3
"""validate_reports.py - validates every teskhost report that the suite wrote against the report's schema.

Usage: validate_reports.py SCHEMA FOLDER

Every *.json in FOLDER (the reports that the test programs had teskhost
write there, dry runs and real ones, natively or under Wine) must be valid
under SCHEMA (JSON Schema draft 2020-12), checked with python3-jsonschema,
and hold what a schema cannot compare: its run ends at its start and its
duration (run.endedAt is run.startedAt and run.durationMs), so never before
it starts. A folder without a report is a failure too: the tests that use it
write reports, so none means that they wrote them elsewhere, or not at all."""
import datetime
import glob
import json
import os
import sys

import jsonschema


def times_disagree(document):
    """Why the run's end is not its start and its duration, or None; a run the schema refuses is its to say."""
    run = document.get("run") if isinstance(document, dict) else None
    try:
        started = datetime.datetime.strptime(run["startedAt"], "%Y-%m-%dT%H:%M:%S.%fZ")
        ended = datetime.datetime.strptime(run["endedAt"], "%Y-%m-%dT%H:%M:%S.%fZ")
        duration = datetime.timedelta(milliseconds=run["durationMs"])
    except (KeyError, TypeError, ValueError):
        return None
    if ended != started + duration:
        return "/run: endedAt %s is not startedAt %s and durationMs %d" % (run["endedAt"], run["startedAt"],
                                                                             run["durationMs"])
    return None


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.split("\n\n")[1])
    schema_path, folder = sys.argv[1], sys.argv[2]
    with open(schema_path, encoding="utf-8") as schema_file:
        schema = json.load(schema_file)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema, format_checker=jsonschema.FormatChecker())
    reports = sorted(glob.glob(os.path.join(folder, "*.json")))
    if not reports:
        print("validate_reports: no report in %s: the report tests wrote none there" % folder, file=sys.stderr)
        return 1
    invalid = 0
    for report in reports:
        try:
            with open(report, encoding="utf-8") as report_file:
                document = json.load(report_file)
        except (OSError, ValueError) as error:
            print("%s: not a JSON document: %s" % (report, error), file=sys.stderr)
            invalid += 1
            continue
        errors = sorted(validator.iter_errors(document), key=lambda error: list(error.absolute_path))
        for error in errors:
            where = "/".join(str(part) for part in error.absolute_path)
            print("%s: /%s: %s" % (report, where, error.message), file=sys.stderr)
        disagree = times_disagree(document)
        if disagree:
            print("%s: %s" % (report, disagree), file=sys.stderr)
        invalid += bool(errors) or bool(disagree)
    print("validate_reports: %d reports, %d valid against %s" % (len(reports), len(reports) - invalid, schema_path))
    return 1 if invalid else 0


if __name__ == "__main__":
    sys.exit(main())
