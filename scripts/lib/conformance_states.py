"""conformance_states - random machine states for the differential conformance run, and how to lay one down.

A state is plain data (JSON): the Firefox registration, the Firefox folder with
its plug-in and the old extension, the product's folder as an earlier install
left it, the payload, INSTALLDIR, the whole runs (install, reinstall,
uninstall) made on it in turn, and for each run the files and folders that
running programs hold during it (loaded, held open, mapped into memory).
State N of seed S is the same on every machine and in every run: it is drawn
from its own generator, seeded with "S:N" (the mapped files from one seeded
with "S:N:mapped").
"""

import errno
import os
import random
import stat

# What the hook reads and writes: its own names, from the one place they are written.
from fixed_texts import APP_PATHS_KEY, EXTENSION, EXTENSIONS_FOLDER, MOZILLA_KEY, PLUGIN, PLUGIN_SUB_PATH, PLUGINS_FOLDER

TOP = "Programs"  # every state's files live in C:\Programs
FIREFOX = "Mozilla Firefox"
PRODUCT = "Corvane"
PRODUCT_SUB = PLUGIN_SUB_PATH[0]  # the product's folder below INSTALLDIR
OTHER_EXTENSION = "{972ce4c6-7e08-4474-a285-3208198ce6fd}"
MAX_PATH = 260

# The payload's files below INSTALLDIR, as the product lays them down.
PAYLOAD_FILES = [
    (PRODUCT_SUB, "quillet.exe"),
    (*PLUGIN_SUB_PATH, PLUGIN),
]

VERSIONS = ["3.6.13 (en-US)", "3", "3.0", "3.5.19", "38.5.2 (x86 en-US)", "4.0", "10.0.2", " 3.6", "", "2.0.0.20"]
MODE_SEQUENCES = [
    ["install"], ["reinstall"], ["uninstall"], ["install", "uninstall"], ["install", "reinstall"],
    ["reinstall", "uninstall"], ["install", "reinstall", "uninstall"], ["uninstall", "install"],
]
SHARINGS = ["none", "read", "write", "write,delete", "read,write", "delete", "read,delete", "read,write,delete"]
# A directory watcher shares everything; other holders of a folder less.
FOLDER_SHARINGS = ["read,write,delete", "read,write,delete", "read,delete", "read,write", "read"]


def windows_join(*parts):
    return "\\".join(parts)


def _case_variant(rng, text):
    choice = rng.randrange(4)
    if choice == 0:
        return text.upper()
    if choice == 1:
        return text.lower()
    if choice == 2:
        return "".join(c.upper() if rng.random() < 0.5 else c.lower() for c in text)
    return text


def _path_form(rng, segments, disk_name_index):
    """A Windows path to C:\\segments..., written in one of the forms users and installers write.

    Returns (path, form). disk_name_index is the segment whose spelling varies
    most (the Firefox or product folder)."""
    segments = list(segments)
    form = rng.choice(["plain", "plain", "plain", "case", "trailing-period", "trailing-blank", "trailing-separator",
                       "slashes", "long-prefix", "double-separator", "dotless-i", "long-s", "period-middle",
                       "lower-drive", "device", "blank-middle"])
    drive = "C:"
    if form == "case":
        segments = [_case_variant(rng, s) for s in segments]
    elif form == "trailing-period":
        segments[-1] += "."
    elif form == "trailing-blank":
        segments[-1] += " "
    elif form == "period-middle" and len(segments) > 1:
        segments[0] += "."
    elif form == "blank-middle" and len(segments) > 1:
        segments[0] += " "
    elif form == "dotless-i":
        # U+0131 folds to I under C's towupper, never under Windows' table.
        name = segments[disk_name_index]
        at = name.lower().find("i")
        if at < 0:
            form = "plain"
        else:
            segments[disk_name_index] = name[:at] + "\u0131" + name[at + 1:]
    elif form == "long-s":
        name = segments[0]
        at = name.lower().find("s")
        segments[0] = name[:at] + "\u017f" + name[at + 1:] if at >= 0 else name
    elif form == "lower-drive":
        drive = "c:"
    path = windows_join(drive, *segments)
    if form == "trailing-separator":
        path += "\\"
    elif form == "slashes":
        path = path.replace("\\", "/")
    elif form == "long-prefix":
        path = "\\\\?\\" + path
    elif form == "device":
        path = "\\\\.\\" + path
    elif form == "double-separator":
        path = path.replace("\\", "\\\\", 2).replace("C:\\\\", "C:\\", 1)
    return path, form


def _extension_tree(rng):
    """Entries of the old extension folder: (relative parts, kind, read_only)."""
    entries = [(("install.rdf",), "file", rng.random() < 0.2)]
    deep = rng.random() < 0.06
    depth = 0 if rng.random() < 0.3 else rng.randrange(1, 4)
    if deep:
        depth = rng.randrange(25, 40)
    folder = ()
    for level in range(depth):
        folder = folder + ("chrome" if level == 0 else "level%02d" % level,)
        entries.append((folder, "folder", rng.random() < 0.15))
        entries.append((folder + ("part%d.jar" % level,), "file", rng.random() < 0.2))
        if rng.random() < 0.3:
            entries.append((folder + ("Notes.TXT",), "file", rng.random() < 0.3))
    return {"entries": entries, "deep": deep}


def _mapped_holds(rng, state):
    """Files mapped into a running program's memory (a view as data, as virus scanners hold files): the plug-in,
    a file of the old extension, a file of the product. Drawn from a generator of their own, so that the rest of
    each state is what it is without them (one such generator for all the runs of a state). Mapped files are never
    empty (Windows maps no empty file)."""
    holds = []
    firefox = state["firefox"]
    firefox_dir = windows_join("C:", TOP, firefox["name"]) if firefox else None
    if firefox and firefox["plugin"] and rng.random() < 0.15:
        holds.append({"kind": "mapped", "path": windows_join(firefox_dir, PLUGINS_FOLDER, firefox["plugin"]["name"])})
    if firefox and firefox["extension"] and rng.random() < 0.12:
        files = [e for e in firefox["extension"]["entries"] if e[1] == "file"]
        holds.append({"kind": "mapped",
                      "path": windows_join(firefox_dir, EXTENSIONS_FOLDER, EXTENSION, *rng.choice(files)[0])})
    product = state["product"]
    if product and product["files"] and rng.random() < 0.08:
        held = rng.choice(product["files"])
        if not (product["folder_as_file"] and held[-1] == "quillet.exe"):
            holds.append({"kind": "mapped",
                          "path": windows_join("C:", TOP, product["name"], product["sub"], *held[1:])})
    return holds


def _draw_holds(rng, firefox, firefox_dir, product):
    """The files and folders that running programs hold during one run: the plug-in loaded or held open, a file
    of the old extension held open, a folder of it held open for listing (as a directory watcher holds one), a
    product file held open; each with a sharing drawn."""
    holds = []
    if firefox and firefox["plugin"] and rng.random() < 0.35:
        path = windows_join(firefox_dir, PLUGINS_FOLDER, firefox["plugin"]["name"])
        if rng.random() < 0.5:
            holds.append({"kind": "loaded", "path": path})
        else:
            holds.append({"kind": "in-use", "sharing": rng.choice(SHARINGS), "path": path})
    if firefox and firefox["extension"] and rng.random() < 0.3:
        files = [e for e in firefox["extension"]["entries"] if e[1] == "file"]
        held = rng.choice(files)[0]
        path = windows_join(firefox_dir, EXTENSIONS_FOLDER, EXTENSION, *held)
        holds.append({"kind": "in-use", "sharing": rng.choice(SHARINGS), "path": path})
    if firefox and firefox["extension"] and rng.random() < 0.25:
        folders = [()] + [e[0] for e in firefox["extension"]["entries"] if e[1] == "folder"]
        held = rng.choice(folders)
        path = windows_join(firefox_dir, EXTENSIONS_FOLDER, EXTENSION, *held)
        holds.append({"kind": "folder", "sharing": rng.choice(FOLDER_SHARINGS), "path": path})
    if product and product["files"] and rng.random() < 0.2:
        held = rng.choice(product["files"])
        holds.append({"kind": "in-use", "sharing": rng.choice(SHARINGS),
                      "path": windows_join("C:", TOP, product["name"], product["sub"], *held[1:])})
    return holds


# An INSTALLDIR that makes the plug-in's source exactly MAX_PATH characters
# long, and its deepest folder shorter than CreateDirectoryW's 248.
LONG_INSTALLDIR = windows_join("C:", TOP, "a" * 50, "b" * 50, "c" * 50, "d" * 35)


def _draw_payload_paths(rng, state):
    """What the payload's files meet as they are copied, drawn from a generator of their own, so that the rest of
    each state is what it is without them: now and then an INSTALLDIR whose plug-in's source is MAX_PATH characters
    long, and a payload plug-in that is the product's plug-in by another name (a hard link)."""
    if rng.random() < 0.03:
        state["installdir"], state["installdir_form"] = LONG_INSTALLDIR, "too-long"
    state["payload"]["linked"] = rng.random() < 0.1


def generate_state(seed, index):
    """State `index` of the run seeded `seed`: plain data, the same in every run."""
    rng = random.Random("%s:%s" % (seed, index))
    state = {"seed": seed, "index": index}

    firefox = None
    if rng.random() < 0.9:
        firefox = {
            "name": FIREFOX if rng.random() < 0.8 else _case_variant(rng, FIREFOX),
            "plugins": rng.choice([None, "plain", "plain", "plain", "plain", "read-only"]),
            "plugin": None,
            "other_plugin": rng.random() < 0.5,
            "extension": _extension_tree(rng) if rng.random() < 0.6 else None,
            "other_extension": rng.random() < 0.5,
        }
        if firefox["plugins"] and rng.random() < 0.7:
            firefox["plugin"] = {"read_only": rng.random() < 0.15, "hidden": rng.random() < 0.1,
                                 "name": PLUGIN if rng.random() < 0.85 else _case_variant(rng, PLUGIN)}
    state["firefox"] = firefox

    app_paths = {"kind": rng.choice(["path"] * 8 + ["absent", "no-path"])}
    if app_paths["kind"] == "path":
        path, form = _path_form(rng, [TOP, firefox["name"] if firefox else FIREFOX], 1)
        if rng.random() < 0.03:
            path, form = windows_join("C:", TOP, "x" * 130), "too-long"
        app_paths.update(path=path, form=form)
    version = {"kind": rng.choice(["value"] * 8 + ["absent-key", "absent-value"])}
    if version["kind"] == "value":
        version["text"] = rng.choice(VERSIONS[:5]) if rng.random() < 0.75 else rng.choice(VERSIONS[5:])
    state["registry"] = {"app_paths": app_paths, "version": version}

    installdir_kind = rng.random()
    if installdir_kind < 0.05:
        state["installdir"] = None
        state["installdir_form"] = "absent"
    elif installdir_kind < 0.09:
        state["installdir"] = windows_join(TOP, PRODUCT)
        state["installdir_form"] = "relative"
    else:
        product_name = PRODUCT if rng.random() < 0.9 else "Corvan\u00e9"
        state["installdir"], state["installdir_form"] = _path_form(rng, [TOP, product_name], 1)

    product = None
    if rng.random() < 0.35:
        product = {
            "name": PRODUCT if rng.random() < 0.7 else _case_variant(rng, PRODUCT),
            "files": [list(f) for f in PAYLOAD_FILES if rng.random() < 0.8],
            "read_only": rng.random() < 0.15,
            "folder_as_file": rng.random() < 0.1,
            # The product's own folder as an earlier install (or a user) left it, maybe in another case.
            "sub": PRODUCT_SUB if rng.random() < 0.7 else _case_variant(rng, PRODUCT_SUB),
        }
    state["product"] = product

    state["payload"] = {
        "plugin": rng.random() < 0.9,
        "plugin_read_only": rng.random() < 0.15,
        "plugin_hidden": rng.random() < 0.1,
        "exe_read_only": rng.random() < 0.15,
    }
    _draw_payload_paths(random.Random("%s:%s:payload-paths" % (seed, index)), state)

    # Each run's holds are drawn on their own, from the files and folders
    # that the state lays down; a run holds those that are still there as it
    # starts (hold_arguments), so that every run compares.
    firefox_dir = windows_join("C:", TOP, firefox["name"]) if firefox else None
    state["modes"] = rng.choice(MODE_SEQUENCES)
    state["run_holds"] = [_draw_holds(rng, firefox, firefox_dir, product) for _ in state["modes"]]
    mapped = random.Random("%s:%s:mapped" % (seed, index))
    for holds in state["run_holds"]:
        holds += _mapped_holds(mapped, state)

    state["native_only"] = None
    if firefox and firefox["extension"] and firefox["extension"]["deep"]:
        longest = max(len(windows_join(firefox_dir, EXTENSIONS_FOLDER, EXTENSION, *entry[0]))
                      for entry in firefox["extension"]["entries"])
        if longest >= MAX_PATH:
            state["native_only"] = ("an extension tree deeper than MAX_PATH (%d characters): "
                                    "Wine's shell is never asked to delete one" % longest)
    return state


# Laying a state down ------------------------------------------------------

def _set_attributes(path, read_only=False, hidden=False):
    if hidden:
        try:
            os.setxattr(path, "user.DOSATTRIB", b"0x2", follow_symlinks=False)
        except OSError as error:
            # A file system without user extended attributes (tmpfs before
            # Linux 6.6) keeps no file hidden, for Wine and the emulation alike.
            if error.errno != errno.ENOTSUP:
                raise
    if read_only:
        mode = os.stat(path, follow_symlinks=False).st_mode
        os.chmod(path, stat.S_IMODE(mode) & ~(stat.S_IWUSR | stat.S_IWGRP | stat.S_IWOTH))


def _write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def lay_down(state, drive_c, payload_dir, library):
    """Writes the state's files into drive_c (a machine's C:) and its payload into payload_dir.

    `library` is the bytes of a loadable DLL: the plug-ins are copies of it with
    a mark behind, so that a running program can load them."""
    top = os.path.join(drive_c, TOP)
    os.makedirs(top, exist_ok=True)
    read_only_later = []  # folders are made read-only last, once their contents are there
    firefox = state["firefox"]
    if firefox:
        base = os.path.join(top, firefox["name"])
        os.makedirs(base, exist_ok=True)
        _write(os.path.join(base, "firefox.exe"), b"firefox\n")
        if firefox["plugins"]:
            plugins = os.path.join(base, PLUGINS_FOLDER)
            os.makedirs(plugins, exist_ok=True)
            if firefox["other_plugin"]:
                _write(os.path.join(plugins, "npother.dll"), b"another plug-in\n")
            plugin = firefox["plugin"]
            if plugin:
                path = os.path.join(plugins, plugin["name"])
                _write(path, library + b"old plug-in\n")
                _set_attributes(path, plugin["read_only"], plugin["hidden"])
            if firefox["plugins"] == "read-only":
                read_only_later.append(plugins)
        if firefox["extension"] or firefox["other_extension"]:
            os.makedirs(os.path.join(base, EXTENSIONS_FOLDER), exist_ok=True)
        if firefox["other_extension"]:
            _write(os.path.join(base, EXTENSIONS_FOLDER, OTHER_EXTENSION, "install.rdf"), b"another extension\n")
        if firefox["extension"]:
            root = os.path.join(base, EXTENSIONS_FOLDER, EXTENSION)
            os.makedirs(root, exist_ok=True)
            for parts, kind, read_only in firefox["extension"]["entries"]:
                path = os.path.join(root, *parts)
                if kind == "folder":
                    os.makedirs(path, exist_ok=True)
                    if read_only:
                        read_only_later.append(path)
                else:
                    _write(path, ("/".join(parts) + "\n").encode())
                    _set_attributes(path, read_only)
    product = state["product"]
    if product:
        base = os.path.join(top, product["name"])
        os.makedirs(base, exist_ok=True)
        for parts in product["files"]:
            path = os.path.join(base, product["sub"], *parts[1:])
            if product["folder_as_file"] and parts[-1] == "quillet.exe":
                os.makedirs(path, exist_ok=True)
                continue
            _write(path, library + b"earlier product file\n" if parts[-1] == PLUGIN else b"earlier quillet\n")
            _set_attributes(path, read_only=product["read_only"] and parts[-1] == "quillet.exe")
    payload = state["payload"]
    exe = os.path.join(payload_dir, PRODUCT_SUB, "quillet.exe")
    _write(exe, b"quillet\n")
    if payload["plugin"]:
        plugin = os.path.join(payload_dir, *PLUGIN_SUB_PATH, PLUGIN)
        _write(plugin, library + b"new plug-in\n")
        _set_attributes(plugin, payload["plugin_read_only"], payload["plugin_hidden"])
    else:
        os.makedirs(os.path.join(payload_dir, *PLUGIN_SUB_PATH), exist_ok=True)
    _set_attributes(exe, payload["exe_read_only"])
    installed = product and os.path.join(top, product["name"], product["sub"], *PLUGIN_SUB_PATH[1:], PLUGIN)
    if payload.get("linked") and payload["plugin"] and installed and os.path.isfile(installed):
        # The payload made from an installed tree: its plug-in is the product's, by another name.
        payload_plugin = os.path.join(payload_dir, *PLUGIN_SUB_PATH, PLUGIN)
        os.remove(payload_plugin)
        os.link(installed, payload_plugin)
    for folder in reversed(read_only_later):
        _set_attributes(folder, read_only=True)


def _reg_text(text):
    return '"%s"' % text.replace("\\", "\\\\").replace('"', '\\"')


def registry_file(state):
    """The state's registry as a regedit file (UTF-16LE with BOM), removing what an earlier state left."""
    lines = ["Windows Registry Editor Version 5.00", ""]
    for key in (APP_PATHS_KEY, MOZILLA_KEY):
        lines += ["[-HKEY_LOCAL_MACHINE\\%s]" % key, ""]
    app_paths = state["registry"]["app_paths"]
    if app_paths["kind"] != "absent":
        lines.append("[HKEY_LOCAL_MACHINE\\%s]" % APP_PATHS_KEY)
        lines.append("@=" + _reg_text(windows_join("C:", TOP, FIREFOX, "firefox.exe")))
        if app_paths["kind"] == "path":
            lines.append('"Path"=' + _reg_text(app_paths["path"]))
        lines.append("")
    version = state["registry"]["version"]
    if version["kind"] != "absent-key":
        lines.append("[HKEY_LOCAL_MACHINE\\%s]" % MOZILLA_KEY)
        lines.append('"Publisher"="Mozilla"')
        if version["kind"] == "value":
            lines.append('"CurrentVersion"=' + _reg_text(version["text"]))
        lines.append("")
    return ("\r\n".join(lines) + "\r\n").encode("utf-16")


def hold_arguments(holds, tree):
    """teskhost's options for the holds of one run that apply on a machine whose C:\\Programs is `tree` (as
    conformance_trees.snapshot gives it) as the run starts: a file hold where a file is, a folder hold where a
    folder is. What an earlier run took away is held by nobody."""
    kinds = {path.lower(): entry[0] for path, entry in tree.items()}
    top = "c:\\" + TOP.lower() + "\\"
    arguments = []
    for hold in holds:
        relative = hold["path"].lower()
        relative = relative[len(top):].replace("\\", os.sep) if relative.startswith(top) else None
        wanted = "folder" if hold["kind"] == "folder" else "file"
        if relative is None or kinds.get(relative) != wanted:
            continue
        if hold["kind"] in ("loaded", "mapped"):
            arguments += ["--" + hold["kind"], hold["path"]]
        elif hold["kind"] == "folder":
            arguments += ["--folder-in-use=" + hold["sharing"], hold["path"]]
        else:
            arguments += ["--in-use=" + hold["sharing"], hold["path"]]
    return arguments
