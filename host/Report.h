// Report.h - teskhost's report of a run, dry or real: one JSON document (format "teskhost-report", version 1).
//
// The schema, host/teskhost-report.schema.json, says what each member is;
// it ships in the release beside teskhost.exe. The report is built as the
// run goes and written once, at its end. A dry run keeps it whether or not
// it is written: its outcome (Prediction) is the exit status that
// --detailed-exitcode gives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "HostOptions.h"
#include "Prediction.h"

// What a dry run predicts of the step that a log line closes.
struct StepPrediction {
    std::string step;     // the step's name, e.g. "UninstallFirefoxPlugin"
    bool fails = false;   // predicted to fail; otherwise predicted to succeed with a doubt
    bool certain = true;  // "will"; false: "might" (not knowable without doing it)
    std::string cause;    // why it fails, or what could not be known
};

// A dry run's outcome, worst first.
enum class PredictedOutcome { kStepWouldFail, kStepMightFail, kChangesWouldSucceed, kNothingWouldChange };

class RunReport {
public:
    explicit RunReport(const HostOptions& options);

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

    // The installer's change of the product's files after pre-payload:
    // `files` laid down or taken away, what teskhost said of it, and whether
    // it completed.
    void SetPayload(bool removing, const std::string& from, const std::string& into, long files,
                    const std::vector<std::string>& said, bool completed);

    // The running programs that the run's predictions could not look into
    // (Prediction.h): whether they hold a file the run touches is not known.
    void SetProgramsNotLookedInto(const std::vector<platform::ProgramNotLookedInto>& programs);

    // The dry run's outcome, from what the report holds so far.
    PredictedOutcome Prediction() const;

    // Ends the report: the exit status and, when teskhost could not run or
    // was used wrongly, why.
    void SetOutcome(int exitStatus, const std::string& error);

    // The document, as written: UTF-8, indented, ending in a line break.
    std::string Text() const;

private:
    nlohmann::ordered_json document_;
    bool dryRun_;
    // Without a log callback no line closes a step, and no outcome is predicted.
    bool stepsLogged_;
    int wouldFail_ = 0;  // steps, and phases that return nonzero
    int mightFail_ = 0;
    int changes_ = 0;
};

// The exit status that --detailed-exitcode gives for an outcome.
int DetailedExitStatus(PredictedOutcome outcome);

// The outcome as the report names it: "stepWouldFail", "stepMightFail",
// "changesWouldSucceed", "nothingWouldChange".
const char* OutcomeName(PredictedOutcome outcome);

// The report's format and its version, as the document names them.
constexpr char kReportFormat[] = "teskhost-report";
constexpr int kReportVersion = 1;
