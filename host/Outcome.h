// Outcome.h - how a run's outcome is decided, dry or real: each step's outcome and certainty, the verdict's checks
// and goal, the dry run's prediction, and teskhost's exit status.
//
// Every rule that turns what a run found into a judgement is here, once,
// over the run's types (RunModel.h); the files around it gather the facts: a
// dry run's lines and the platform's answers (teskhost.cpp), the steps of a
// phase call (Steps.cpp), the files that a run leaves (Verdict.cpp). What a
// prediction could not know without making the call is the platform's to say
// (FileAnswer::unknown).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "FileAnswer.h"
#include "RunModel.h"

// teskhost's exit statuses, as its usage text (kHostUsage) states them.
// Without --detailed-exitcode: 0, or the first nonzero phase result
// (ExitStatusOfResult), or one of the first two. With --detailed-exitcode,
// dry or real: one of these all (DetailedExitStatusOf). Which error gives 1
// and which 2 the error's code says (ReportCodes.h: ExitStatusOf).
constexpr int kExitCannotRun = 1;  // the library, the payload, the lines or the report
constexpr int kExitUsage = 2;
constexpr int kExitNothingWouldChange = 0;
constexpr int kExitChangesWouldSucceed = 10;
constexpr int kExitMightFail = 11;
constexpr int kExitWouldFail = 12;

// ---- Certainty

// A predicted answer's certainty: kMight where the platform could not know
// all of it without making the call.
Certainty CertaintyOf(const platform::FileAnswer& answer);

// ---- Steps

// What a dry run predicts of the step that `line` closes: why it would fail
// (certain unless the call that decided it could not be known), or what
// could not be known of a step predicted to succeed. False for every other
// line. Each line is read once, in order: a step's entry line ends what is
// predicted of the step before.
bool PredictStep(const std::string& line, StepPrediction* prediction);

// A step's outcome: kSucceeded where its closing line says so; a removal
// (the plug-in's delete, the old extension's folder delete) whose deciding
// call found nothing to remove (its code `code`, on `path`; 0 where no call
// decided it): kNothingToRemove; else kFailed.
StepOutcome OutcomeOfStep(Step step, bool succeeded, int32_t code, const std::u16string& path);

// ---- The verdict

// The check judged: whether it counts, and its result. The plug-in's
// absence holds where it is absent or its deletion is pending; its equality
// where it is equal; what could not be read is unknown; anything else fails.
// The old extension's check counts only where its step ran, or where that
// cannot be told; then a folder still there is not known to be wrong.
CheckJudgement JudgeCheck(const CheckFinding& finding);

// Whether a counted check's reason goes into the verdict: it does not hold, or it is in doubt.
bool NeedsReason(const CheckFinding& finding, const CheckJudgement& judgement);

// The code of such a reason: in doubt (a dry run's call that could not be
// known), unknown (it could not be read, or whether it counts cannot be
// told), or failing.
ReasonCode ReasonCodeOf(const CheckFinding& finding, const CheckJudgement& judgement);

// The verdict's goal: kNothingToDo where nothing is intended (no supported
// Firefox, or no sequence of the plug-in ran); kNotReached where the hook
// missed a supported Firefox (`hookMissed`: it could not find it or read its
// version, and so left its plug-in as it was); else, of the checks that
// count, kNotReached where one fails for certain, kMightNotBeReached where
// one fails without certainty or is in doubt, kReached otherwise.
Goal GoalOf(bool intended, bool hookMissed, const std::vector<CheckFinding>& findings,
            const std::vector<CheckJudgement>& judgements);

// A dry run's verdict is kMight where a counted check is in doubt, else kWill.
Certainty VerdictCertainty(const std::vector<CheckFinding>& findings, const std::vector<CheckJudgement>& judgements);

// ---- The dry run's prediction

// What a dry run's outcome is read from, counted as the run goes.
class PredictionTally {
public:
    // A step that a line closes, as PredictStep predicts it.
    void Step(const StepPrediction& prediction);
    // A call's result: a phase that returns nonzero counts as a step that would fail.
    void CallResult(int32_t result);
    // A file call, or the installer's change of the product's files, that changes the machine.
    void Change();

    bool Changed() const { return changes_ > 0; }
    PredictedOutcome Prediction() const;

private:
    int wouldFail_ = 0;
    int mightFail_ = 0;
    int changes_ = 0;
};

// ---- Exit statuses

// An exit status keeps 8 bits: a phase result that they cannot carry, or
// that would read as success, is 255.
int ExitStatusOfResult(int32_t result);

// What --detailed-exitcode gives for a run that ran its calls: 12 where a
// call returned nonzero; otherwise, from the verdict's goal, 0 (nothing to
// do, or reached and nothing changed), 10 (reached, with changes, or changes
// not known), 11 (might not be reached) or 12 (not reached).
int DetailedExitStatusOf(const Verdict& verdict, const std::vector<CallRecord>& calls);

// How a run that ran its calls ended, as its exit status is decided from it.
struct RunEnd {
    int32_t firstNonzeroResult = 0;  // of the calls, in their order; 0 where every one returned 0
    bool linesLost = false;          // log lines that never reached standard output (a full disk, a closed pipe)
    bool payloadFailed = false;      // the installer's change of the product's files stopped half-way
    bool detailed = false;           // --detailed-exitcode
    int detailedExitStatus = kExitCannotRun;
};

// Why such a run is a failure of its own, whatever its calls did: its lines
// were lost (the first), or its payload failed; none where neither.
std::optional<ErrorCode> ErrorOfRun(const RunEnd& end);

// The exit status of such a run: that of its error (1), which is a failure
// of the run, not a success; else the detailed one where --detailed-exitcode
// asks for it; else that of the first nonzero result, or 0.
int ExitStatusOfRun(const RunEnd& end);

// The exit status where the report could not be written at the end: 1, but
// a usage error stays 2.
int ExitStatusWithoutReport(int exitStatus);
