// HostOptions.cpp - parsing of teskhost's options, mode and phases.
#include "HostOptions.h"

#include <cerrno>
#include <cstdlib>
#include <iterator>

#include "qlffhook.h"

// The synopsis and one line for each option: the options table of the
// manual (docs/teskhost.md), which says the same lines and more.
const char* const kHostUsage =
    "usage: teskhost [options] MODE [PHASE...]\n"
    "  MODE   install, reinstall, uninstall, or an integer\n"
    "  PHASE  pre-system-check, pre-payload, post-payload, session-open,\n"
    "         session-close, or an integer; without PHASE the whole mode runs\n"
    "options, before or after MODE:\n"
    "  --library PATH              the hook library (default: beside teskhost)\n"
    "  --root DIR                  the folder of the emulated machine\n"
    "  --property NAME=VALUE       a host property, passed in the order given\n"
    "  --no-properties             pass no property map (a null pointer)\n"
    "  --no-callback               pass no log callback (a null pointer)\n"
    "  --payload DIR               lay DIR's files into INSTALLDIR after pre-payload\n"
    "  --loaded WINPATH            a running program has that library loaded\n"
    "  --in-use[=SHARING] WINPATH  a program holds that file open (sharing: read)\n"
    "  --mapped WINPATH            a program has that file mapped into its memory\n"
    "  --folder-in-use[=SHARING] WINPATH\n"
    "                              a program holds that folder open (sharing: all)\n"
    "  --dry-run                   change nothing; tell what a real run would do\n"
    "  --look-time SECONDS         look into running programs for at most SECONDS\n"
    "  --json FILE                 write the run's report to FILE (- for stdout)\n"
    "  --detailed-exitcode         exit with the verdict: 0, 10, 11 or 12\n"
    "  -z, --null                  end each log line with NUL, not a line break\n"
    "  -h, --help                  show the synopsis and the options\n"
    "  --                          end the options: MODE and PHASE follow\n"
    "  SHARING: none, or a comma list of read, write and delete.\n"
    "exit status: 0; the first nonzero result of a call; 1 teskhost could not\n"
    "run; 2 a usage error. With --detailed-exitcode: 0 the goal is reached and\n"
    "nothing changes, or nothing to do; 10 changes, and the goal is reached;\n"
    "11 the goal might not be reached; 12 it is not; 1 and 2 as above.\n"
    "The manual: TESKHOST.md beside teskhost.exe (docs/teskhost.md in the sources).\n";

namespace {

// A word the command line may give, paired with the value the hook's calls take for it; the tables
// below are searched both ways, word to value and value to word.
struct NamedValue {
    const char* name;
    int32_t value;
};

constexpr NamedValue kModes[] = {
    {"install", InstallMode_Install},
    {"reinstall", InstallMode_Reinstall},
    {"uninstall", InstallMode_Uninstall},
};

// The names that PHASE may give. LabelOf and ParseNamed also use this table to name a number that
// matches one of these values, so a numeric phase equal to EntryMode_PrePayload is labelled
// "pre-payload".
constexpr NamedValue kPhases[] = {
    {"pre-system-check", EntryMode_PreSystemCheck}, {"pre-payload", EntryMode_PrePayload},
    {"post-payload", EntryMode_PostPayload},        {"session-open", EntryMode_SessionOpen},
    {"session-close", EntryMode_SessionClose},
};

// The phases of a whole run, in the order an installer calls them.
constexpr int32_t kWholeRun[] = {EntryMode_SessionOpen, EntryMode_PreSystemCheck, EntryMode_PrePayload,
                                 EntryMode_PostPayload, EntryMode_SessionClose};

// Reads either a name from `table` or, failing that, an integer through ParseInt32. *label is then
// the table's name when the number equals an entry's value, and its decimal form otherwise. So
// "install" and the integer InstallMode_Install both give the label "install". Names are compared
// exactly, so letter case matters. A number that no entry has is still accepted and passed on as
// it is.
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
    // The loop does not stop at the first match, so if two entries shared a value, the name kept
    // would be the later entry's.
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
    // Worked example: "2.5" splits at the point into "2" and "5". The fraction is padded to "500",
    // giving 2*1000+500 = 2500 ms. "3600.001" reads as 3600001, which is above the limit and
    // refused.
    const std::size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    const auto digits = [](const std::string& part) {
        return part.find_first_not_of("0123456789") == std::string::npos;
    };
    // Allowing at most four whole digits bounds stoul's result to 9999*1000+999, which fits in
    // uint32 before the range check. This test also refuses "5." (a point with no decimals), ".5"
    // (no whole part), any sign, and a second point, which would leave a '.' in the fraction.
    if (whole.empty() || whole.size() > 4 || !digits(whole) || !digits(fraction) || fraction.size() > 3 ||
        (point != std::string::npos && fraction.empty())) {
        return false;
    }
    // Pads the fraction to three digits so it reads as thousandths: "05" becomes "050", which is
    // 50 ms. With no point, the fraction is empty and becomes "000".
    const std::string thousandths = fraction + std::string(3 - fraction.size(), '0');
    const auto value = static_cast<uint32_t>(std::stoul(whole) * 1000 + std::stoul(thousandths));
    if (value > 3600 * 1000) return false;
    *milliseconds = value;
    return true;
}

// --in-use and --folder-in-use are hold options with or without "=SHARING". --loaded and --mapped
// count only when bare, so "--loaded=read" matches nothing here and is reported as an unknown
// option.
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

// Leaves entryMode at 0: only Kind::Phase calls carry one.
HostCall SessionCall(HostCall::Kind kind, const char* label) {
    HostCall call;
    call.kind = kind;
    call.label = label;
    return call;
}

// The label for the numbers in kWholeRun; a number that kPhases does not name prints in decimal.
std::string LabelOf(int32_t entryMode) {
    for (const NamedValue& entry : kPhases) {
        if (entry.value == entryMode) {
            return entry.name;
        }
    }
    return std::to_string(entryMode);
}

}  // namespace

// kOpen breaks out to the return after the switch. That return also answers any value outside the
// four named kinds, so every kind yields some option text.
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
    // The character check refuses leading spaces, which strtoll would otherwise skip, and hex
    // forms. A sign placed after digits passes this check, but strtoll then stops early and the
    // end-pointer test below refuses the text.
    if (text.empty() || text.find_first_not_of("+-0123456789") != std::string::npos) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    // errno catches text beyond the range of long long, where strtoll clamps its result. The
    // bounds accept INT32_MIN through UINT32_MAX, so "4294967295" and "-1" both end as -1, while
    // "-4294967295" is refused.
    if (errno != 0 || end != text.c_str() + text.size() || parsed < INT32_MIN || parsed > UINT32_MAX) {
        return false;
    }
    // Above INT32_MAX: the unsigned form of the same 32 bits, as a host
    // holding the value in a DWORD would pass it.
    *value = static_cast<int32_t>(static_cast<uint32_t>(parsed));
    return true;
}

// Words are read in one pass: options may come before or after MODE, and the positional words are
// kept aside. After the pass, an option error is returned first; then MODE, the PHASEs, and the
// cross-option rules are checked in that order, each returning its first error. A valid result
// carries the hook calls to make, in order.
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
        // Positional words are: anything after "--", an empty word, a word not starting with '-',
        // "-" alone, or '-' followed by a digit. The last case lets "-1" serve as a numeric MODE
        // or PHASE.
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-" ||
            (argument.size() > 1 && argument[1] >= '0' && argument[1] <= '9')) {
            positional.push_back(argument);  // MODE and PHASEs, negative numbers included
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help" || argument == "-h") {
            // Returns at once, leaving later words unread and needing no MODE. After an error has
            // been recorded, --help is skipped instead, so that the error is what gets reported.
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
            // Checked before takeOnce sets hasReport, so that only a repeat is caught here.
            if (options.hasReport) reportUnsure = true;
            if (takeOnce(&options.hasReport, &options.report) && options.report.empty()) {
                fail("option --json needs a file name (\"-\" for standard output), not an empty text");
            }
        } else if (argument == "--detailed-exitcode") {
            options.detailedExitCode = true;
        } else if (argument == "-z" || argument == "--null") {
            options.nullTerminated = true;
        } else if (argument == "--property") {
            // --property may be repeated. The first '=' splits the text, so "A=b=c" gives name "A"
            // and value "b=c". An empty value ("X=") is kept, but an empty name ("=x") is refused.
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
            if (takeOnce(&hasLookTime, &seconds) && !ParseSeconds(seconds, &options.lookTimeMs)) {
                fail("option --look-time needs a number of seconds from 0 to 3600 (such as 30 or 2.5), not '" +
                     seconds + "'");
            }
        } else if (argument == "--root") {
            if (options.hasRoot) reportUnsure = true;
            (void)takeOnce(&options.hasRoot, &options.root);
        } else if (argument == "--payload") {
            if (options.hasPayload) reportUnsure = true;
            (void)takeOnce(&options.hasPayload, &options.payload);
        } else if (IsHoldOption(argument)) {
            // --in-use sets no kind here; it keeps whatever FileHold starts with. For
            // --folder-in-use, the watcher sharing is set before "=SHARING" is read, so a sharing
            // given on the command line replaces it.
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
            // name differs from argument only when '=' is present, so "--in-use=" hands
            // ParseSharing an empty text.
            if (name != argument && !platform::ParseSharing(argument.substr(name.size() + 1), &held.hold.sharing)) {
                fail("option " + argument +
                     ": the sharing is none, or a comma list of read, write and delete (such as read,delete)");
                valid = false;
            }
            // The path is taken even when the sharing was refused, so that it is not read as MODE.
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
    // Clears the report when FILE is empty, when --json, --root or --payload was repeated, or when
    // "--json -" comes with -z. Even after a usage error, the caller then sees hasReport only for
    // a FILE that can be taken.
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
    // A single positional word means a whole run: init-session, then the five phases in kWholeRun
    // order, then close-session. With PHASEs given, only those phase calls are made, in the order
    // given and repeats included, with no session calls around them.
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
    // library is non-empty only when --library was given, because an empty value was refused
    // above.
    if (options.dryRun && !options.library.empty()) {
        result.error = "--dry-run runs the hook built into teskhost; it takes no --library";
        return result;
    }
    if (reportConflicts) {
        result.error = "--json - puts the report on standard output in place of the log lines: -z has no lines to end";
        return result;
    }
    // Only a whole run passes through post-payload, so --payload is refused when PHASEs are named.
    if (options.hasPayload && !options.wholeRun) {
        result.error = "--payload needs a whole run (no PHASE)";
        return result;
    }
    return result;
}
