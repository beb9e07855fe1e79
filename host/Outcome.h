// Outcome.h - how a run's outcome is decided, dry or real: each step's outcome and certainty, the verdict's checks
// and goal, the dry run's prediction, and teskhost's exit status.
//
// Every rule that turns what a run found into a judgement is here, once; the
// files around it gather the facts: a dry run's lines and the platform's
// answers (teskhost.cpp), the steps of a phase call (Steps.cpp), the files
// that a run leaves (Verdict.cpp). What a prediction could not know without
// making the call is the platform's to say (FileAnswer::unknown).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "FileAnswer.h"

// teskhost's exit statuses, as its usage text (kHostUsage) states them.
// Without --detailed-exitcode: 0, or the first nonzero phase result
// (ExitStatusOfResult), or one of the first two. With --detailed-exitcode,
// dry or real: one of these all (DetailedExitStatusOf).
constexpr int kExitCannotRun = 1;  // the library, the payload, the lines or the report
constexpr int kExitUsage = 2;
constexpr int kExitNothingWouldChange = 0;
constexpr int kExitChangesWouldSucceed = 10;
constexpr int kExitMightFail = 11;
constexpr int kExitWouldFail = 12;

// ---- Certainty

// A predicted answer's certainty: "will", or "might" where the platform could
// not know all of it without making the call.
const char* CertaintyOf(const platform::FileAnswer& answer);

// ---- Steps

// What a dry run predicts of the step that a log line closes.
struct StepPrediction {
    std::string step;     // the step's name, e.g. "UninstallFirefoxPlugin"
    bool fails = false;   // predicted to fail; otherwise predicted to succeed with a doubt
    bool certain = true;  // "will"; false: "might" (not knowable without doing it)
    std::string cause;    // why it fails, or what could not be known
};

// What a dry run predicts of the step that `line` closes: why it would fail
// (certain unless the call that decided it could not be known), or what
// could not be known of a step predicted to succeed. False for every other
// line. Each line is read once, in order: a step's entry line ends what is
// predicted of the step before.
bool PredictStep(const std::string& line, StepPrediction* prediction);

// A step's outcome: "succeeded" where its closing line says so; a removal
// (the plug-in's delete, the old extension's folder delete) whose deciding
// call found nothing to remove (its code `code`, on `path`; 0 where no call
// decided it): "nothingToRemove"; else "failed".
const char* StepOutcome(const std::string& step, bool succeeded, int32_t code, const std::u16string& path);

// ---- The verdict

// The checks of the verdict, as the report names them.
extern const char kPluginEqualsProductCopy[];
extern const char kPluginAbsent[];
extern const char kOldExtensionAbsent[];

// What a check found at its path ("absent", "deletePending", "present",
// "equal", "different", "folder", "noProductCopy", "unreadable"), and what
// decides whether it counts.
struct CheckFinding {
    std::string check;
    std::string found;
    bool doubtful = false;    // a dry run's call on the path could not be known without making it
    bool stepReached = true;  // the step that bears on the check ran (the old extension's may not)
    bool reachedTold = true;  // whether it ran can be told: the run's lines or its file calls are known
};

// The check judged: whether it counts, and its result ("holds", "fails",
// "unknown"). The plug-in's absence holds where it is absent or its
// deletion is pending; its equality where it is equal; what could not be
// read is unknown; anything else fails. The old extension's check counts
// only where its step ran, or where that cannot be told; then a folder
// still there is not known to be wrong.
struct CheckJudgement {
    bool counts = true;
    std::string result;
};
CheckJudgement JudgeCheck(const CheckFinding& finding);

// Whether a counted check's reason goes into the verdict: it does not hold, or it is in doubt.
bool NeedsReason(const CheckFinding& finding, const CheckJudgement& judgement);

// The verdict's goal: "nothingToDo" where nothing is intended (no supported
// Firefox, or no sequence of the plug-in ran); "notReached" where the hook
// missed a supported Firefox (`hookMissed`: it could not find it or read its
// version, and so left its plug-in as it was); else, of the checks that
// count, "notReached" where one fails for certain, "mightNotBeReached"
// where one fails without certainty or is in doubt, "reached" otherwise.
const char* GoalOf(bool intended, bool hookMissed, const std::vector<CheckFinding>& findings,
                   const std::vector<CheckJudgement>& judgements);

// A dry run's verdict is "might" where a counted check is in doubt, else "will".
const char* VerdictCertainty(const std::vector<CheckFinding>& findings, const std::vector<CheckJudgement>& judgements);

// ---- The dry run's prediction

// A dry run's outcome, worst first, as the report names it (OutcomeName).
enum class PredictedOutcome { kStepWouldFail, kStepMightFail, kChangesWouldSucceed, kNothingWouldChange };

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

// "stepWouldFail", "stepMightFail", "changesWouldSucceed", "nothingWouldChange".
const char* OutcomeName(PredictedOutcome outcome);

// ---- Exit statuses

// An exit status keeps 8 bits: a phase result that they cannot carry, or
// that would read as success, is 255.
int ExitStatusOfResult(int32_t result);

// What --detailed-exitcode gives for a run that ran its calls (the report's
// verdict and calls[]): 12 where a call returned nonzero; otherwise, from
// the goal, 0 (nothing to do, or reached and nothing changed), 10 (reached,
// with changes, or changes not known), 11 (might not be reached) or 12 (not
// reached).
int DetailedExitStatusOf(const nlohmann::ordered_json& verdict, const nlohmann::ordered_json& calls);

// How a run that ran its calls ended, as its exit status is decided from it.
struct RunEnd {
    int32_t firstNonzeroResult = 0;  // of the calls, in their order; 0 where every one returned 0
    bool linesLost = false;          // log lines that never reached standard output (a full disk, a closed pipe)
    bool payloadFailed = false;      // the installer's change of the product's files stopped half-way
    bool detailed = false;           // --detailed-exitcode
    int detailedExitStatus = kExitCannotRun;
};

// The exit status of such a run: 1 where its lines were lost or its payload
// failed, which is a failure of the run, not a success; else the detailed
// one where --detailed-exitcode asks for it; else that of the first nonzero
// result, or 0.
int ExitStatusOfRun(const RunEnd& end);

// The exit status where the report could not be written at the end: 1, but
// a usage error stays 2.
int ExitStatusWithoutReport(int exitStatus);
