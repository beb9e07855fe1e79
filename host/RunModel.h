// RunModel.h - a run of teskhost as plain types: its calls with their lines, file calls and steps, the verdict and the
// outcome.
//
// The run fills them as it goes (Report.h); the steps (Steps.h), the verdict
// (Verdict.h) and the exit status (Outcome.h) are computed from them, and the
// report is written from them in one place (ReportJson.h), which alone gives
// their values the names that the report's schema holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "FileAnswer.h"
#include "FileCallRecord.h"
#include "FileHold.h"
#include "HostOptions.h"
#include "Prediction.h"
#include "ReportCodes.h"

// ---------------------------------------------------------------- steps

// The hook's steps that close with a log line, in the order a sequence runs them.
enum class Step : uint8_t {
    kGetPluginDir,  // GetQL_FFPluginDIR
    kSearchForFirefoxPath,
    kVerifyFirefoxVersion,
    kInstallFirefoxPlugin,
    kUninstallFirefoxPlugin,
    kUninstallFirefoxExtn,
};

// A removal that found nothing to remove is neither a success nor a failure.
enum class StepOutcome : uint8_t { kSucceeded, kFailed, kNothingToRemove };

// A dry run's answer: known, or not knowable without making the call.
enum class Certainty : uint8_t { kWill, kMight };

// The registry call that decided a registry step.
enum class RegistryCall : uint8_t { kOpenKey, kQueryValue };

// One step of a phase call, read from its lines and the file calls it made.
struct StepRecord {
    Step step = Step::kGetPluginDir;
    StepOutcome outcome = StepOutcome::kSucceeded;
    std::size_t line = 0;  // the index in the call's lines of the line that closes it
    // The Windows call that decided it: a registry call, or a file call (its
    // index in the call's fileCalls); neither where none did.
    std::optional<RegistryCall> registryCall;
    std::optional<std::size_t> fileCall;
    std::optional<int32_t> code;             // that call's code; none where no call decided it
    std::optional<std::string> cause;        // why it failed or found nothing to remove, in words
    Certainty certainty = Certainty::kWill;  // a dry run's: as certain as its deciding call
    std::vector<platform::Holder> holders;   // those of its deciding call's own record
};

// What a dry run predicts of the step that a log line closes: that it
// fails, or that it succeeds with what could not be known.
struct StepPrediction {
    Step step = Step::kGetPluginDir;
    bool fails = false;
    bool certain = true;  // false: "might", not knowable without making the call
    std::string cause;    // why it fails, or what could not be known
};

// ---------------------------------------------------------------- calls

// One log line, as the hook sent it.
struct LogLine {
    bool null = false;                         // the hook passed a null pointer
    std::string bytes;                         // in the machine's ANSI code page
    std::optional<StepPrediction> prediction;  // a dry run's, on a line that closes a step
};

// One file call that the hook made, or (a dry run) would make.
struct FileCall {
    platform::FileCallRecord record;
    // Windows' answer with why: a dry run's prediction; for a real run what
    // the predictions find right after the call (Steps.h: AnswerAfterTheCall),
    // once the call's steps are read; none where none is known.
    std::optional<platform::FileAnswer> answer;
};

// One call into the hook.
struct CallRecord {
    HostCall call;                  // its kind, and for a phase its name and entry mode
    std::optional<int32_t> result;  // none until it returns
    std::vector<LogLine> lines;
    std::vector<FileCall> fileCalls;
    std::vector<StepRecord> steps;
};

// ---------------------------------------------------------------- the verdict

// What the sequences that ran intend for the plug-in, the last of them deciding.
enum class Intent : uint8_t { kNone, kPluginInstalled, kPluginRemoved };

enum class Goal : uint8_t { kReached, kNotReached, kMightNotBeReached, kNothingToDo };

enum class CheckKind : uint8_t { kPluginEqualsProductCopy, kPluginAbsent, kOldExtensionAbsent };

// What a check found at its path; an absence check calls a folder kPresent too.
enum class Found : uint8_t {
    kEqual,
    kDifferent,
    kAbsent,
    kDeletePending,
    kPresent,
    kFolder,
    kNoProductCopy,
    kUnreadable
};

enum class CheckResult : uint8_t { kHolds, kFails, kUnknown };

// What a check found, and what decides whether it counts.
struct CheckFinding {
    CheckKind check = CheckKind::kPluginAbsent;
    Found found = Found::kAbsent;
    bool doubtful = false;    // a dry run's call on the path could not be known without making it
    bool stepReached = true;  // the step that bears on the check ran (the old extension's may not)
    bool reachedTold = true;  // whether it ran can be told: the run's lines or its file calls are known
};

// The check judged (Outcome.h: JudgeCheck).
struct CheckJudgement {
    bool counts = true;
    CheckResult result = CheckResult::kHolds;
};

struct VerdictCheck {
    CheckFinding finding;
    CheckJudgement judgement;
    std::u16string path;
    std::optional<int32_t> code;                // where it could not be read
    std::optional<std::u16string> productCopy;  // kPluginEqualsProductCopy, where the hook takes one
    // What holds what was found so: the holders that keep a pending name, or
    // keep a file from being read; empty where no hold does.
    std::vector<platform::Holder> holders;
};

// Why the goal is not reached, or might not be.
struct Reason {
    ReasonCode code = ReasonCode::kCheckFails;
    std::optional<CheckKind> check;
    std::optional<std::size_t> call;  // the step that bears on it: an index into the run's calls
    std::optional<std::size_t> step;  // and into that call's steps
    std::string what;                 // in words
    std::vector<platform::Holder> holders;
};

// Firefox as the machine registers it.
struct RegisteredFirefox {
    bool found = false;
    std::optional<std::u16string> folder;
    std::optional<std::u16string> version;  // where it can be read
    bool supported = false;
};

struct Verdict {
    bool predicted = false;  // a dry run's; else measured after a real run
    Goal goal = Goal::kNothingToDo;
    Certainty certainty = Certainty::kWill;  // a dry run's
    Intent intent = Intent::kNone;
    RegisteredFirefox firefox;
    std::optional<bool> changes;  // none where a real run's file calls are not known
    std::vector<VerdictCheck> checks;
    std::vector<Reason> reasons;
};

// ---------------------------------------------------------------- the outcome

// A dry run's outcome as its steps' lines tell it, worst first.
enum class PredictedOutcome : uint8_t { kStepWouldFail, kStepMightFail, kChangesWouldSucceed, kNothingWouldChange };

struct RunError {
    ErrorCode code = ErrorCode::kCommandLine;
    std::string message;
};

struct RunOutcome {
    int exitStatus = 0;
    std::optional<RunError> error;  // why teskhost could not run, or was used wrongly
    std::optional<PredictedOutcome> prediction;
    int detailedExitStatus = 0;  // what --detailed-exitcode gives, given or not
};

// ---------------------------------------------------------------- the run

// Which run this is.
struct RunIdentity {
    std::optional<std::string> id;  // a random UUID; none where the system gives no random numbers
    unsigned long processId = 0;
    int64_t startedAtMs = 0;  // since 1970-01-01T00:00:00Z
    // From its start to its end, by a clock that never goes back: the end is
    // the start and this, so that no report ends before it starts.
    int64_t durationMs = 0;
    std::vector<std::string> commandLine;  // the program's name first
};

// Where the hook's version was read.
enum class VersionFrom : uint8_t { kVersionResource, kVersionNote, kBuiltIntoTeskhost };

struct HookIdentity {
    std::string library;  // empty: built into teskhost (a dry run)
    std::string version;  // empty: the library carries none
    VersionFrom versionFrom = VersionFrom::kBuiltIntoTeskhost;
};

// The machine the hook sees.
struct MachineDescription {
    bool emulation = true;            // else Windows
    std::optional<std::string> root;  // the emulation's machine folder, where one is named
    int32_t ansiCodePage = 1252;      // the code page of the hook's log lines
    std::optional<std::string> wine;  // Windows under Wine: Wine's version
};

// How a run's file calls are recorded.
enum class FileCallRecording : uint8_t { kNone, kPredicted, kImportTable, kEmulationJournal };

// The installer's change of the product's files after pre-payload.
struct PayloadChange {
    bool removing = false;  // taken away (uninstall); else laid down
    std::string from;
    std::string into;  // INSTALLDIR as a Windows path
    long files = 0;
    bool completed = false;
    std::vector<std::string> said;         // what teskhost said of it on standard error
    std::vector<std::u16string> laidDown;  // the Windows paths of the files laid down, in order
};

struct Run {
    RunIdentity identity;
    HookIdentity hook;
    MachineDescription machine;
    HostOptions inputs;
    bool inputsRead = true;  // false: the command line is a usage error, and means nothing certain
    FileCallRecording fileCallsRecorded = FileCallRecording::kNone;
    std::string whyNotRecorded;
    std::vector<CallRecord> calls;
    std::optional<PayloadChange> payload;
    std::optional<Verdict> verdict;  // none where the run did not run its calls
    std::vector<platform::ProgramNotLookedInto> programsNotLookedInto;
    RunOutcome outcome;
};
