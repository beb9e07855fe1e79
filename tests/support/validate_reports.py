#!/usr/bin/env python3
"""validate_reports.py - validates every teskhost report that the suite wrote against the report's schema.

Usage: validate_reports.py SCHEMA FOLDER

Every *.json in FOLDER (the reports that the test programs had teskhost
write there, dry runs and real ones, natively or under Wine) must be valid
under SCHEMA (JSON Schema draft 2020-12), checked with python3-jsonschema.
A folder without a report is a failure too: the tests that use it write
reports, so none means that they wrote them elsewhere, or not at all."""
import glob
import json
import os
import sys

import jsonschema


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
        invalid += bool(errors)
    print("validate_reports: %d reports, %d valid against %s" % (len(reports), len(reports) - invalid, schema_path))
    return 1 if invalid else 0


if __name__ == "__main__":
    sys.exit(main())
