// HostOptions.cpp - parsing of teskhost's options, mode and phases.
#include "HostOptions.h"

#include <cerrno>
#include <cstdlib>
#include <iterator>

#include "qlffhook.h"

const char* const kHostUsage =
    "usage: teskhost [options] MODE [PHASE...]\n"
    "  MODE   install, reinstall, uninstall, or an integer\n"
    "  PHASE  pre-system-check, pre-payload, post-payload, session-open,\n"
    "         session-close, or an integer; without PHASE the whole mode runs\n"
    "         as an installer runs it\n"
    "  An integer is a 32-bit value, signed or not: 4294967295 is -1.\n"
    "options (before or after MODE; after \"--\" none are read):\n"
    "  --library PATH        the hook library (default: the one beside teskhost)\n"
    "  --property NAME=VALUE a host property; repeatable, kept in order\n"
    "  --no-properties       pass no property map at all\n"
    "  --no-callback         pass no log callback\n"
    "  --root DIR            the machine folder of the platform emulation\n"
    "  --payload DIR         lay DIR's files into INSTALLDIR between pre-payload\n"
    "                        and post-payload of a whole run\n"
    "  --loaded WINPATH      a running program has that library loaded for the\n"
    "                        whole run, as a running Firefox holds its plug-in:\n"
    "                        it cannot be deleted (access denied) or written\n"
    "                        over (sharing violation), it can be read and\n"
    "                        renamed; repeatable\n"
    "  --in-use[=SHARING] WINPATH\n"
    "                        another program holds that file open for reading\n"
    "                        for the whole run, as an editor or a virus scanner\n"
    "                        does, sharing SHARING with others: none, or a comma\n"
    "                        list of read, write and delete (default: read);\n"
    "                        what it does not share fails with a sharing\n"
    "                        violation; repeatable\n"
    "  --mapped WINPATH      another program has that file mapped into its\n"
    "                        memory for the whole run, as virus scanners,\n"
    "                        indexers and resource readers map files (a view of\n"
    "                        it as data, no handle open): it can be read and\n"
    "                        renamed; writing over it fails (user-mapped file,\n"
    "                        1224), deleting it fails (access denied, as\n"
    "                        Windows answers; Wine deletes it, and its name stays\n"
    "                        until the view is unmapped); repeatable. On Windows\n"
    "                        a dry run finds such views of the files it would\n"
    "                        write over or delete in every running program that\n"
    "                        it may look into, and names the program; where it\n"
    "                        may not look, or not in the time allowed\n"
    "                        (--look-time), it says that the step might fail.\n"
    "  --folder-in-use[=SHARING] WINPATH\n"
    "                        another program holds that folder open for the\n"
    "                        whole run, as a directory watcher or an indexer\n"
    "                        does, sharing SHARING as above (default:\n"
    "                        read,write,delete, as a watcher shares it): what\n"
    "                        lies in it can be deleted, and the folder itself\n"
    "                        only marked for deletion, so the folder above it\n"
    "                        cannot be removed (without delete: a sharing\n"
    "                        violation); repeatable\n"
    "                        A file or folder deleted while a program holds it\n"
    "                        sharing delete keeps its name, which nothing can\n"
    "                        open, until the program lets go: for these holds,\n"
    "                        the end of teskhost's run.\n"
    "                        On Windows teskhost.exe really maps the library as\n"
    "                        Windows loads it (its code does not run), really\n"
    "                        opens the file or folder and really maps a view of\n"
    "                        the file (closing its handle); over the emulation\n"
    "                        each is marked for the run.\n"
    "  --look-time SECONDS   (Windows) look into the running programs for views\n"
    "                        of a file mapped as data, and for libraries\n"
    "                        loaded, for at most SECONDS (0 to 3600, up to 3\n"
    "                        decimals; default 30): a program that answers is\n"
    "                        looked into whole within it, one silent for 2 s is\n"
    "                        given up; what is not looked into is listed, and\n"
    "                        makes a write or a delete \"might fail\"\n"
    "  --dry-run             change nothing: print the lines a real run would log\n"
    "                        and, on standard error, why each failing step fails\n"
    "                        and what could not be known without doing it\n"
    "  --json FILE           write a report of the run, dry or real, to FILE: one\n"
    "                        JSON document (format teskhost-report, version 1,\n"
    "                        schema teskhost-report.schema.json) with the\n"
    "                        inputs, each phase's result and log lines, and each\n"
    "                        file call with its answer and what it changed (a dry\n"
    "                        run: would change, with its certainty and cause).\n"
    "                        FILE \"-\" is standard output, which then carries the\n"
    "                        report in place of the log lines (the report holds\n"
    "                        them)\n"
    "  --detailed-exitcode   the exit status tells the run's verdict (below):\n"
    "                        whether the run leaves the machine as the hook\n"
    "                        intends, predicted by a dry run, read from the\n"
    "                        files after a real one; opt-in\n"
    "  -z, --null            end each log line with NUL instead of a line break,\n"
    "                        so that a line holding a line break reads as one\n"
    "  --help                show this text\n"
    "The hook's log lines go to standard output, teskhost's own lines to\n"
    "standard error. Exit status: 0, the first nonzero phase result (255 for\n"
    "one outside 1 to 255, which an exit status cannot carry), 1 when\n"
    "teskhost cannot run (the library cannot be used, the payload failed\n"
    "half-way, the lines or the report could not be written), 2 for a usage\n"
    "error. With --detailed-exitcode instead, dry or real:\n"
    "  0   the goal is reached and nothing changes, or there is nothing to do\n"
    "      (no supported Firefox, no phase of the plug-in)\n"
    "  10  changes, and the goal is reached\n"
    "  11  the goal might not be reached: it cannot be known without doing it\n"
    "  12  the goal is not reached, or a phase returns nonzero\n"
    "  1   teskhost could not run;  2  a usage error\n";

namespace {

struct NamedValue {
    const char* name;
    int32_t value;
};

constexpr NamedValue kModes[] = {
    {"install", InstallMode_Install},
    {"reinstall", InstallMode_Reinstall},
    {"uninstall", InstallMode_Uninstall},
};

constexpr NamedValue kPhases[] = {
    {"pre-system-check", EntryMode_PreSystemCheck}, {"pre-payload", EntryMode_PrePayload},
    {"post-payload", EntryMode_PostPayload},        {"session-open", EntryMode_SessionOpen},
    {"session-close", EntryMode_SessionClose},
};

// The phases of a whole run, in the order an installer calls them.
constexpr int32_t kWholeRun[] = {EntryMode_SessionOpen, EntryMode_PreSystemCheck, EntryMode_PrePayload,
                                 EntryMode_PostPayload, EntryMode_SessionClose};

template <std::size_t N>
bool ParseNamed(const NamedValue (&table)[N], const std::string& text, int32_t* value, std::string* label) {
    for (const NamedValue& entry : table) {
        if (text == entry.name) {
            *value = entry.value;
            *label = entry.name;
            return true;
        }
    }
    if (!ParseInt32(text, value)) {
        return false;
    }
    *label = std::to_string(*value);
    for (const NamedValue& entry : table) {
        if (*value == entry.value) {
            *label = entry.name;
        }
    }
    return true;
}

// Reads a number of seconds, 0 to 3600 with up to 3 decimals ("0.5",
// "10"), as milliseconds; false for anything else. Read by hand: the user's
// locale, which teskhost takes, may have another decimal separator.
bool ParseSeconds(const std::string& text, uint32_t* milliseconds) {
    const std::size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    const auto digits = [](const std::string& part) {
        return part.find_first_not_of("0123456789") == std::string::npos;
    };
    if (whole.empty() || whole.size() > 4 || !digits(whole) || !digits(fraction) || fraction.size() > 3 ||
        (point != std::string::npos && fraction.empty())) {
        return false;
    }
    const std::string thousandths = fraction + std::string(3 - fraction.size(), '0');
    const auto value = static_cast<uint32_t>(std::stoul(whole) * 1000 + std::stoul(thousandths));
    if (value > 3600 * 1000) return false;
    *milliseconds = value;
    return true;
}

bool IsHoldOption(const std::string& argument) {
    const std::string name = argument.substr(0, argument.find('='));
    const bool takesSharing = name == "--in-use" || name == "--folder-in-use";
    return takesSharing || (argument == name && (name == "--loaded" || name == "--mapped"));
}

HostCall PhaseCall(int32_t entryMode, std::string label) {
    HostCall call;
    call.kind = HostCall::Kind::Phase;
    call.entryMode = entryMode;
    call.label = std::move(label);
    return call;
}

HostCall SessionCall(HostCall::Kind kind, const char* label) {
    HostCall call;
    call.kind = kind;
    call.label = label;
    return call;
}

std::string LabelOf(int32_t entryMode) {
    for (const NamedValue& entry : kPhases) {
        if (entry.value == entryMode) {
            return entry.name;
        }
    }
    return std::to_string(entryMode);
}

}  // namespace

const char* HoldOption(platform::FileHold::Kind kind) {
    switch (kind) {
        case platform::FileHold::Kind::kOpen:
            break;
        case platform::FileHold::Kind::kLoadedLibrary:
            return "--loaded";
        case platform::FileHold::Kind::kMapped:
            return "--mapped";
        case platform::FileHold::Kind::kOpenFolder:
            return "--folder-in-use";
    }
    return "--in-use";
}

bool ParseInt32(const std::string& text, int32_t* value) {
    if (text.empty() || text.find_first_not_of("+-0123456789") != std::string::npos) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end != text.c_str() + text.size() || parsed < INT32_MIN || parsed > UINT32_MAX) {
        return false;
    }
    // Above INT32_MAX: the unsigned form of the same 32 bits, as a host
    // holding the value in a DWORD would pass it.
    *value = static_cast<int32_t>(static_cast<uint32_t>(parsed));
    return true;
}

HostParseResult ParseHostArguments(const std::vector<std::string>& arguments) {
    HostParseResult result;
    HostOptions& options = result.options;
    std::vector<std::string> positional;
    // The first usage error is the one said; the words after it are still
    // read, as far as they can be, so that a --json FILE after it is found.
    const auto fail = [&result](const std::string& error) {
        if (result.error.empty()) result.error = error;
    };
    // Options that FILE's checks depend on, given twice: FILE is left alone.
    bool reportUnsure = false;

    bool optionsEnded = false;
    bool hasLibrary = false;
    bool hasLookTime = false;
    for (auto it = arguments.begin(); it != arguments.end(); ++it) {
        const std::string& argument = *it;
        // Options that take a value read the next argument.
        auto takeValue = [&](std::string* value) {
            if (std::next(it) == arguments.end()) {
                fail("option " + argument + " needs a value");
                return false;
            }
            *value = *++it;
            return true;
        };
        // An option that takes one value, given once.
        auto takeOnce = [&](bool* given, std::string* value) {
            if (*given) {
                fail("option " + argument + " given twice");
                std::string ignored;
                (void)takeValue(&ignored);
                return false;
            }
            *given = true;
            return takeValue(value);
        };
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-" ||
            (argument.size() > 1 && argument[1] >= '0' && argument[1] <= '9')) {
            positional.push_back(argument);  // MODE and PHASEs, negative numbers included
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help" || argument == "-h") {
            if (!result.error.empty()) continue;  // help only for a command line read so far
            options.help = true;
            return result;
        } else if (argument == "--library") {
            if (takeOnce(&hasLibrary, &options.library) && options.library.empty()) {
                fail("option --library needs a path, not an empty text");
            }
        } else if (argument == "--dry-run") {
            options.dryRun = true;
        } else if (argument == "--json") {
            if (options.hasReport) reportUnsure = true;
            if (takeOnce(&options.hasReport, &options.report) && options.report.empty()) {
                fail("option --json needs a file name (\"-\" for standard output), not an empty text");
            }
        } else if (argument == "--detailed-exitcode") {
            options.detailedExitCode = true;
        } else if (argument == "-z" || argument == "--null") {
            options.nullTerminated = true;
        } else if (argument == "--property") {
            std::string property;
            if (!takeValue(&property)) continue;
            const std::size_t equals = property.find('=');
            if (equals == std::string::npos || equals == 0) {
                fail("property '" + property + "' is not NAME=VALUE");
                continue;
            }
            options.properties.emplace_back(property.substr(0, equals), property.substr(equals + 1));
        } else if (argument == "--no-properties") {
            options.noProperties = true;
        } else if (argument == "--no-callback") {
            options.noCallback = true;
        } else if (argument == "--look-time") {
            std::string seconds;
            if (!takeOnce(&hasLookTime, &seconds)) return result;
            if (!ParseSeconds(seconds, &options.lookTimeMs)) {
                result.error =
                    "option --look-time needs a number of seconds from 0 to 3600 (such as 30 or 2.5), not '" + seconds +
                    "'";
                return result;
            }
        } else if (argument == "--root") {
            if (options.hasRoot) reportUnsure = true;
            (void)takeOnce(&options.hasRoot, &options.root);
        } else if (argument == "--payload") {
            if (options.hasPayload) reportUnsure = true;
            (void)takeOnce(&options.hasPayload, &options.payload);
        } else if (IsHoldOption(argument)) {
            HeldFile held;
            const std::string name = argument.substr(0, argument.find('='));
            if (name == "--loaded") {
                held.hold.kind = platform::FileHold::Kind::kLoadedLibrary;
            } else if (name == "--mapped") {
                held.hold.kind = platform::FileHold::Kind::kMapped;
            } else if (name == "--folder-in-use") {
                held.hold.kind = platform::FileHold::Kind::kOpenFolder;
                held.hold.sharing = platform::kWatcherSharing;
            }
            bool valid = true;
            if (name != argument && !platform::ParseSharing(argument.substr(name.size() + 1), &held.hold.sharing)) {
                fail("option " + argument +
                     ": the sharing is none, or a comma list of read, write and delete (such as read,delete)");
                valid = false;
            }
            if (!takeValue(&held.path) || !valid) continue;
            if (held.path.empty()) {
                fail("option " + name + " needs a path, not an empty text");
                continue;
            }
            options.holds.push_back(std::move(held));
        } else {
            fail("unknown option " + argument);
        }
    }
    // FILE is taken only where the command line names it once, and can be
    // checked against the --root and --payload it names.
    const bool reportConflicts = options.report == kReportToStandardOutput && options.nullTerminated;
    if (reportUnsure || options.report.empty() || reportConflicts) {
        options.hasReport = false;
        options.report.clear();
    }
    if (!result.error.empty()) return result;

    if (options.noProperties && !options.properties.empty()) {
        result.error = "--no-properties and --property exclude each other";
        return result;
    }
    if (positional.empty()) {
        result.error = "no MODE given";
        return result;
    }
    if (!ParseNamed(kModes, positional[0], &options.installMode, &options.modeLabel)) {
        result.error = "unknown mode '" + positional[0] + "'";
        return result;
    }
    options.wholeRun = positional.size() == 1;
    if (options.wholeRun) {
        options.calls.push_back(SessionCall(HostCall::Kind::InitSession, "init-session"));
        for (int32_t entryMode : kWholeRun) {
            options.calls.push_back(PhaseCall(entryMode, LabelOf(entryMode)));
        }
        options.calls.push_back(SessionCall(HostCall::Kind::CloseSession, "close-session"));
    } else {
        for (auto phase = positional.begin() + 1; phase != positional.end(); ++phase) {
            int32_t entryMode = 0;
            std::string label;
            if (!ParseNamed(kPhases, *phase, &entryMode, &label)) {
                result.error = "unknown phase '" + *phase + "'";
                return result;
            }
            options.calls.push_back(PhaseCall(entryMode, label));
        }
    }
    if (options.dryRun && !options.library.empty()) {
        result.error = "--dry-run runs the hook built into teskhost; it takes no --library";
        return result;
    }
    if (reportConflicts) {
        result.error = "--json - puts the report on standard output in place of the log lines: -z has no lines to end";
        return result;
    }
    if (options.hasPayload && !options.wholeRun) {
        result.error = "--payload needs a whole run (no PHASE)";
        return result;
    }
    return result;
}
