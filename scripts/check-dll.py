#!/usr/bin/env python3
"""check-dll.py - checks a built qlffhook.dll as an installer engineer would.

Usage: check-dll.py OBJDUMP DLL [LINK_MAP]
Exits nonzero unless the DLL exports exactly the three entry points, imports
only functions on the list below that the oldest supported Windows has, says
that Windows in its PE header, has no TLS directory, carries a version
resource, and was compiled with the release's flags: its debug information,
in the file its debug link names beside it, must be that file (the link's
CRC) and say that every unit of the project's sources was compiled with
RELEASE_OPTIMISATION. With the link map of the DLL, also unless the link took
none of the runtime's parts that keep state per load or per thread
(RUNTIME_KEEPING_STATE).

A new import fails here until it is added to IMPORTS with the oldest Windows
that has it: that is the moment to decide whether the DLL may need it."""
import os
import re
import subprocess
import sys
import zlib

EXPORTS = {"TeskInstallerCustomHookInitSession", "TeskInstallerCustomHookProc", "TeskInstallerCustomHookCloseSession"}

# The oldest Windows the DLL loads on: Firefox 3.x runs on it, so an installer of its plug-in must too.
MINIMUM = "Windows XP SP3"
WINDOWS = {"Windows 2000": (5, 0, 0), "Windows XP": (5, 1, 0), "Windows XP SP3": (5, 1, 3),
           "Windows Vista": (6, 0, 0), "Windows 7": (6, 1, 0)}
PE_VERSION = "5.1"  # what MINIMUM is to the loader: major.minor of the OS and subsystem versions

# Every function the DLL may import, by DLL, with the oldest Windows that has
# it (Microsoft's documentation gives none older than Windows 2000).
_W2K = "Windows 2000"
IMPORTS = {
    "advapi32.dll": {name: _W2K for name in ("RegCloseKey", "RegOpenKeyExW", "RegQueryValueExW")},
    "shell32.dll": {"SHFileOperationW": _W2K},
    "kernel32.dll": {name: _W2K for name in (
        # the hook's own calls
        "CopyFileW", "DeleteFileW", "GetFileAttributesW", "SetFileAttributesW", "GetLastError", "SetLastError",
        "MultiByteToWideChar",
        "WideCharToMultiByte", "IsDBCSLeadByteEx",
        # links in the old extension's tree, which the uninstall sequence leaves alone
        "FindFirstFileW", "FindNextFileW", "FindClose",
        # the thread error mode, looked up by name (Windows 7 has it)
        "GetModuleHandleA", "GetProcAddress",
        # the call lock: the mutex its holder owns, and the word naming that thread
        "GetCurrentThreadId", "WaitForSingleObject", "CreateMutexW", "ReleaseMutex", "CloseHandle",
        # libgcc's unwinder (unwind-dw2.o)
        "Sleep")}
    | {
        # Listed to say why it is refused: winpthread imports it, and the
        # -posix compilers' runtime brings winpthread in.
        "GetTickCount64": "Windows Vista",
    },
    # Windows' own C runtime, the one every Windows has had since Windows 95.
    "msvcrt.dll": {name: _W2K for name in (
        "__mb_cur_max", "_errno", "_read", "_close", "abort", "atoi", "calloc", "free", "malloc", "realloc",
        "fputc", "fputs", "fwrite", "vfprintf", "localeconv", "setlocale", "strerror",
        "memchr", "memcmp", "memcpy", "memmove", "memset", "strchr", "strcmp", "strlen",
        "strncmp", "wcslen")},
}


# Imports refused whatever Windows has them: the DLL keeps nothing per load
# or per thread, and these are how the C++ runtime would; and it is compiled
# with NDEBUG, which leaves no assertion to report.
REFUSED = {
    "_assert": "an assertion compiled in (no -DNDEBUG: not the release's flags)",
    "_wassert": "an assertion compiled in (no -DNDEBUG: not the release's flags)",
    "TlsAlloc": "a TLS index taken at every load and never given back (emulated thread-local storage)",
    "TlsSetValue": "per-thread data (emulated thread-local storage)",
    "CreateSemaphoreW": "a handle created at every load and never closed (the runtime's locks)",
    "LoadLibraryA": "a reference on another DLL taken at load (MinGW's start-up files giving the unwind tables"
                    " to a shared libgcc)",
    "InitializeCriticalSection": "a critical section created at every load (MinGW's TLS support)",
    "_lock": "msvcrt's process-wide locks, taken at load and unload (MinGW's start-up registering destructors)",
}

# Parts of the C++ runtime that keep state per load or per thread, which the
# DLL replaces with its own (dll_runtime/ExceptionState.cpp, ExceptionMemory.cpp,
# FindUnwindEntry.cpp): the link must take none of them.
RUNTIME_KEEPING_STATE = {
    "emutls.o": "emulated thread-local storage: a TLS index per load, a block per thread",
    "eh_globals.o": "the exception state of each thread, in emulated thread-local storage",
    "eh_alloc.o": "an emergency pool and its semaphore, allocated at every load, never freed",
    "unwind-dw2-fde.o": "a registry of unwind tables with a semaphore per load and sorted copies",
    "gthr-win32.o": "the runtime's thread primitives: TLS keys and semaphores",
}


# The release's optimisation, which each unit of the project's sources must be
# compiled with. GCC records a unit's code generation options in its debug
# information (DW_AT_producer), -O among them but no -D. The compiler writes
# it from the command that ran, so a build folder whose cache holds other
# flags than the release's cannot pass for a release build.
RELEASE_OPTIMISATION = "-O3"
# The project's sources, as the shipped binaries' debug information names
# them (cmake/ShippedBinaries.cmake maps the source tree to qlffhook-<version>).
PROJECT_UNIT = re.compile(r"qlffhook-[^/]+/")


def section_contents(objdump, path, section):
    """The bytes of SECTION in PATH, from objdump -s (b"" where it has none)."""
    dump = subprocess.run([objdump, "-s", "-j", section, path], capture_output=True, text=True).stdout
    words = []
    for line in dump.splitlines():
        match = re.match(r"^ [0-9a-f]+ ((?:[0-9a-f]{2,8} ?){1,4})", line)
        if match:
            words += match.group(1).split()
    return bytes.fromhex("".join(words))


def debug_file(objdump, dll):
    """(path of the debug information, problem): the file the DLL's debug link
    names, beside the DLL, where its CRC-32 is the one the link holds."""
    link = section_contents(objdump, dll, ".gnu_debuglink")
    # The file name, its NUL, padding to 4 bytes, then the file's CRC-32.
    name = link.split(b"\0", 1)[0]
    at = (len(name) + 4) // 4 * 4
    if not name or len(link) < at + 4:
        return None, "no debug link (.gnu_debuglink): its debug information cannot be found"
    name = name.decode("utf-8", "replace")
    linked_crc = int.from_bytes(link[at:at + 4], "little")
    path = os.path.join(os.path.dirname(dll), name)
    if not os.path.isfile(path):
        return None, "no %s beside it, which its debug link names" % name
    with open(path, "rb") as debug:
        crc = zlib.crc32(debug.read())
    if crc != linked_crc:
        return None, "%s is not the debug information it was linked with (CRC-32 %08x, the link says %08x)" % (
            name, crc, linked_crc)
    return path, None


def compiled_units(objdump, debug):
    """[(unit name, producer)] of every compilation unit in DEBUG."""
    dump = subprocess.run([objdump, "--dwarf=info", "--dwarf-depth=1", debug],
                          check=True, capture_output=True, text=True).stdout
    units = []
    for unit in dump.split("Compilation Unit @")[1:]:
        fields = {}
        for attribute, value in re.findall(r"DW_AT_(name|producer)\s*:\s*(?:\([^)]*\):\s*)?(.*)", unit):
            fields.setdefault(attribute, value.strip())
        units.append((fields.get("name", ""), fields.get("producer", "")))
    return units


def release_flags_problems(objdump, dll):
    debug, problem = debug_file(objdump, dll)
    if problem:
        return [problem]
    units = [(name, producer) for name, producer in compiled_units(objdump, debug) if PROJECT_UNIT.match(name)]
    if not units:
        return ["%s names no unit of the project's sources: the flags they were compiled with are unknown"
                % os.path.basename(debug)]
    # The last -O option is the one GCC applies.
    unoptimised = [(name, producer) for name, producer in units
                   if (re.findall(r"(?:^| )(-O\S*)", producer) or ["-O0"])[-1] != RELEASE_OPTIMISATION]
    if not unoptimised:
        return []
    name, producer = unoptimised[0]
    return ["%d of its %d units of the project's sources were compiled without %s, the release's optimisation"
            " (%s: %r); a build folder whose cache lost the release's flags builds such a DLL: configure it"
            " afresh (--fresh)" % (len(unoptimised), len(units), RELEASE_OPTIMISATION, name, producer)]


def imported_functions(dump):
    """{dll: [function, ...]} from objdump -p's import tables."""
    imports = {}
    for block in re.split(r"^\s*DLL Name: ", dump, flags=re.M)[1:]:
        dll, _, table = block.partition("\n")
        table = table.split("\n\n")[0]
        names = re.findall(r"^\s+[0-9a-f]+\s+\d+\s+(\S+)\s*$", table, re.M)
        imports.setdefault(dll.strip().lower(), []).extend(names)
    return imports


def import_problems(imports):
    problems = []
    for dll, names in sorted(imports.items()):
        allowed = IMPORTS.get(dll)
        if allowed is None:
            problems.append("imports %s, which is not on the list (a clean Windows may lack it)" % dll)
            continue
        for name in names:
            oldest = allowed.get(name)
            if name in REFUSED:
                problems.append("imports %s!%s: %s" % (dll, name, REFUSED[name]))
            elif oldest is None:
                problems.append("imports %s!%s, which is not on the list of allowed imports" % (dll, name))
            elif WINDOWS[oldest] > WINDOWS[MINIMUM]:
                problems.append("imports %s!%s, which %s lacks (oldest: %s)" % (dll, name, MINIMUM, oldest))
    return problems


def header_problems(dump):
    problems = []
    for field in ("OSystem", "Subsystem"):
        major = re.search(r"^Major%sVersion\s+(\d+)" % field, dump, re.M)
        minor = re.search(r"^Minor%sVersion\s+(\d+)" % field, dump, re.M)
        found = "%s.%s" % (major.group(1), minor.group(1)) if major and minor else "none"
        if found != PE_VERSION:
            problems.append("PE header %s version is %s, expected %s (%s)" % (field, found, PE_VERSION, MINIMUM))
    return problems


def tls_problems(dump):
    """A TLS directory: the loader keeps a block of the DLL's for every thread and calls its TLS callbacks
    as each thread starts and ends (MinGW's TLS support brings one)."""
    entry = re.search(r"^Entry 9 ([0-9a-f]+) ([0-9a-f]+) Thread Storage Directory", dump, re.M)
    if entry is None:
        return ["no data directory entry for TLS found in objdump's output"]
    if int(entry.group(2), 16) != 0:
        return ["has a TLS directory: the loader keeps a block of the DLL's for every thread, and calls its TLS"
                " callbacks as each thread starts and ends"]
    return []


def version_resource(data):
    marker = "VS_VERSION_INFO".encode("utf-16-le")
    at = data.find(marker)
    if at < 0:
        return None
    # VS_FIXEDFILEINFO follows the key, aligned to 4 bytes, and starts with 0xFEEF04BD.
    fixed = data.find(b"\xbd\x04\xef\xfe", at)
    if not 0 <= fixed - at < 64:
        return None
    ms = int.from_bytes(data[fixed + 8:fixed + 12], "little")
    ls = int.from_bytes(data[fixed + 12:fixed + 16], "little")
    return "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)


def link_map_problems(link_map):
    """Archive members the link took that keep state per load or per thread,
    and any use of emulated thread-local storage."""
    text = open(link_map, encoding="utf-8", errors="replace").read()
    members = set(re.findall(r"\.a\(([^)]+\.o)\)", text))
    problems = ["the link took %s: %s" % (member, why)
                for member, why in sorted(RUNTIME_KEEPING_STATE.items()) if member in members]
    users = sorted(set(re.findall(r"__emutls_[vt]\.(\S+)", text)))
    if users:
        problems.append("these use emulated thread-local storage: %s" % ", ".join(users))
    return problems


def main(objdump, dll, link_map=None):
    dump = subprocess.run([objdump, "-p", dll], check=True, capture_output=True, text=True).stdout
    problems = []

    names = set(re.findall(r"^\s+\[\s*\d+\]\s+(\S+)$", dump.split("[Ordinal/Name Pointer] Table")[-1], re.M))
    if names != EXPORTS:
        problems.append("exports %s, expected exactly %s" % (sorted(names), sorted(EXPORTS)))

    imports = imported_functions(dump)
    if not imports:
        problems.append("no import table found in objdump's output")
    problems += import_problems(imports)
    problems += header_problems(dump)
    problems += tls_problems(dump)

    data = open(dll, "rb").read()
    version = version_resource(data)
    if version is None:
        problems.append("no version resource")
    for key in ("FileDescription", "ProductName", "FileVersion"):
        if key.encode("utf-16-le") not in data:
            problems.append("version resource lacks %s" % key)

    problems += release_flags_problems(objdump, dll)
    if link_map:
        problems += link_map_problems(link_map)

    for problem in problems:
        print("check-dll: %s: %s" % (dll, problem), file=sys.stderr)
    if not problems:
        count = sum(len(functions) for functions in imports.values())
        print("check-dll: %s: exports %s; %d imports from %s, all on the list and in %s; no TLS directory;"
              " file version %s; compiled with %s%s"
              % (dll, ", ".join(sorted(names)), count, ", ".join(sorted(imports)), MINIMUM, version,
                 RELEASE_OPTIMISATION,
                 "; its link took none of the runtime's per-load or per-thread parts" if link_map else ""))
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
