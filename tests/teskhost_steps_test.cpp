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
#include "Steps.h"

namespace {

using json = nlohmann::ordered_json;
namespace text = SharedProcs::text;

const std::string P = SharedProcs::LogPrefix;
const char kPlugin[] = "C:\\Programs\\Mozilla Firefox\\plugins\\npQuillet.dll";
const char kSource[] = "C:\\Programs\\Corvane\\Corvane Quillet Tesk5.1\\Plugins\\FirefoxPlugin\\npQuillet.dll";

json Lines(const std::vector<std::string>& texts) {
    json lines = json::array();
    for (const std::string& line : texts) lines.push_back({{"text", line}});
    return lines;
}

json FileCall(const char* function, const std::vector<std::string>& paths, int code, const char* name,
              const json& holders = json::array()) {
    return {{"function", function},
            {"paths", paths},
            {"result", {{"returned", code == 0 ? 1 : 0}, {"code", code}, {"name", name}}},
            {"changes", json::array()},
            {"holders", holders}};
}

// The post-payload call of an install whose copy a running Firefox refuses,
// its record naming `holders`, and a file attributes call before it that
// decides nothing.
json RefusedCopy(const json& holders = json::array()) {
    return {{"call", "phase"},
            {"phase", "post-payload"},
            {"entryMode", 2},
            {"result", 0},
            {"lines", Lines({"In PostPayloadInstallProc", P + text::kInstallEntry, P + text::kCopyEntry,
                             P + text::kCopyFailed, P + text::kNotInstalled})},
            {"fileCalls",
             json::array({FileCall("GetFileAttributesW", {kSource}, 0, "ERROR_SUCCESS"),
                          FileCall("CopyFileW", {kSource, kPlugin}, 32, "ERROR_SHARING_VIOLATION", holders)})}};
}

platform::Holder HolderOf(platform::FileHold::Kind kind, uint32_t processId, const std::string& image) {
    platform::Holder holder;
    holder.hold.kind = kind;
    holder.processId = processId;
    holder.image = image;
    return holder;
}

}  // namespace

// The holders of the deciding call's record are the step's, as data: the
// process id and image where they are known, null where not, and the
// access and sharing where the hold has them; its answer gives the cause.
TEST(TeskhostSteps, TheHoldersThatDecideTheCallAreTheSteps) {
    platform::FileAnswer refused = platform::Refusal(32, "the file is loaded as a library by a running program");
    refused.holders.push_back(HolderOf(platform::FileHold::Kind::kLoadedLibrary, 4242, "firefox.exe"));
    platform::Holder scanner = HolderOf(platform::FileHold::Kind::kOpen, 0, "");
    scanner.hold.access = platform::kHoldReading;
    scanner.hold.sharing = platform::kShareRead;
    refused.holders.push_back(scanner);
    for (const bool dry : {true, false}) {
        SCOPED_TRACE(dry ? "dry" : "real");
        json recorded = json::array();
        for (const platform::Holder& holder : refused.holders) recorded.push_back(platform::HolderJson(holder));
        const json steps = StepsOf(RefusedCopy(recorded), {platform::FileAnswer(), refused}, dry, true);
        ASSERT_EQ(steps.size(), 1u) << steps.dump(1);
        const json& copy = steps[0];
        EXPECT_EQ(copy["step"], "InstallFirefoxPlugin");
        EXPECT_EQ(copy["outcome"], "failed");
        EXPECT_EQ(copy["line"], 3);
        EXPECT_EQ(copy["call"], "CopyFileW");
        EXPECT_EQ(copy["fileCall"], 1) << "the attributes call before it decides nothing";
        EXPECT_EQ(copy["code"], 32);
        EXPECT_EQ(copy["name"], "ERROR_SHARING_VIOLATION");
        EXPECT_EQ(copy["cause"], std::string("InstallFirefoxPlugin: copying ") + kSource + " to " + kPlugin +
                                     ": ERROR_SHARING_VIOLATION (32): the file is loaded as a library by a running "
                                     "program (held by firefox.exe, process 4242)");
        EXPECT_EQ(copy["holders"], json::parse(R"([
            {"processId": 4242, "image": "firefox.exe", "kind": "loaded"},
            {"processId": null, "image": null, "kind": "open", "access": "read", "sharing": "read"}])"));
        EXPECT_EQ(copy.contains("certainty"), dry);
    }
}

// Where no answer is known beyond the record (a real run whose call the
// predictions no longer give), the step keeps the call's code and names no
// holder; where the file calls are not known at all, the step is told by
// its lines alone.
TEST(TeskhostSteps, WhatIsNotKnownIsNotInvented) {
    const json known = StepsOf(RefusedCopy(), {}, false, true);
    ASSERT_EQ(known.size(), 1u);
    EXPECT_EQ(known[0]["code"], 32);
    EXPECT_EQ(known[0]["holders"], json::array());
    EXPECT_EQ(known[0]["cause"], std::string("InstallFirefoxPlugin: copying ") + kSource + " to " + kPlugin +
                                     ": ERROR_SHARING_VIOLATION (32): the file is in use by another program");
    const json unknown = StepsOf(RefusedCopy(), {}, false, false);
    ASSERT_EQ(unknown.size(), 1u);
    EXPECT_EQ(unknown[0]["outcome"], "failed");
    EXPECT_EQ(unknown[0]["call"], nullptr);
    EXPECT_EQ(unknown[0]["fileCall"], nullptr);
    EXPECT_EQ(unknown[0]["code"], nullptr);
}

// A removal that finds nothing is a value of its own; one refused, or one
// whose path is too long for the call to take, is a failure.
TEST(TeskhostSteps, NothingToRemoveIsAnOutcomeOfItsOwn) {
    struct Case {
        int code;
        std::string path;
        const char* outcome;
    };
    const std::string longPath = "C:\\" + std::string(250, 'f') + "\\plugins\\npQuillet.dll";
    const Case cases[] = {
        {2, kPlugin, "nothingToRemove"}, {3, kPlugin, "nothingToRemove"}, {3, longPath, "failed"},
        {5, kPlugin, "failed"},          {32, kPlugin, "failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + c.path.substr(0, 20));
        const json call = {{"call", "phase"},
                           {"phase", "pre-payload"},
                           {"entryMode", 1},
                           {"result", 0},
                           {"lines", Lines({P + text::kDeleteEntry, P + text::kDeleteFailed})},
                           {"fileCalls", json::array({FileCall("DeleteFileW", {c.path}, c.code, "")})}};
        const json steps = StepsOf(call, {}, true, true);
        ASSERT_EQ(steps.size(), 1u);
        EXPECT_EQ(steps[0]["outcome"], c.outcome);
    }
}
