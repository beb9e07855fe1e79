#!/usr/bin/env python3
"""check-thread-model.py - refuses a shipped binary whose own code uses a C++ library type that the thread model lays out.

The shipped binaries are compiled with the -posix compilers' headers but
linked with the C++ runtime built for the win32 thread model
(cmake/ShippedBinaries.cmake). The two agree but for the types that hold a
thread-library object: std::basic_filebuf and the file streams built on it
keep a lock whose size differs (std::filebuf is 104 bytes under one model's
headers and 108 under the other's), so code of ours that makes one writes
past it inside the runtime's functions. The mutexes, condition variables and
threads need the thread library itself, which the link refuses already.

The link map names each archive member of the runtime that the link took and
the object and symbol that took it. A member taken for one of these types by
an object of ours is a finding.

Usage: check-thread-model.py LINK_MAP
"""

import re
import sys

# Types of the C++ library whose layout holds a thread-library object.
LAID_OUT_BY_THE_THREAD_MODEL = re.compile(
    r"basic_filebuf|basic_[io]?fstream|__basic_file|stdio_filebuf|\bmutex\b|recursive_mutex|timed_mutex|"
    r"condition_variable|std::thread|once_flag|__gthread")
RUNTIME = re.compile(r"lib(stdc\+\+|supc\+\+)\.a\(")


def takings(lines):
    """(member, taken by, symbol) for each archive member the link took, from the map's first section."""
    member = None
    for line in lines:
        if line.startswith(("Discarded input sections", "Allocating common symbols", "Memory Configuration")):
            return
        if line and not line[0].isspace():
            member = line.strip()
            continue
        taken = re.match(r"\s+(\S.*?) \((.*)\)\s*$", line)
        if member is not None and taken:
            yield member, taken.group(1), taken.group(2)


def main(arguments):
    if len(arguments) != 2:
        print(__doc__.split("\n\n")[-1].strip(), file=sys.stderr)
        return 2
    with open(arguments[1], encoding="utf-8", errors="replace") as f:
        lines = f.read().splitlines()
    if not lines or not lines[0].startswith("Archive member included"):
        print("check-thread-model: %s is no link map of GNU ld" % arguments[1], file=sys.stderr)
        return 2
    findings = [(member, by, symbol) for member, by, symbol in takings(lines)
                if RUNTIME.search(member) and not RUNTIME.search(by) and LAID_OUT_BY_THE_THREAD_MODEL.search(symbol)]
    for member, by, symbol in findings:
        print("check-thread-model: %s uses %s, which the runtime it links lays out otherwise than its headers "
              "(%s)" % (by, symbol, member), file=sys.stderr)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
