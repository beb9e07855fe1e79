// Report.h - teskhost's run as it goes: its calls, lines, file calls and steps, then its verdict and outcome.
//
// The run fills its types (RunModel.h) as it goes; each phase call's steps
// are read once it returns (Steps.h), the verdict once the calls have run
// (Verdict.h), from which --detailed-exitcode takes its exit status; how each
// is judged, and the dry run's prediction, Outcome.h decides. The report is
// written from them once, at the end (ReportJson.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "HostOptions.h"
#include "Outcome.h"
#include "Prediction.h"
#include "RunModel.h"
#include "qlffhook.h"

class RunReport {
public:
    // Begins the report of this run, started now with `commandLine` (the
    // program's name first): its id, its start, its inputs.
    RunReport(const HostOptions& options, const std::vector<std::string>& commandLine);

    // The command line is a usage error: its inputs are not known.
    void SetInputsUnread();

    // The hook's library: its path (empty: built into teskhost) and its
    // version as it carries it ("" when it carries none), and where that was read.
    void SetHook(const std::string& library, const std::string& version, VersionFrom versionFrom);
    // The machine the hook sees (HostSystem.h: DescribeMachine).
    void SetMachine(const MachineDescription& machine);
    // How the file calls are recorded; or not at all (kNone), and why.
    void SetFileCallRecording(FileCallRecording how, const std::string& whyNot = std::string());

    void BeginCall(const HostCall& call);
    // One log line of the call begun last, as the hook sent it (null: a
    // null pointer), with what a dry run predicts of the step it closes.
    void AddLine(const char* line, const StepPrediction* prediction);
    // The call's result and the file calls it made: a dry run's with their
    // predicted answers, a real run's as recorded.
    void EndCall(int32_t result, std::vector<FileCall> fileCalls);
    // The steps of the phase call ended last (Steps.h), from its lines and
    // file calls; a real run's failed calls are first asked about as the
    // platform's predictions find them now (AnswerAfterTheCall).
    void SetSteps();

    // The installer's change of the product's files after pre-payload.
    void SetPayload(PayloadChange payload);

    // The running programs that the run's predictions could not look into
    // (Prediction.h): whether they hold a file the run touches is not known.
    void SetProgramsNotLookedInto(std::vector<platform::ProgramNotLookedInto> programs);

    // Judges the end state that the run leaves, once its calls have run
    // (Verdict.h), with the property map they were given, and returns the
    // exit status that --detailed-exitcode gives for it.
    int SetVerdict(const HostOptions& options, const PropertyEntry* propertyMap);
    // The verdict in one line, for standard error, with the status that the
    // run exits with and, where it is not the verdict's, why.
    std::string VerdictLine(int exitStatus, const std::string& whyOther) const;

    // Ends the run, now: the exit status and, when teskhost could not run or
    // was used wrongly, why.
    void SetOutcome(int exitStatus, const std::optional<RunError>& error);

    const Run& Ran() const { return run_; }

private:
    // Whether the run's file calls are all that the hook made: a dry run's
    // predictions, or a real run's calls recorded.
    bool FileCallsKnown() const;

    Run run_;
    // Without a log callback no line closes a step, and no outcome is predicted.
    bool stepsLogged_;
    PredictionTally tally_;
    std::optional<int> detailedExitStatus_;  // none: the run did not run its calls
    std::chrono::steady_clock::time_point started_;
};
