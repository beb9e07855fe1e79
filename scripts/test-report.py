#!/usr/bin/env python3
"""test-report.py - prints the time of each step of a scripts/test run, from the record it keeps.

Usage: test-report.py [TIMES_TSV]   (default: build/steps/times.tsv, the last run's)

Each step: when it began (seconds since the run began), its wall-clock
seconds, the processor seconds its programs took (user and system; a server
that a step leaves running, as Wine's is, is not counted), and the load
average as it began; at the end, how busy the machine's processors were over
the whole run, whatever ran on them. Steps that ran beside the others are named by what they
ran beside: their wall-clock seconds overlap those of the steps in front. On
a shared machine the wall-clock time alone misleads: read it with the load
and the processor seconds.
"""

import collections
import os
import sys

FRONT = "front"


def read(path):
    records = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            kind, lane, title, seconds, cpu, load, *machine = line.rstrip("\n").split("\t")
            records.append({"kind": kind, "lane": lane, "title": title, "seconds": int(seconds), "cpu": float(cpu),
                            "load": load, "machine": float(machine[0]) if machine else None})
    return records


def steps(records):
    """Each step of each lane, with its wall-clock and processor seconds; the whole run's seconds and CPU."""
    by_lane = collections.OrderedDict()
    for record in records:
        by_lane.setdefault(record["lane"], []).append(record)
    rows = []
    for lane, lane_records in by_lane.items():
        current = None
        for record in lane_records:
            if record["kind"] == "joined":
                continue
            if current is not None:
                current["wall"] = record["seconds"] - current["began"]
                current["cpu"] += record["cpu"]
                rows.append(current)
                current = None
            if record["kind"] == "step":
                current = {"title": record["title"], "lane": lane, "began": record["seconds"], "cpu": -record["cpu"],
                           "load": record["load"]}
    # The front shell reaps a lane beside it as soon as the lane ends, and
    # from then counts the lane's processor seconds as its own: they leave
    # the front step that was running then.
    front_rows = [row for row in rows if row["lane"] == FRONT]
    for lane, lane_records in by_lane.items():
        end = next((r for r in reversed(lane_records) if r["kind"] == "end"), None)
        if lane == FRONT or end is None:
            continue
        running = [row for row in front_rows if row["began"] <= end["seconds"]]
        if running:
            running[-1]["cpu"] -= end["cpu"]
    front = by_lane.get(FRONT, [])
    end = next((r for r in reversed(front) if r["kind"] == "end"), None)
    return rows, end


def main(path):
    if not os.path.exists(path):
        sys.exit("test-report.py: no record %s (scripts/test writes it as it runs)" % path)
    records = read(path)
    rows, end = steps(records)
    first = records[0] if records else None
    rows.sort(key=lambda row: row["began"])
    print("| step | ran | began at (s) | wall-clock (s) | CPU (s) | load as it began |")
    print("|---|---|---|---|---|---|")
    for row in rows:
        ran = "in front" if row["lane"] == FRONT else "beside: " + row["lane"]
        print("| %s | %s | %d | %d | %.1f | %s |" % (row["title"], ran, row["began"], row["wall"], row["cpu"],
                                                  row["load"]))
    if end is None:
        print("\nthe run has not ended (or was stopped): no whole-run figure")
        return 0
    print("\nwhole run: %d s wall-clock, %.0f s CPU, %s; load average %s as it ended" %
          (end["seconds"], end["cpu"], end["title"], end["load"]))
    if first["machine"] is not None and end["machine"] is not None:
        print("the machine's %d processors: busy %.0f s of the run's %d, all programs together (Wine's server and "
              "services, and any other work on the machine, too)" %
              (os.cpu_count(), end["machine"] - first["machine"], os.cpu_count() * end["seconds"]))
    return 0


if __name__ == "__main__":
    if len(sys.argv) > 2 or (len(sys.argv) == 2 and sys.argv[1].startswith("-")):
        sys.exit(__doc__.split("\n\n")[1])
    sys.exit(main(sys.argv[1] if len(sys.argv) == 2 else os.path.join("build", "steps", "times.tsv")))
