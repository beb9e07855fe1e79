// HostOptions.h - the command line of teskhost, parsed into what to run.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "FileHolds.h"
#include "Prediction.h"

// One call that teskhost makes into the hook, in the order of the run.
struct HostCall {
    enum class Kind { InitSession, Phase, CloseSession };
    Kind kind = Kind::Phase;
    int32_t entryMode = 0;  // for Kind::Phase
    std::string label;      // as the host prints it, e.g. "pre-payload"
};

// A file or folder that a running program holds for the whole run
// (--loaded, --in-use, --mapped, --folder-in-use).
struct HeldFile {
    platform::FileHold hold;
    std::string path;  // a Windows path, UTF-8
};

// The option that gives a hold of this kind: "--loaded", "--in-use",
// "--mapped" or "--folder-in-use".
const char* HoldOption(platform::FileHold::Kind kind);

struct HostOptions {
    bool help = false;
    std::string library;                                          // empty: the library beside the program
    std::vector<std::pair<std::string, std::string>> properties;  // in the order given
    bool noProperties = false;
    bool noCallback = false;
    bool nullTerminated = false;  // -z: each log line ended by NUL, not by a line break
    bool dryRun = false;          // --dry-run: predict the lines and their causes, change nothing
    // --json FILE: the run's report, one JSON document. Only where the
    // command line names one FILE that can be taken: --json, --root and
    // --payload each given once, FILE not empty, and "-" not with -z.
    bool hasReport = false;
    std::string report;             // "-": standard output, in place of the log lines
    bool detailedExitCode = false;  // --detailed-exitcode: the run's verdict in its exit status
    bool hasRoot = false;
    std::string root;
    bool hasPayload = false;
    std::string payload;
    std::vector<HeldFile> holds;  // in the order given
    // --look-time: how long a prediction may look into the running programs
    // (Windows: for views of files mapped as data, and libraries loaded).
    uint32_t lookTimeMs = platform::kDefaultLookingTimeMs;
    int32_t installMode = 0;
    std::string modeLabel;
    bool wholeRun = false;  // no PHASE given: the whole mode, as an installer runs it
    std::vector<HostCall> calls;
};

struct HostParseResult {
    // As far as the command line could be read: after a usage error the
    // words that follow are still read for their options (--json, --root,
    // --payload among them), but MODE and PHASEs are not.
    HostOptions options;
    std::string error;  // empty when the command line is valid; else the first usage error
};

// `arguments` are the program's arguments without its name, as UTF-8.
HostParseResult ParseHostArguments(const std::vector<std::string>& arguments);

// Reads a whole decimal 32-bit integer with an optional sign, or the unsigned
// form of one (4294967295 is -1); false for anything else, out-of-range
// values included.
bool ParseInt32(const std::string& text, int32_t* value);

// What teskhost says of its use, its options and its exit statuses (Outcome.h).
extern const char* const kHostUsage;

// The file name that --json takes for standard output.
constexpr char kReportToStandardOutput[] = "-";
