// teskhost_steps_test.cpp - a phase call's steps read from its lines and file calls, with the holders that decided
// them.
//
// Over phase calls written out here, with the answers a dry run's predictions
// or a real run's calls give, holders included: what reaches each step's data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "FileCallRecord.h"
#include "FileHold.h"
#include "FixedTexts.h"
#include "ReportJson.h"
#include "RunModel.h"
#include "Steps.h"

namespace {

using json = nlohmann::json;
namespace text = SharedProcs::text;

const std::string P = SharedProcs::LogPrefix;
const char16_t kPlugin[] = u"C:\\Programs\\Mozilla Firefox\\plugins\\npQuillet.dll";
const char16_t kSource[] = u"C:\\Programs\\Corvane\\Corvane Quillet Tesk5.1\\Plugins\\FirefoxPlugin\\npQuillet.dll";
const char kPluginText[] = "C:\\Programs\\Mozilla Firefox\\plugins\\npQuillet.dll";
const char kSourceText[] = "C:\\Programs\\Corvane\\Corvane Quillet Tesk5.1\\Plugins\\FirefoxPlugin\\npQuillet.dll";

std::vector<LogLine> Lines(const std::vector<std::string>& texts) {
    std::vector<LogLine> lines;
    lines.reserve(texts.size());
    for (const std::string& text : texts) lines.push_back(LogLine{false, text, std::nullopt});
    return lines;
}

FileCall Made(platform::FileFunction function, const std::vector<std::u16string>& paths, int32_t code,
              const std::vector<platform::Holder>& holders = {}) {
    FileCall call;
    call.record.function = function;
    call.record.paths = paths;
    call.record.returned = code == 0 ? 1 : 0;
    call.record.error = code;
    call.record.holders = holders;
    return call;
}

// The post-payload call of an install whose copy a running Firefox refuses,
// its record naming `holders`, and a file attributes call before it that
// decides nothing.
CallRecord RefusedCopy(const std::vector<platform::Holder>& holders = {}) {
    CallRecord call;
    call.call.kind = HostCall::Kind::Phase;
    call.call.label = "post-payload";
    call.call.entryMode = 2;
    call.result = 0;
    call.lines = Lines({"In PostPayloadInstallProc", P + text::kInstallEntry, P + text::kCopyEntry,
                        P + text::kCopyFailed, P + text::kNotInstalled});
    call.fileCalls = {Made(platform::FileFunction::kGetFileAttributes, {kSource}, 0),
                      Made(platform::FileFunction::kCopyFile, {kSource, kPlugin}, 32, holders)};
    return call;
}

platform::Holder HolderOf(platform::FileHold::Kind kind, uint32_t processId, const std::string& image) {
    platform::Holder holder;
    holder.hold.kind = kind;
    holder.processId = processId;
    holder.image = image;
    return holder;
}

// The report of a run of that one call with its steps, as written, and the call in it.
json ReportOf(const CallRecord& call, bool dryRun) {
    Run run;
    run.inputs.dryRun = dryRun;
    run.calls = {call};
    return json::parse(ReportText(run));
}

}  // namespace

// The holders of the deciding call's record are the step's, and the report
// gives them as data: the process id and image where they are known, null
// where not, and the access and sharing where the hold has them; its answer
// gives the cause.
TEST(TeskhostSteps, TheHoldersThatDecideTheCallAreTheSteps) {
    platform::FileAnswer refused = platform::Refusal(32, "the file is loaded as a library by a running program");
    refused.holders.push_back(HolderOf(platform::FileHold::Kind::kLoadedLibrary, 4242, "firefox.exe"));
    platform::Holder scanner = HolderOf(platform::FileHold::Kind::kOpen, 0, "");
    scanner.hold.access = platform::kHoldReading;
    scanner.hold.sharing = platform::kShareRead;
    refused.holders.push_back(scanner);
    for (const bool dry : {true, false}) {
        SCOPED_TRACE(dry ? "dry" : "real");
        CallRecord call = RefusedCopy(refused.holders);
        call.fileCalls[0].answer = platform::FileAnswer();
        call.fileCalls[1].answer = refused;
        call.steps = StepsOf(call, dry, true);
        ASSERT_EQ(call.steps.size(), 1u);
        const StepRecord& copy = call.steps[0];
        EXPECT_EQ(copy.step, Step::kInstallFirefoxPlugin);
        EXPECT_EQ(copy.outcome, StepOutcome::kFailed);
        EXPECT_EQ(copy.line, 3u);
        EXPECT_FALSE(copy.registryCall);
        EXPECT_EQ(copy.fileCall, std::optional<std::size_t>(1)) << "the attributes call before it decides nothing";
        EXPECT_EQ(copy.code, std::optional<int32_t>(32));
        EXPECT_EQ(copy.cause, std::string("InstallFirefoxPlugin: copying ") + kSourceText + " to " + kPluginText +
                                  ": ERROR_SHARING_VIOLATION (32): the file is loaded as a library by a running "
                                  "program (held by firefox.exe, process 4242)");
        ASSERT_EQ(copy.holders.size(), 2u);

        const json step = ReportOf(call, dry)["calls"][0]["steps"][0];
        EXPECT_EQ(step["step"], "InstallFirefoxPlugin");
        EXPECT_EQ(step["outcome"], "failed");
        EXPECT_EQ(step["line"], 3);
        EXPECT_EQ(step["call"], "CopyFileW");
        EXPECT_EQ(step["fileCall"], 1);
        EXPECT_EQ(step["code"], 32);
        EXPECT_EQ(step["name"], "ERROR_SHARING_VIOLATION");
        EXPECT_EQ(step["cause"], copy.cause.value_or(""));
        EXPECT_EQ(step["holders"], json::parse(R"([
            {"processId": 4242, "image": "firefox.exe", "kind": "loaded"},
            {"processId": null, "image": null, "kind": "open", "access": "read", "sharing": "read"}])"));
        EXPECT_EQ(step.contains("certainty"), dry);
    }
}

// Where no answer is known beyond the record (a real run whose call the
// predictions no longer give), the step keeps the call's code and names no
// holder; where the file calls are not known at all, the step is told by
// its lines alone.
TEST(TeskhostSteps, WhatIsNotKnownIsNotInvented) {
    const std::vector<StepRecord> known = StepsOf(RefusedCopy(), false, true);
    ASSERT_EQ(known.size(), 1u);
    EXPECT_EQ(known[0].code, std::optional<int32_t>(32));
    EXPECT_TRUE(known[0].holders.empty());
    EXPECT_EQ(known[0].cause, std::string("InstallFirefoxPlugin: copying ") + kSourceText + " to " + kPluginText +
                                  ": ERROR_SHARING_VIOLATION (32): the file is in use by another program");
    CallRecord unknownCalls = RefusedCopy();
    unknownCalls.steps = StepsOf(unknownCalls, false, false);
    ASSERT_EQ(unknownCalls.steps.size(), 1u);
    EXPECT_EQ(unknownCalls.steps[0].outcome, StepOutcome::kFailed);
    EXPECT_FALSE(unknownCalls.steps[0].fileCall);
    EXPECT_FALSE(unknownCalls.steps[0].code);
    const json step = ReportOf(unknownCalls, false)["calls"][0]["steps"][0];
    EXPECT_EQ(step["call"], nullptr);
    EXPECT_EQ(step["fileCall"], nullptr);
    EXPECT_EQ(step["code"], nullptr);
    EXPECT_EQ(step["name"], nullptr);
}

// A removal that finds nothing is a value of its own; one refused, or one
// whose path is too long for the call to take, is a failure.
TEST(TeskhostSteps, NothingToRemoveIsAnOutcomeOfItsOwn) {
    struct Case {
        int code;
        std::u16string path;
        StepOutcome outcome;
    };
    const std::u16string longPath = u"C:\\" + std::u16string(250, u'f') + u"\\plugins\\npQuillet.dll";
    const Case cases[] = {
        {2, kPlugin, StepOutcome::kNothingToRemove}, {3, kPlugin, StepOutcome::kNothingToRemove},
        {3, longPath, StepOutcome::kFailed},         {5, kPlugin, StepOutcome::kFailed},
        {32, kPlugin, StepOutcome::kFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + std::to_string(c.path.size()));
        CallRecord call;
        call.call.label = "pre-payload";
        call.call.entryMode = 1;
        call.result = 0;
        call.lines = Lines({P + text::kDeleteEntry, P + text::kDeleteFailed});
        call.fileCalls = {Made(platform::FileFunction::kDeleteFile, {c.path}, c.code)};
        const std::vector<StepRecord> steps = StepsOf(call, true, true);
        ASSERT_EQ(steps.size(), 1u);
        EXPECT_EQ(steps[0].outcome, c.outcome);
    }
}

// Each closing line tells its step, and only closing lines do, as the dry
// run's predictions name the step a line closes.
TEST(TeskhostSteps, EachClosingLineTellsItsStep) {
    struct Case {
        std::string line;
        std::optional<Step> step;
    };
    const Case cases[] = {
        {P + text::kSourceAt + "C:\\P", Step::kGetPluginDir},
        {P + text::kSearchNoKey, Step::kSearchForFirefoxPath},
        {P + text::kVersionUnsupported, Step::kVerifyFirefoxVersion},
        {P + text::kCopyFailed, Step::kInstallFirefoxPlugin},
        {P + text::kDeleteDone, Step::kUninstallFirefoxPlugin},
        {P + text::kExtnFailed, Step::kUninstallFirefoxExtn},
        {P + text::kCopyEntry, std::nullopt},     // an entry line
        {P + text::kVersionRead, std::nullopt},   // a line within a step
        {P + text::kNotInstalled, std::nullopt},  // a sequence's closing line
        {text::kCopyFailed, std::nullopt},        // without the prefix
        {"In PrePayloadInstallProc", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(StepClosedBy(c.line), c.step);
    }
}
