#!/usr/bin/env python3
"""source-state.py - what a release is built from, as its build record says it.

Usage: source-state.py DIR [OUTPUT]

Prints (or writes to OUTPUT) three lines of the build record for the source
tree DIR as it is now:

    commit: <the commit checked out>
    clean checkout of that commit: yes | no: <why not>
    source digest: sha256:<digest of every source file as it is on disk>

In a git clone the commit and whether the tree is a clean checkout of it come
from git, and the files are those git tracks or would track (ignored ones,
such as build folders, are not sources). A copy of the tree that is no git
clone (the release checks rebuild one) counts every file beneath DIR, and
takes from QLFF_SOURCE_COMMIT, QLFF_SOURCE_CLEAN and QLFF_SOURCE_DIGEST the
commit it was copied from, whether that tree was clean, and that tree's
digest: a copy whose files no longer have that digest is not clean."""
import hashlib
import os
import subprocess
import sys


def git(source, *arguments):
    return subprocess.run(("git", "-C", source) + arguments, capture_output=True, check=True).stdout


def is_git_clone(source):
    try:
        return git(source, "rev-parse", "--show-toplevel").decode().strip() == os.path.realpath(source)
    except (OSError, subprocess.CalledProcessError):
        return False


def source_files(source, in_git):
    if in_git:
        listed = git(source, "ls-files", "-z", "--cached", "--others", "--exclude-standard").split(b"\0")
        names = {name.decode() for name in listed if name}
    else:
        names = set()
        for folder, _, files in os.walk(source):
            for name in files:
                names.add(os.path.relpath(os.path.join(folder, name), source).replace(os.sep, "/"))
    # A tracked file deleted from the tree is not one of its sources.
    return sorted(name for name in names if os.path.lexists(os.path.join(source, name)))


def file_digest(path):
    if os.path.islink(path):
        return hashlib.sha256(os.readlink(path).encode()).hexdigest()
    with open(path, "rb") as content:
        return hashlib.sha256(content.read()).hexdigest()


def source_digest(source, in_git):
    listing = "".join("%s  %s\n" % (file_digest(os.path.join(source, name)), name)
                      for name in source_files(source, in_git))
    return "sha256:" + hashlib.sha256(listing.encode()).hexdigest()


def state(source):
    in_git = is_git_clone(source)
    digest = source_digest(source, in_git)
    if in_git:
        commit = git(source, "rev-parse", "HEAD").decode().strip()
        changes = git(source, "status", "--porcelain", "--untracked-files=normal")
        clean = "yes" if not changes else "no: the tree held changes not in the commit"
    else:
        commit = os.environ.get("QLFF_SOURCE_COMMIT", "unknown")
        clean = os.environ.get("QLFF_SOURCE_CLEAN", "unknown")
        if os.environ.get("QLFF_SOURCE_DIGEST", digest) != digest:
            clean = "no: the files differ from the tree that QLFF_SOURCE_DIGEST names"
    return {"commit": commit, "clean checkout of that commit": clean, "source digest": digest}


def main():
    if len(sys.argv) not in (2, 3) or not os.path.isdir(sys.argv[1]):
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    text = "".join("%s: %s\n" % field for field in state(sys.argv[1]).items())
    if len(sys.argv) == 3:
        with open(sys.argv[2], "w") as output:
            output.write(text)
    else:
        sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
