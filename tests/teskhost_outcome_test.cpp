// teskhost_outcome_test.cpp - the rules that judge a run (host/Outcome.h): each step's outcome, the verdict's checks
// and goal, the dry run's prediction, and the exit statuses, over facts written out here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Outcome.h"

namespace {

using json = nlohmann::ordered_json;

TEST(TeskhostOutcome, TheExitStatusOfARunThatRanItsCalls) {
    struct Case {
        const char* what;
        RunEnd end;
        int status;
    };
    const auto end = [](int32_t first, bool linesLost, bool payloadFailed, bool detailed, int detailedStatus) {
        RunEnd made;
        made.firstNonzeroResult = first;
        made.linesLost = linesLost;
        made.payloadFailed = payloadFailed;
        made.detailed = detailed;
        made.detailedExitStatus = detailedStatus;
        return made;
    };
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
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ExitStatusOfRun(c.end), c.status);
    }
    // A report that could not be written: 1, but a usage error stays 2.
    EXPECT_EQ(ExitStatusWithoutReport(kExitUsage), kExitUsage);
    for (const int status : {0, 4, kExitChangesWouldSucceed, kExitWouldFail}) {
        EXPECT_EQ(ExitStatusWithoutReport(status), kExitCannotRun) << status;
    }
}

TEST(TeskhostOutcome, TheDetailedExitStatusComesFromTheGoalAndTheCallsResults) {
    struct Case {
        const char* goal;
        json changes;
        json results;
        int status;
    };
    const Case cases[] = {
        {"nothingToDo", true, {0, 0}, kExitNothingWouldChange},
        {"reached", false, {0}, kExitNothingWouldChange},
        {"reached", true, {0}, kExitChangesWouldSucceed},
        {"reached", nullptr, {0}, kExitChangesWouldSucceed},  // changes not known count as changes
        {"mightNotBeReached", true, {0}, kExitMightFail},
        {"notReached", false, {0}, kExitWouldFail},
        {"nothingToDo", false, {0, 4}, kExitWouldFail},          // a call that returned nonzero
        {"reached", true, {nullptr}, kExitChangesWouldSucceed},  // a call that never returned
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.goal) + " " + c.changes.dump() + " " + c.results.dump());
        json calls = json::array();
        for (const json& result : c.results) calls.push_back({{"result", result}});
        EXPECT_EQ(DetailedExitStatusOf({{"goal", c.goal}, {"changes", c.changes}}, calls), c.status);
    }
}

TEST(TeskhostOutcome, EachCheckIsJudgedByWhatItFound) {
    struct Case {
        const char* check;
        const char* found;
        bool reached;
        bool told;
        bool counts;
        const char* result;
    };
    const Case cases[] = {
        {kPluginAbsent, "absent", true, true, true, "holds"},
        {kPluginAbsent, "deletePending", true, true, true, "holds"},  // gone once its holder closes it
        {kPluginAbsent, "present", true, true, true, "fails"},
        {kPluginAbsent, "unreadable", true, true, true, "unknown"},
        {kPluginEqualsProductCopy, "equal", true, true, true, "holds"},
        {kPluginEqualsProductCopy, "different", true, true, true, "fails"},
        {kPluginEqualsProductCopy, "absent", true, true, true, "fails"},
        {kPluginEqualsProductCopy, "deletePending", true, true, true, "fails"},
        {kPluginEqualsProductCopy, "folder", true, true, true, "fails"},
        {kPluginEqualsProductCopy, "noProductCopy", true, true, true, "fails"},
        {kPluginEqualsProductCopy, "unreadable", true, true, true, "unknown"},
        {kOldExtensionAbsent, "present", true, true, true, "fails"},
        {kOldExtensionAbsent, "present", false, true, false, "fails"},    // its step never ran
        {kOldExtensionAbsent, "present", false, false, true, "unknown"},  // whether it ran cannot be told
        {kOldExtensionAbsent, "absent", false, false, true, "holds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.check) + " " + c.found + (c.reached ? " reached" : "") + (c.told ? " told" : ""));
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

TEST(TeskhostOutcome, TheGoalIsTheWorstOfTheChecksThatCount) {
    struct Check {
        const char* found;
        bool doubtful;
        bool reached;
    };
    struct Case {
        const char* what;
        bool intended;
        bool hookMissed;  // a supported Firefox that the hook could not find or read
        std::vector<Check> checks;
        const char* goal;
        const char* certainty;
        int reasons;
    };
    const Case cases[] = {
        {"nothing intended", false, false, {}, "nothingToDo", "will", 0},
        {"every check holds", true, false, {{"absent", false, true}, {"absent", false, true}}, "reached", "will", 0},
        {"one fails", true, false, {{"absent", false, true}, {"present", false, true}}, "notReached", "will", 1},
        {"one fails, but not for certain", true, false, {{"present", true, true}}, "mightNotBeReached", "might", 1},
        {"one holds, but is in doubt", true, false, {{"absent", true, true}}, "mightNotBeReached", "might", 1},
        {"one could not be read", true, false, {{"unreadable", false, true}}, "mightNotBeReached", "will", 1},
        {"one fails that does not count",
         true,
         false,
         {{"absent", false, true}, {"present", true, false}},
         "reached",
         "will",
         0},
        {"a certain failure beside a doubt",
         true,
         false,
         {{"present", false, true}, {"absent", true, true}},
         "notReached",
         "might",
         2},
        {"every check holds, but the hook missed a supported Firefox",
         true,
         true,
         {{"absent", false, true}},
         "notReached",
         "will",
         0},
        {"the hook missed a Firefox that is not supported", false, true, {}, "nothingToDo", "will", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<CheckFinding> findings;
        std::vector<CheckJudgement> judgements;
        int reasons = 0;
        for (const Check& check : c.checks) {
            CheckFinding finding;
            finding.check = kOldExtensionAbsent;
            finding.found = check.found;
            finding.doubtful = check.doubtful;
            finding.stepReached = check.reached;
            findings.push_back(finding);
            judgements.push_back(JudgeCheck(finding));
            if (NeedsReason(findings.back(), judgements.back())) ++reasons;
        }
        EXPECT_STREQ(GoalOf(c.intended, c.hookMissed, findings, judgements), c.goal);
        EXPECT_STREQ(VerdictCertainty(findings, judgements), c.certainty);
        EXPECT_EQ(reasons, c.reasons);
    }
}

TEST(TeskhostOutcome, TheDryRunsPredictionIsTheWorstOfItsSteps) {
    StepPrediction fails;
    fails.fails = true;
    StepPrediction mightFail = fails;
    mightFail.certain = false;
    StepPrediction doubt;
    doubt.certain = false;

    PredictionTally quiet;
    EXPECT_EQ(quiet.Prediction(), PredictedOutcome::kNothingWouldChange);
    quiet.CallResult(0);
    EXPECT_EQ(quiet.Prediction(), PredictedOutcome::kNothingWouldChange);
    quiet.Change();
    EXPECT_TRUE(quiet.Changed());
    EXPECT_EQ(quiet.Prediction(), PredictedOutcome::kChangesWouldSucceed);
    for (const StepPrediction& step : {mightFail, doubt}) {
        PredictionTally tally = quiet;
        tally.Step(step);
        EXPECT_EQ(tally.Prediction(), PredictedOutcome::kStepMightFail);
        tally.Step(fails);
        EXPECT_EQ(tally.Prediction(), PredictedOutcome::kStepWouldFail);
    }
    PredictionTally failingPhase;
    failingPhase.CallResult(4);
    EXPECT_EQ(failingPhase.Prediction(), PredictedOutcome::kStepWouldFail);
    EXPECT_STREQ(OutcomeName(PredictedOutcome::kStepMightFail), "stepMightFail");
}

TEST(TeskhostOutcome, ARemovalThatFoundNothingToRemoveIsNoFailure) {
    const std::u16string shortPath = u"C:\\Firefox\\plugins\\npQuillet.dll";
    const std::u16string longPath = u"C:\\" + std::u16string(300, u'a') + u"\\npQuillet.dll";
    struct Case {
        const char* step;
        bool succeeded;
        int32_t code;
        const std::u16string* path;
        const char* outcome;
    };
    const Case cases[] = {
        {"UninstallFirefoxPlugin", true, 0, &shortPath, "succeeded"},
        {"UninstallFirefoxPlugin", false, 2, &shortPath, "nothingToRemove"},
        {"UninstallFirefoxPlugin", false, 3, &shortPath, "nothingToRemove"},
        {"UninstallFirefoxPlugin", false, 3, &longPath, "failed"},  // too long to take: no finding
        {"UninstallFirefoxPlugin", false, 5, &shortPath, "failed"},
        {"UninstallFirefoxExtn", false, 2, &shortPath, "nothingToRemove"},
        {"UninstallFirefoxExtn", false, 32, &shortPath, "failed"},
        {"InstallFirefoxPlugin", false, 2, &shortPath, "failed"},  // a copy from no source
        {"SearchForFirefoxPath", false, 2, &shortPath, "failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.step) + " " + std::to_string(c.code));
        EXPECT_STREQ(StepOutcome(c.step, c.succeeded, c.code, *c.path), c.outcome);
    }
}

}  // namespace
