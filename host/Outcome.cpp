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

// Certain where the platform knew all of the answer without making the call.
bool IsCertain(const platform::FileAnswer& answer) { return answer.unknown.empty(); }

// A removal that failed because it found nothing to remove: the plug-in's
// delete that found no file (a path too long to take is no such finding),
// or the old extension's delete that found no folder. The shell answers 2
// for a missing folder, and DE_INVALIDFILES (0x402 on Windows XP) where the
// folder above it is missing too.
bool FoundNothingToRemove(Step step, int32_t code, const std::u16string& path) {
    if (step == Step::kUninstallFirefoxPlugin) {
        return code == platform::kErrorFileNotFound ||
               (code == platform::kErrorPathNotFound && !platform::ExceedsMaxPath(path));
    }
    if (step != Step::kUninstallFirefoxExtn) return false;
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

Certainty CertaintyOf(const platform::FileAnswer& answer) {
    return IsCertain(answer) ? Certainty::kWill : Certainty::kMight;
}

bool PredictStep(const std::string& line, StepPrediction* prediction) {
    // Read for every line: an entry line ends what is predicted of the step before.
    const std::string cause = dryrun::CauseOf(line);
    const std::string doubt = dryrun::DoubtOf(line);
    const std::optional<Step> step = StepClosedBy(line);
    if (!step) return false;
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
    prediction->step = *step;
    return true;
}

StepOutcome OutcomeOfStep(Step step, bool succeeded, int32_t code, const std::u16string& path) {
    if (succeeded) return StepOutcome::kSucceeded;
    return FoundNothingToRemove(step, code, path) ? StepOutcome::kNothingToRemove : StepOutcome::kFailed;
}

CheckJudgement JudgeCheck(const CheckFinding& finding) {
    CheckJudgement judgement;
    const Found found = finding.found;
    if (found == Found::kUnreadable) {
        judgement.result = CheckResult::kUnknown;
    } else if (finding.check == CheckKind::kPluginEqualsProductCopy) {
        judgement.result = found == Found::kEqual ? CheckResult::kHolds : CheckResult::kFails;
    } else {
        // A pending name is gone once its holder closes it.
        judgement.result =
            found == Found::kAbsent || found == Found::kDeletePending ? CheckResult::kHolds : CheckResult::kFails;
    }
    // Where the sequence never reached the step, what it would have removed
    // does not count; where that cannot be told, a folder still there is not
    // known to be wrong.
    judgement.counts = finding.stepReached || !finding.reachedTold;
    if (!finding.reachedTold && judgement.result == CheckResult::kFails) judgement.result = CheckResult::kUnknown;
    return judgement;
}

bool NeedsReason(const CheckFinding& finding, const CheckJudgement& judgement) {
    return judgement.counts && (judgement.result != CheckResult::kHolds || finding.doubtful);
}

ReasonCode ReasonCodeOf(const CheckFinding& finding, const CheckJudgement& judgement) {
    if (finding.doubtful) return ReasonCode::kCheckInDoubt;
    return judgement.result == CheckResult::kFails ? ReasonCode::kCheckFails : ReasonCode::kCheckUnknown;
}

Goal GoalOf(bool intended, bool hookMissed, const std::vector<CheckFinding>& findings,
            const std::vector<CheckJudgement>& judgements) {
    if (!intended) return Goal::kNothingToDo;
    if (hookMissed) return Goal::kNotReached;
    // A check that fails for certain fails the goal; one that fails without
    // certainty, or that could not be read or known, leaves it in doubt.
    bool failsForCertain = false;
    bool inDoubt = false;
    for (std::size_t i = 0; i < findings.size(); ++i) {
        if (!judgements[i].counts) continue;
        failsForCertain = failsForCertain || (judgements[i].result == CheckResult::kFails && !findings[i].doubtful);
        inDoubt = inDoubt || NeedsReason(findings[i], judgements[i]);
    }
    return failsForCertain ? Goal::kNotReached : inDoubt ? Goal::kMightNotBeReached : Goal::kReached;
}

Certainty VerdictCertainty(const std::vector<CheckFinding>& findings, const std::vector<CheckJudgement>& judgements) {
    for (std::size_t i = 0; i < findings.size(); ++i) {
        if (judgements[i].counts && findings[i].doubtful) return Certainty::kMight;
    }
    return Certainty::kWill;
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

int ExitStatusOfResult(int32_t result) { return result >= 1 && result <= 255 ? result : 255; }

int DetailedExitStatusOf(const Verdict& verdict, const std::vector<CallRecord>& calls) {
    for (const CallRecord& call : calls) {
        if (call.result && *call.result != 0) return kExitWouldFail;
    }
    switch (verdict.goal) {
        case Goal::kNothingToDo:
            return kExitNothingWouldChange;
        case Goal::kNotReached:
            return kExitWouldFail;
        case Goal::kMightNotBeReached:
            return kExitMightFail;
        case Goal::kReached:
            break;
    }
    // Changes not known (a real run's file calls not recorded) count as changes.
    return verdict.changes == false ? kExitNothingWouldChange : kExitChangesWouldSucceed;
}

std::optional<ErrorCode> ErrorOfRun(const RunEnd& end) {
    if (end.linesLost) return ErrorCode::kLinesNotWritten;
    if (end.payloadFailed) return ErrorCode::kPayloadStoppedHalfWay;
    return std::nullopt;
}

int ExitStatusOfRun(const RunEnd& end) {
    if (const std::optional<ErrorCode> error = ErrorOfRun(end)) return ExitStatusOf(*error);
    if (end.detailed) return end.detailedExitStatus;
    return end.firstNonzeroResult != 0 ? ExitStatusOfResult(end.firstNonzeroResult) : 0;
}

int ExitStatusWithoutReport(int exitStatus) { return exitStatus == kExitUsage ? kExitUsage : kExitCannotRun; }
