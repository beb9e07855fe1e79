"""conformance_trees - a machine's files as the conformance run compares them.

Each entry under a folder: its path relative to the folder (names as they
stand, letter case included), whether it is a file or a folder, a digest of a
file's bytes, and the read-only and hidden bits as Wine keeps them (no owner
write bit; user.DOSATTRIB).
"""

import hashlib
import os
import stat


def _hidden(path):
    try:
        value = os.getxattr(path, "user.DOSATTRIB", follow_symlinks=False)
    except OSError:
        return False
    try:
        return bool(int(value.split(b"\0")[0].decode(), 0) & 0x2)
    except ValueError:
        return False


def snapshot(folder, skip=()):
    """{relative path: (kind, digest, read_only, hidden)} of everything under folder."""
    tree = {}
    if not os.path.isdir(folder):
        return tree
    for parent, folders, files in os.walk(folder):
        for name in folders + files:
            path = os.path.join(parent, name)
            relative = os.path.relpath(path, folder)
            if relative.split(os.sep)[0] in skip:
                continue
            info = os.lstat(path)
            read_only = not info.st_mode & stat.S_IWUSR
            if stat.S_ISDIR(info.st_mode):
                tree[relative] = ("folder", "", read_only, _hidden(path))
            elif stat.S_ISLNK(info.st_mode):
                tree[relative] = ("link", os.readlink(path), False, False)
            else:
                with open(path, "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()[:16]
                tree[relative] = ("file", digest, read_only, _hidden(path))
        folders[:] = [f for f in folders if not os.path.islink(os.path.join(parent, f))]
    return tree


def differences(left, right):
    """The paths whose entries differ, sorted, each with both entries (None where absent)."""
    return [(path, left.get(path), right.get(path))
            for path in sorted(set(left) | set(right)) if left.get(path) != right.get(path)]


def make_writable(folder):
    """Gives every folder under folder its owner's write bit back, so that it can be removed."""
    for parent, folders, _ in os.walk(folder):
        for name in folders:
            path = os.path.join(parent, name)
            if not os.path.islink(path):
                os.chmod(path, stat.S_IMODE(os.lstat(path).st_mode) | stat.S_IWUSR)
