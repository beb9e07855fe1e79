// Outcome.cpp - the rules that judge a run: its steps, their certainty, the verdict's checks and goal, the dry run's
// prediction, and the exit status.
#include "Outcome.h"

#include "Platform.h"
#include "Prediction.h"
#include "Steps.h"
#include "WindowsErrors.h"
#include "WindowsPaths.h"
#include "dryrun/Causes.h"
#include "dryrun/DryRun.h"

namespace {

using json = nlohmann::ordered_json;

// Certain where the platform knew all of the answer without making the call.
bool IsCertain(const platform::FileAnswer& answer) { return answer.unknown.empty(); }

// A removal that failed because it found nothing to remove: the plug-in's
// delete that found no file (a path too long to take is no such finding),
// or the old extension's delete that found no folder. The shell answers 2
// for a missing folder, and DE_INVALIDFILES (0x402 on Windows XP) where the
// folder above it is missing too.
bool FoundNothingToRemove(const std::string& step, int32_t code, const std::u16string& path) {
    if (step == kStepNames[4]) {
        return code == platform::kErrorFileNotFound ||
               (code == platform::kErrorPathNotFound && !platform::ExceedsMaxPath(path));
    }
    if (step != kStepNames[5]) return false;
    if (code == platform::kErrorFileNotFound || code == platform::kErrorPathNotFound) return true;
    constexpr int32_t kShellInvalidFiles = 0x7C;
    constexpr int32_t kShellInvalidFilesOnXp = 0x402;
    if ((code != kShellInvalidFiles && code != kShellInvalidFilesOnXp) || platform::IsPrefixedPath(path)) return false;
    const std::size_t slash = path.find_last_of(u"\\/");
    int32_t error = 0;
    return slash != std::u16string::npos &&
           platform::AttributesAsTheyStand(path.substr(0, slash), &error) == platform::kInvalidFileAttributes &&
           (error == platform::kErrorFileNotFound || error == platform::kErrorPathNotFound);
}

}  // namespace

const char kPluginEqualsProductCopy[] = "pluginEqualsProductCopy";
const char kPluginAbsent[] = "pluginAbsent";
const char kOldExtensionAbsent[] = "oldExtensionAbsent";

const char* CertaintyOf(const platform::FileAnswer& answer) { return IsCertain(answer) ? "will" : "might"; }

bool PredictStep(const std::string& line, StepPrediction* prediction) {
    const std::string cause = dryrun::CauseOf(line);
    const std::string doubt = dryrun::DoubtOf(line);
    if (!cause.empty()) {
        const dryrun::Prediction* last = dryrun::LastPrediction();
        prediction->fails = true;
        prediction->certain = last == nullptr || IsCertain(last->answer);
        prediction->cause = cause;
    } else if (!doubt.empty()) {
        prediction->fails = false;
        prediction->certain = false;
        prediction->cause = doubt;
    } else {
        return false;
    }
    prediction->step = prediction->cause.substr(0, prediction->cause.find(':'));
    return true;
}

const char* StepOutcome(const std::string& step, bool succeeded, int32_t code, const std::u16string& path) {
    if (succeeded) return "succeeded";
    return FoundNothingToRemove(step, code, path) ? "nothingToRemove" : "failed";
}

CheckJudgement JudgeCheck(const CheckFinding& finding) {
    CheckJudgement judgement;
    const std::string& found = finding.found;
    if (found == "unreadable") {
        judgement.result = "unknown";
    } else if (finding.check == kPluginEqualsProductCopy) {
        judgement.result = found == "equal" ? "holds" : "fails";
    } else {
        judgement.result =
            found == "absent" || found == "deletePending" ? "holds" : "fails";  // gone once its holder closes it
    }
    // Where the sequence never reached the step, what it would have removed
    // does not count; where that cannot be told, a folder still there is not
    // known to be wrong.
    judgement.counts = finding.stepReached || !finding.reachedTold;
    if (!finding.reachedTold && judgement.result == "fails") judgement.result = "unknown";
    return judgement;
}

bool NeedsReason(const CheckFinding& finding, const CheckJudgement& judgement) {
    return judgement.counts && (judgement.result != "holds" || finding.doubtful);
}

const char* GoalOf(bool intended, bool hookMissed, const std::vector<CheckFinding>& findings,
                   const std::vector<CheckJudgement>& judgements) {
    if (!intended) return "nothingToDo";
    if (hookMissed) return "notReached";
    // A check that fails for certain fails the goal; one that fails without
    // certainty, or that could not be read or known, leaves it in doubt.
    bool failsForCertain = false;
    bool inDoubt = false;
    for (std::size_t i = 0; i < findings.size(); ++i) {
        if (!judgements[i].counts) continue;
        failsForCertain = failsForCertain || (judgements[i].result == "fails" && !findings[i].doubtful);
        inDoubt = inDoubt || NeedsReason(findings[i], judgements[i]);
    }
    return failsForCertain ? "notReached" : inDoubt ? "mightNotBeReached" : "reached";
}

const char* VerdictCertainty(const std::vector<CheckFinding>& findings, const std::vector<CheckJudgement>& judgements) {
    for (std::size_t i = 0; i < findings.size(); ++i) {
        if (judgements[i].counts && findings[i].doubtful) return "might";
    }
    return "will";
}

void PredictionTally::Step(const StepPrediction& prediction) {
    if (prediction.fails && prediction.certain) {
        ++wouldFail_;
    } else {
        ++mightFail_;
    }
}

void PredictionTally::CallResult(int32_t result) {
    if (result != 0) ++wouldFail_;
}

void PredictionTally::Change() { ++changes_; }

PredictedOutcome PredictionTally::Prediction() const {
    if (wouldFail_ > 0) return PredictedOutcome::kStepWouldFail;
    if (mightFail_ > 0) return PredictedOutcome::kStepMightFail;
    return changes_ > 0 ? PredictedOutcome::kChangesWouldSucceed : PredictedOutcome::kNothingWouldChange;
}

const char* OutcomeName(PredictedOutcome outcome) {
    switch (outcome) {
        case PredictedOutcome::kStepWouldFail:
            return "stepWouldFail";
        case PredictedOutcome::kStepMightFail:
            return "stepMightFail";
        case PredictedOutcome::kChangesWouldSucceed:
            return "changesWouldSucceed";
        case PredictedOutcome::kNothingWouldChange:
            break;
    }
    return "nothingWouldChange";
}

int ExitStatusOfResult(int32_t result) { return result >= 1 && result <= 255 ? result : 255; }

int DetailedExitStatusOf(const json& verdict, const json& calls) {
    for (const json& call : calls) {
        if (!call["result"].is_null() && call["result"] != 0) return kExitWouldFail;
    }
    const std::string goal = verdict["goal"].get<std::string>();
    if (goal == "nothingToDo") return kExitNothingWouldChange;
    if (goal == "notReached") return kExitWouldFail;
    if (goal == "mightNotBeReached") return kExitMightFail;
    // Changes not known (a real run's file calls not recorded) count as changes.
    return verdict["changes"] == false ? kExitNothingWouldChange : kExitChangesWouldSucceed;
}

int ExitStatusOfRun(const RunEnd& end) {
    if (end.linesLost || end.payloadFailed) return kExitCannotRun;
    if (end.detailed) return end.detailedExitStatus;
    return end.firstNonzeroResult != 0 ? ExitStatusOfResult(end.firstNonzeroResult) : 0;
}

int ExitStatusWithoutReport(int exitStatus) { return exitStatus == kExitUsage ? kExitUsage : kExitCannotRun; }
