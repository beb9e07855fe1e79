// teskhost_outcome_test.cpp - the rules that judge a run (host/Outcome.h): each step's outcome, the verdict's checks
// and goal, the dry run's prediction, and the exit statuses, over facts written out here.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Outcome.h"
#include "RunModel.h"

namespace {

// ExitStatusOfRun is checked against a table of run ends, then ErrorOfRun and
// ExitStatusWithoutReport are checked over a few of the same facts. Lost lines and a payload
// stopped half-way both give kExitCannotRun, whatever the results or the detailed flag say.
TEST(TeskhostOutcome, TheExitStatusOfARunThatRanItsCalls) {
    struct Case {
        const char* what;
        RunEnd end;
        int status;
    };
    // Builds a RunEnd from its five facts. detailedStatus matters only when detailed is set: in
    // the first case it is 10, yet the expected status is 0.
    const auto end = [](int32_t first, bool linesLost, bool payloadFailed, bool detailed, int detailedStatus) {
        RunEnd made;
        made.firstNonzeroResult = first;
        made.linesLost = linesLost;
        made.payloadFailed = payloadFailed;
        made.detailed = detailed;
        made.detailedExitStatus = detailedStatus;
        return made;
    };
    // 256 does not fit in 8 bits, and -1 is a nonzero result; both are expected as 255. With
    // --detailed-exitcode the verdict's status wins even over a first nonzero result of 4, giving
    // 12.
    const Case cases[] = {
        {"every call returned 0", end(0, false, false, false, 10), 0},
        {"the first nonzero result", end(4, false, false, false, 12), 4},
        {"a result that 8 bits cannot carry", end(256, false, false, false, 12), 255},
        {"a result that would read as success", end(-1, false, false, false, 12), 255},
        {"--detailed-exitcode", end(0, false, false, true, 10), 10},
        {"--detailed-exitcode over a nonzero result", end(4, false, false, true, 12), 12},
        {"lines lost, whatever the verdict", end(0, true, false, true, 10), kExitCannotRun},
        {"a payload that failed half-way", end(4, false, true, false, 12), kExitCannotRun},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE tags any failed expectation with the case's text, since the loop body is
        // shared by every case.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ExitStatusOfRun(c.end), c.status);
    }
    // Each failure of the run's own is told apart by its code; lines lost come first.
    EXPECT_EQ(ErrorOfRun(end(0, false, false, true, 10)), std::nullopt);
    // With neither loss set there is no error, even with detailed on.
    EXPECT_EQ(ErrorOfRun(end(0, true, false, true, 10)), ErrorCode::kLinesNotWritten);
    EXPECT_EQ(ErrorOfRun(end(0, false, true, true, 10)), ErrorCode::kPayloadStoppedHalfWay);
    // Lost lines take precedence over a failed payload when both are set.
    EXPECT_EQ(ErrorOfRun(end(0, true, true, true, 10)), ErrorCode::kLinesNotWritten);
    // A report that could not be written: 1, but a usage error stays 2.
    EXPECT_EQ(ExitStatusWithoutReport(kExitUsage), kExitUsage);
    // Every status but kExitUsage, including 0 and the detailed ones, becomes kExitCannotRun once
    // the report could not be written.
    for (const int status : {0, 4, kExitChangesWouldSucceed, kExitWouldFail}) {
        EXPECT_EQ(ExitStatusWithoutReport(status), kExitCannotRun) << status;
    }
}

// DetailedExitStatusOf weighs the verdict's goal and changes together with the calls' results. A
// nonzero result overrides even kNothingToDo, giving kExitWouldFail. A call with no result does
// not count as nonzero.
TEST(TeskhostOutcome, TheDetailedExitStatusComesFromTheGoalAndTheCallsResults) {
    struct Case {
        const char* what;
        Goal goal;
        std::optional<bool> changes;
        std::vector<std::optional<int32_t>> results;
        int status;
    };
    // When nothing is to do, changes are ignored: the first case has changes true and still
    // expects kExitNothingWouldChange. Changes that are not known (nullopt) are treated as
    // changes.
    const Case cases[] = {
        {"nothing to do", Goal::kNothingToDo, true, {0, 0}, kExitNothingWouldChange},
        {"reached, no change", Goal::kReached, false, {0}, kExitNothingWouldChange},
        {"reached, changes", Goal::kReached, true, {0}, kExitChangesWouldSucceed},
        {"changes not known count as changes", Goal::kReached, std::nullopt, {0}, kExitChangesWouldSucceed},
        {"might not be reached", Goal::kMightNotBeReached, true, {0}, kExitMightFail},
        {"not reached", Goal::kNotReached, false, {0}, kExitWouldFail},
        {"a call that returned nonzero", Goal::kNothingToDo, false, {0, 4}, kExitWouldFail},
        {"a call that never returned", Goal::kReached, true, {std::nullopt}, kExitChangesWouldSucceed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Verdict verdict;
        verdict.goal = c.goal;
        verdict.changes = c.changes;
        // Each result becomes one CallRecord whose other fields stay default, so only the result
        // can sway the status.
        std::vector<CallRecord> calls;
        for (const std::optional<int32_t>& result : c.results) {
            calls.emplace_back();
            calls.back().result = result;
        }
        EXPECT_EQ(DetailedExitStatusOf(verdict, calls), c.status);
    }
}

// JudgeCheck gives two answers. result depends on the check's kind and on what was found. counts
// depends on whether the check's step was reached and whether that could be told.
TEST(TeskhostOutcome, EachCheckIsJudgedByWhatItFound) {
    struct Case {
        CheckKind check;
        Found found;
        bool reached;
        bool told;
        bool counts;
        CheckResult result;
    };
    using C = CheckKind;
    using F = Found;
    using R = CheckResult;
    // For kPluginAbsent, a delete-pending file holds. For kPluginEqualsProductCopy, anything other
    // than kEqual fails. In both kinds an unreadable file is kUnknown rather than a failure.
    const Case cases[] = {
        {C::kPluginAbsent, F::kAbsent, true, true, true, R::kHolds},
        {C::kPluginAbsent, F::kDeletePending, true, true, true, R::kHolds},  // gone once its holder closes it
        {C::kPluginAbsent, F::kPresent, true, true, true, R::kFails},
        {C::kPluginAbsent, F::kUnreadable, true, true, true, R::kUnknown},
        {C::kPluginEqualsProductCopy, F::kEqual, true, true, true, R::kHolds},
        {C::kPluginEqualsProductCopy, F::kDifferent, true, true, true, R::kFails},
        {C::kPluginEqualsProductCopy, F::kAbsent, true, true, true, R::kFails},
        {C::kPluginEqualsProductCopy, F::kDeletePending, true, true, true, R::kFails},
        {C::kPluginEqualsProductCopy, F::kFolder, true, true, true, R::kFails},
        {C::kPluginEqualsProductCopy, F::kNoProductCopy, true, true, true, R::kFails},
        {C::kPluginEqualsProductCopy, F::kUnreadable, true, true, true, R::kUnknown},
        {C::kOldExtensionAbsent, F::kPresent, true, true, true, R::kFails},
        {C::kOldExtensionAbsent, F::kPresent, false, true, false, R::kFails},    // its step never ran
        {C::kOldExtensionAbsent, F::kPresent, false, false, true, R::kUnknown},  // whether it ran cannot be told
        {C::kOldExtensionAbsent, F::kAbsent, false, false, true, R::kHolds},
    };
    // The loop is indexed because these cases carry no text: the trace names them by their
    // position.
    for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        CheckFinding finding;
        finding.check = c.check;
        finding.found = c.found;
        finding.stepReached = c.reached;
        finding.reachedTold = c.told;
        const CheckJudgement judgement = JudgeCheck(finding);
        EXPECT_EQ(judgement.counts, c.counts);
        EXPECT_EQ(judgement.result, c.result);
    }
}

// GoalOf, VerdictCertainty and the per-check reasons are judged over the same findings. The goal
// takes the worst counting check, while certainty turns kMight whenever any check is doubtful. A
// missed hook spoils the goal only when something was intended.
TEST(TeskhostOutcome, TheGoalIsTheWorstOfTheChecksThatCount) {
    struct Check {
        Found found;
        bool doubtful;
        bool reached;
    };
    struct Case {
        const char* what;
        bool intended;
        // In the case where every check holds, a missed hook alone makes the goal kNotReached, yet
        // no reason code is expected.
        bool hookMissed;  // a supported Firefox that the hook could not find or read
        std::vector<Check> checks;
        Goal goal;
        Certainty certainty;
        std::vector<ReasonCode> reasons;
    };
    const Found absent = Found::kAbsent;
    const Found present = Found::kPresent;
    // In "a certain failure beside a doubt" the goal is kNotReached but the certainty is kMight.
    // Certainty is decided apart from the goal, and the reasons follow the checks' order.
    const Case cases[] = {
        {"nothing intended", false, false, {}, Goal::kNothingToDo, Certainty::kWill, {}},
        {"every check holds",
         true,
         false,
         {{absent, false, true}, {absent, false, true}},
         Goal::kReached,
         Certainty::kWill,
         {}},
        {"one fails",
         true,
         false,
         {{absent, false, true}, {present, false, true}},
         Goal::kNotReached,
         Certainty::kWill,
         {ReasonCode::kCheckFails}},
        {"one fails, but not for certain",
         true,
         false,
         {{present, true, true}},
         Goal::kMightNotBeReached,
         Certainty::kMight,
         {ReasonCode::kCheckInDoubt}},
        {"one holds, but is in doubt",
         true,
         false,
         {{absent, true, true}},
         Goal::kMightNotBeReached,
         Certainty::kMight,
         {ReasonCode::kCheckInDoubt}},
        {"one could not be read",
         true,
         false,
         {{Found::kUnreadable, false, true}},
         Goal::kMightNotBeReached,
         Certainty::kWill,
         {ReasonCode::kCheckUnknown}},
        {"one fails that does not count",
         true,
         false,
         {{absent, false, true}, {present, true, false}},
         Goal::kReached,
         Certainty::kWill,
         {}},
        {"a certain failure beside a doubt",
         true,
         false,
         {{present, false, true}, {absent, true, true}},
         Goal::kNotReached,
         Certainty::kMight,
         {ReasonCode::kCheckFails, ReasonCode::kCheckInDoubt}},
        {"every check holds, but the hook missed a supported Firefox",
         true,
         true,
         {{absent, false, true}},
         Goal::kNotReached,
         Certainty::kWill,
         {}},
        {"the hook missed a Firefox that is not supported", false, true, {}, Goal::kNothingToDo, Certainty::kWill, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<CheckFinding> findings;
        std::vector<CheckJudgement> judgements;
        std::vector<ReasonCode> reasons;
        for (const Check& check : c.checks) {
            CheckFinding finding;
            // Every check is made kOldExtensionAbsent, the kind whose counting follows whether its
            // step was reached. So the one case whose check does not count (reached false) leaves
            // the goal kReached.
            finding.check = CheckKind::kOldExtensionAbsent;
            finding.found = check.found;
            finding.doubtful = check.doubtful;
            finding.stepReached = check.reached;
            findings.push_back(finding);
            judgements.push_back(JudgeCheck(finding));
            // A reason is collected only where NeedsReason says so: holding checks that are
            // neither doubtful nor unreadable add none.
            if (NeedsReason(findings.back(), judgements.back())) {
                reasons.push_back(ReasonCodeOf(findings.back(), judgements.back()));
            }
        }
        EXPECT_EQ(GoalOf(c.intended, c.hookMissed, findings, judgements), c.goal);
        EXPECT_EQ(VerdictCertainty(findings, judgements), c.certainty);
        EXPECT_EQ(reasons, c.reasons);
    }
}

// A PredictionTally keeps the worst prediction it has seen. Each Step, CallResult or Change can
// only raise it, from nothing-would-change up to would-fail.
TEST(TeskhostOutcome, TheDryRunsPredictionIsTheWorstOfItsSteps) {
    StepPrediction fails;
    fails.fails = true;
    // It is copied from a failing step and then made uncertain. A failing but uncertain step is
    // therefore expected to give only kStepMightFail.
    StepPrediction mightFail = fails;
    mightFail.certain = false;
    StepPrediction doubt;
    doubt.certain = false;

    PredictionTally quiet;
    EXPECT_EQ(quiet.Prediction(), PredictedOutcome::kNothingWouldChange);
    // A call result of 0 changes nothing; only Change() moves the prediction up to
    // kChangesWouldSucceed.
    quiet.CallResult(0);
    EXPECT_EQ(quiet.Prediction(), PredictedOutcome::kNothingWouldChange);
    quiet.Change();
    EXPECT_TRUE(quiet.Changed());
    EXPECT_EQ(quiet.Prediction(), PredictedOutcome::kChangesWouldSucceed);
    for (const StepPrediction& step : {mightFail, doubt}) {
        // Each step kind starts from its own copy of the changed tally, so the first loop pass
        // cannot raise the second.
        PredictionTally tally = quiet;
        tally.Step(step);
        EXPECT_EQ(tally.Prediction(), PredictedOutcome::kStepMightFail);
        // Once a failing step is added, it outranks the earlier might-fail.
        tally.Step(fails);
        EXPECT_EQ(tally.Prediction(), PredictedOutcome::kStepWouldFail);
    }
    PredictionTally failingPhase;
    // A nonzero call result alone predicts failure, with no step added.
    failingPhase.CallResult(4);
    EXPECT_EQ(failingPhase.Prediction(), PredictedOutcome::kStepWouldFail);
}

// OutcomeOfStep turns a removal that did not find its file into kNothingToRemove. This happens for
// Win32 codes 2 (file not found) and 3 (path not found), and only for removal steps: the same code
// 2 fails an install or a search.
TEST(TeskhostOutcome, ARemovalThatFoundNothingToRemoveIsNoFailure) {
    const std::u16string shortPath = u"C:\\Firefox\\plugins\\npQuillet.dll";
    // "C:\", 300 letters and "\npQuillet.dll" make 317 characters. That is past the 260 at which
    // Windows reports code 3 for length, so code 3 here proves no absence.
    const std::u16string longPath = u"C:\\" + std::u16string(300, u'a') + u"\\npQuillet.dll";
    struct Case {
        Step step;
        bool succeeded;
        int32_t code;
        // The table holds a pointer so that both paths can be shared among the cases.
        const std::u16string* path;
        StepOutcome outcome;
    };
    const Case cases[] = {
        {Step::kUninstallFirefoxPlugin, true, 0, &shortPath, StepOutcome::kSucceeded},
        {Step::kUninstallFirefoxPlugin, false, 2, &shortPath, StepOutcome::kNothingToRemove},
        {Step::kUninstallFirefoxPlugin, false, 3, &shortPath, StepOutcome::kNothingToRemove},
        {Step::kUninstallFirefoxPlugin, false, 3, &longPath, StepOutcome::kFailed},  // too long to take: no finding
        {Step::kUninstallFirefoxPlugin, false, 5, &shortPath, StepOutcome::kFailed},
        {Step::kUninstallFirefoxExtn, false, 2, &shortPath, StepOutcome::kNothingToRemove},
        {Step::kUninstallFirefoxExtn, false, 32, &shortPath, StepOutcome::kFailed},
        {Step::kInstallFirefoxPlugin, false, 2, &shortPath, StepOutcome::kFailed},  // a copy from no source
        {Step::kSearchForFirefoxPath, false, 2, &shortPath, StepOutcome::kFailed},
    };
    for (const Case& c : cases) {
        // These cases carry no text, so the trace names each one by its step's number and its
        // code.
        SCOPED_TRACE(std::to_string(static_cast<int>(c.step)) + " " + std::to_string(c.code));
        EXPECT_EQ(OutcomeOfStep(c.step, c.succeeded, c.code, *c.path), c.outcome);
    }
}

}  // namespace
