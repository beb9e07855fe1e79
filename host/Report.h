// Report.h - teskhost's report of a run, dry or real: one JSON document (format "teskhost-report", version 1).
//
// The schema, host/teskhost-report.schema.json, says what each member is;
// it ships in the release beside teskhost.exe. The report is built as the
// run goes and written once, at its end. Each phase call holds its steps
// (Steps.h), and the run its verdict (Verdict.h), from which
// --detailed-exitcode takes its exit status; how each is judged, and the
// dry run's prediction, Outcome.h decides.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "FileAnswer.h"
#include "HostOptions.h"
#include "Outcome.h"
#include "Prediction.h"
#include "qlffhook.h"

class RunReport {
public:
    // Begins the report of this run, started now with `commandLine` (the
    // program's name first): its id, its start, its inputs.
    RunReport(const HostOptions& options, const std::vector<std::string>& commandLine);

    // The command line is a usage error: its inputs are not known (null).
    void SetInputsUnread();

    // The hook's library: its path (empty: built into teskhost) and its
    // version as it carries it ("" when it carries none), and where that was read.
    void SetHook(const std::string& library, const std::string& version, const std::string& versionFrom);
    // The machine the hook sees (HostSystem.h: DescribeMachine).
    void SetMachine(nlohmann::ordered_json machine);
    // How the file calls are recorded: "predicted", "import table", "emulation
    // journal"; or not at all (`how` empty), and why.
    void SetFileCallRecording(const std::string& how, const std::string& whyNot = std::string());

    void BeginCall(const HostCall& call);
    // One log line of the call begun last, as the hook sent it (null: a
    // null pointer), with what a dry run predicts of the step it closes.
    void AddLine(const char* line, const StepPrediction* prediction);
    // The call's result and the file calls it made (FileCallRecord.h's form).
    void EndCall(int32_t result, std::vector<nlohmann::ordered_json> fileCalls);
    // The steps of the phase call ended last (Steps.h), from its lines, its
    // file calls and their `answers`: a dry run's predictions; for a real
    // run, where none are given, what the predictions find after the calls.
    void SetSteps(std::vector<platform::FileAnswer> answers);

    // The installer's change of the product's files after pre-payload:
    // `files` laid down or taken away, what teskhost said of it, and whether
    // it completed.
    void SetPayload(bool removing, const std::string& from, const std::string& into, long files,
                    const std::vector<std::string>& said, bool completed);

    // The running programs that the run's predictions could not look into
    // (Prediction.h): whether they hold a file the run touches is not known.
    void SetProgramsNotLookedInto(const std::vector<platform::ProgramNotLookedInto>& programs);

    // Judges the end state that the run leaves, once its calls have run
    // (Verdict.h), with the property map they were given, and returns the
    // exit status that --detailed-exitcode gives for it.
    int SetVerdict(const HostOptions& options, const PropertyEntry* propertyMap);
    // The verdict in one line, for standard error, with the status that the
    // run exits with and, where it is not the verdict's, why.
    std::string VerdictLine(int exitStatus, const std::string& whyOther) const;

    // Ends the report, now: the exit status and, when teskhost could not run
    // or was used wrongly, why.
    void SetOutcome(int exitStatus, const std::string& error);

    // The document, as written: UTF-8, indented, ending in a line break.
    std::string Text() const;

private:
    // Whether the report's file calls are all that the hook made: a dry
    // run's predictions, or a real run's calls recorded.
    bool FileCallsKnown() const;

    nlohmann::ordered_json document_;
    bool dryRun_;
    // Without a log callback no line closes a step, and no outcome is predicted.
    bool stepsLogged_;
    PredictionTally tally_;
    int detailedExitStatus_ = -1;  // none: the run did not run its calls
};

// A time as RFC 3339 gives it, in UTC to the millisecond: "2026-01-31T23:59:59.999Z".
// `milliseconds` since 1970-01-01T00:00:00Z.
std::string Rfc3339Utc(int64_t milliseconds);

// The report's format and its version, as the document names them.
constexpr char kReportFormat[] = "teskhost-report";
constexpr int kReportVersion = 1;
