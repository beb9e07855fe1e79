// teskhost_verdict_test.cpp - teskhost's steps as data, its verdict on the machine a run leaves, and the detailed exit
// statuses from it, dry and real.
//
// The reports go to the suite's report folder, which the schema check reads after them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "DryThenReal.h"
#include "FileHold.h"
#include "FixedTexts.h"
#include "HookLines.h"
#include "PayloadMachine.h"
#include "Reports.h"
#include "Teskhost.h"
#include "TestMachine.h"
#include "WineDeviations.h"

namespace {

using json = nlohmann::json;
namespace text = SharedProcs::text;

bool Contains(const std::string& whole, const std::string& part) { return whole.find(part) != std::string::npos; }

// The first phase call of that phase in a report.
const json& PhaseCall(const json& report, const std::string& phase) {
    for (const json& call : report["calls"]) {
        if (call.value("phase", "") == phase) return call;
    }
    static const json none = json::object();
    ADD_FAILURE() << "no " << phase << " call in " << report["calls"].dump();
    return none;
}

// The step of that name in a phase call, or null.
const json* StepOf(const json& call, const std::string& name) {
    if (!call.contains("steps")) return nullptr;
    for (const json& step : call["steps"]) {
        if (step["step"] == name) return &step;
    }
    return nullptr;
}

// A run's steps as a pipeline compares a dry run's with the real run's:
// which step, how it ended, where, and the call and code that decided it.
json Comparable(const json& report) {
    json all = json::array();
    for (const json& call : report["calls"]) {
        for (const json& step : call["steps"]) {
            all.push_back({step["step"], step["outcome"], step["line"], step["call"], step["fileCall"], step["code"],
                           step["name"]});
        }
    }
    return all;
}

// The check of that name in a verdict, or null.
const json* CheckOf(const json& verdict, const std::string& name) {
    for (const json& check : verdict["checks"]) {
        if (check["check"] == name) return &check;
    }
    return nullptr;
}

// `run` made dry, then for real (DryThenReal), both with --detailed-exitcode
// and their reports: the dry run predicts the steps and the verdict's goal
// of the real one too, and each run exits with its detailed exit status.
DryAndReal JudgedDryThenReal(const PayloadMachine& m, const Args& run) {
    DryAndReal runs = DryThenReal(m.machine, With({"--detailed-exitcode"}, run), Reporting::kReports);
    EXPECT_EQ(Comparable(runs.dry.report), Comparable(runs.real.report));
    EXPECT_EQ(runs.dry.report["verdict"]["goal"], runs.real.report["verdict"]["goal"]);
    EXPECT_EQ(runs.dry.report["verdict"]["how"], "predicted");
    EXPECT_EQ(runs.real.report["verdict"]["how"], "measured");
    for (const Reported* run : {&runs.dry, &runs.real}) {
        EXPECT_EQ(run->report["outcome"]["detailedExitStatus"], run->run.exitStatus);
    }
    return runs;
}

// `check(run, verdict)` on each of the two runs, named in failures, once
// the run has exited with `status` and its verdict's goal is `goal`.
template <typename Check>
void ForEachVerdict(const DryAndReal& runs, int status, const char* goal, Check check) {
    for (const Reported* run : {&runs.dry, &runs.real}) {
        SCOPED_TRACE(run == &runs.dry ? "dry" : "real");
        EXPECT_EQ(run->run.exitStatus, status) << run->run.standardError;
        const json& verdict = run->report["verdict"];
        EXPECT_EQ(verdict["goal"], goal);
        check(*run, verdict);
    }
}

void RemoveFile(const TestMachine& machine, const std::u16string& path) {
    ASSERT_EQ(std::remove(machine.HostPathOf(path).c_str()), 0) << Utf8Of(path);
}

}  // namespace

// A first install: no old plug-in, so the hook's removal logs "Failed" and
// the old extension's step is never reached. Nothing was there to remove,
// the plug-in goes in, and the goal is reached: 10, predicted and measured.
TEST(TeskhostVerdict, AnInstallWhoseOldPluginIsMissingPredictsTenAndReachesTheGoal) {
    PayloadMachine m;
    RemoveFile(m.machine, m.pluginInFirefox);
    const DryAndReal runs = JudgedDryThenReal(m, m.WholeRun("install"));
    ForEachVerdict(runs, 10, "reached", [&](const Reported& run, const json& verdict) {
        EXPECT_EQ(verdict["intent"], "pluginInstalled");
        EXPECT_EQ(verdict["reasons"], json::array());
        const json* plugin = CheckOf(verdict, "pluginEqualsProductCopy");
        ASSERT_NE(plugin, nullptr) << verdict.dump(1);
        EXPECT_EQ((*plugin)["path"], Utf8Of(m.pluginInFirefox));
        EXPECT_EQ((*plugin)["productCopy"], Utf8Of(m.source + u"\\npQuillet.dll"));
        EXPECT_EQ((*plugin)["result"], "holds");
        EXPECT_EQ((*plugin)["found"], "equal");
        // The sequence never reached the old extension: its folder is only reported.
        const json* extension = CheckOf(verdict, "oldExtensionAbsent");
        ASSERT_NE(extension, nullptr);
        EXPECT_EQ((*extension)["counts"], false);
        EXPECT_EQ((*extension)["found"], "present");

        const json& prePayload = PhaseCall(run.report, "pre-payload");
        const json* removal = StepOf(prePayload, "UninstallFirefoxPlugin");
        ASSERT_NE(removal, nullptr) << prePayload.dump(1);
        EXPECT_EQ((*removal)["outcome"], "nothingToRemove");
        EXPECT_EQ((*removal)["code"], 2);
        EXPECT_EQ((*removal)["name"], "ERROR_FILE_NOT_FOUND");
        EXPECT_EQ((*removal)["call"], "DeleteFileW");
        const json& made = prePayload["fileCalls"][(*removal)["fileCall"].get<std::size_t>()];
        EXPECT_EQ(made["function"], "DeleteFileW");
        EXPECT_EQ(made["paths"], json::array({Utf8Of(m.pluginInFirefox)}));
        EXPECT_EQ(prePayload["lines"][(*removal)["line"].get<std::size_t>()]["text"],
                  hook_lines::P + text::kDeleteFailed);
        EXPECT_EQ(StepOf(prePayload, "UninstallFirefoxExtn"), nullptr);
        EXPECT_EQ((*StepOf(PhaseCall(run.report, "post-payload"), "InstallFirefoxPlugin"))["outcome"], "succeeded");
    });
    EXPECT_EQ(runs.dry.report["verdict"]["certainty"], "will");
    EXPECT_EQ(runs.real.report["verdict"]["certainty"], nullptr);
    EXPECT_EQ(m.machine.ReadFile(m.pluginInFirefox), m.machine.ReadFile(m.payloadPlugin));
    EXPECT_TRUE(Contains(runs.real.run.standardError, "teskhost: verdict: reached; --detailed-exitcode: 10\n"))
        << runs.real.run.standardError;
}

// Right after an install, a reinstall finds the old extension gone: its step
// has nothing to remove, and the goal is reached all the same.
TEST(TeskhostVerdict, AReinstallRightAfterAnInstallPredictsTen) {
    PayloadMachine m;
    ASSERT_EQ(Teskhost(m.WholeRun("install")).exitStatus, 0);
    ASSERT_FALSE(m.machine.Exists(m.extension));
    const DryAndReal runs = JudgedDryThenReal(m, m.WholeRun("reinstall"));
    ForEachVerdict(runs, 10, "reached", [&](const Reported& run, const json& verdict) {
        const json& prePayload = PhaseCall(run.report, "pre-payload");
        ASSERT_NE(StepOf(prePayload, "UninstallFirefoxPlugin"), nullptr);
        EXPECT_EQ((*StepOf(prePayload, "UninstallFirefoxPlugin"))["outcome"], "succeeded");
        const json* extension = StepOf(prePayload, "UninstallFirefoxExtn");
        ASSERT_NE(extension, nullptr) << prePayload.dump(1);
        EXPECT_EQ((*extension)["outcome"], "nothingToRemove");
        EXPECT_EQ((*extension)["code"], 2);
        EXPECT_EQ((*extension)["call"], "SHFileOperationW");
        const json* folder = CheckOf(verdict, "oldExtensionAbsent");
        ASSERT_NE(folder, nullptr);
        EXPECT_EQ((*folder)["counts"], true);
        EXPECT_EQ((*folder)["result"], "holds");
        EXPECT_EQ((*folder)["found"], "absent");
    });
}

// An uninstall run twice: the second has nothing to remove and changes
// nothing, and says so with 0.
TEST(TeskhostVerdict, ASecondUninstallPredictsZero) {
    PayloadMachine m;
    ASSERT_EQ(Teskhost(m.WholeRun("install")).exitStatus, 0);
    const DryAndReal first = JudgedDryThenReal(m, m.WholeRun("uninstall"));
    EXPECT_EQ(first.real.run.exitStatus, 10) << first.real.run.standardError;
    const DryAndReal second = JudgedDryThenReal(m, m.WholeRun("uninstall"));
    for (const Reported* run : {&second.dry, &second.real}) {
        SCOPED_TRACE(run == &second.dry ? "dry" : "real");
        EXPECT_EQ(run->run.exitStatus, 0) << run->run.standardError;
        const json& verdict = run->report["verdict"];
        EXPECT_EQ(verdict["goal"], "reached");
        EXPECT_EQ(verdict["intent"], "pluginRemoved");
        EXPECT_EQ(verdict["changes"], false);
        ASSERT_NE(CheckOf(verdict, "pluginAbsent"), nullptr) << verdict.dump(1);
        EXPECT_EQ((*CheckOf(verdict, "pluginAbsent"))["found"], "absent");
        EXPECT_EQ(CheckOf(verdict, "oldExtensionAbsent"), nullptr) << "the uninstall leaves the old extension alone";
        const json* removal = StepOf(PhaseCall(run->report, "pre-payload"), "UninstallFirefoxPlugin");
        ASSERT_NE(removal, nullptr);
        EXPECT_EQ((*removal)["outcome"], "nothingToRemove");
    }
}

// Firefox running with its plug-in loaded: neither the removal nor the copy
// goes through, the old plug-in stays, and the goal is not reached: 12. The
// reason points at the step, and the step holds its code.
TEST(TeskhostVerdict, AReinstallWithThePluginLoadedPredictsTwelveAndPointsAtTheStep) {
    PayloadMachine m;
    const DryAndReal runs =
        JudgedDryThenReal(m, With({"--loaded", Utf8Of(m.pluginInFirefox)}, m.WholeRun("reinstall")));
    ForEachVerdict(runs, 12, "notReached", [&](const Reported& run, const json& verdict) {
        const json* plugin = CheckOf(verdict, "pluginEqualsProductCopy");
        ASSERT_NE(plugin, nullptr);
        EXPECT_EQ((*plugin)["found"], "different");
        ASSERT_EQ(verdict["reasons"].size(), 1u) << verdict.dump(1);
        const json& reason = verdict["reasons"][0];
        EXPECT_EQ(reason["check"], "pluginEqualsProductCopy");
        const json& step =
            run.report["calls"][reason["call"].get<std::size_t>()]["steps"][reason["step"].get<std::size_t>()];
        EXPECT_EQ(step["step"], "InstallFirefoxPlugin");
        EXPECT_EQ(step["outcome"], "failed");
        EXPECT_EQ(step["code"], 32);
        EXPECT_EQ(step["name"], "ERROR_SHARING_VIOLATION");
        EXPECT_TRUE(Contains(step["cause"].get<std::string>(), "loaded as a library")) << step["cause"];
        EXPECT_EQ(reason["holders"], step["holders"]);
        const json* removal = StepOf(PhaseCall(run.report, "pre-payload"), "UninstallFirefoxPlugin");
        ASSERT_NE(removal, nullptr);
        EXPECT_EQ((*removal)["outcome"], "failed");
        EXPECT_EQ((*removal)["code"], 5);
    });
    EXPECT_EQ(runs.dry.report["calls"][4]["steps"][3]["certainty"], "will");
}

// Where no supported Firefox is registered the hook has nothing to do:
// neither success nor failure, 0 whatever the payload changes, and the
// verdict says why apart.
TEST(TeskhostVerdict, NoSupportedFirefoxIsNothingToDo) {
    struct Case {
        const char* what;
        std::function<void(PayloadMachine&)> setUp;
        bool found;
    };
    const Case cases[] = {
        {"Firefox 4.0", [](PayloadMachine& m) { m.machine.SetString(hook_lines::kMozilla, u"CurrentVersion", u"4.0"); },
         true},
        {"no version registered",
         [](PayloadMachine& m) { m.machine.DeleteValue(hook_lines::kMozilla, u"CurrentVersion"); }, true},
        {"no Path registered", [](PayloadMachine& m) { m.machine.DeleteValue(hook_lines::kAppPaths, u"Path"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PayloadMachine m;
        c.setUp(m);
        const DryAndReal runs = JudgedDryThenReal(m, m.WholeRun("install"));
        ForEachVerdict(runs, 0, "nothingToDo", [&](const Reported&, const json& verdict) {
            EXPECT_EQ(verdict["firefox"]["supported"], false);
            EXPECT_EQ(verdict["firefox"]["found"], c.found);
            EXPECT_EQ(verdict["checks"], json::array());
            EXPECT_EQ(verdict["changes"], true) << "the payload is laid down all the same";
        });
        EXPECT_TRUE(Contains(runs.real.run.standardError, "teskhost: verdict: nothingToDo (no supported Firefox"))
            << runs.real.run.standardError;
    }
}

// A supported Firefox that the machine registers but the hook cannot find
// or read (a "Path" or a version of more than 255 bytes, which the hook's
// read refuses with ERROR_MORE_DATA) keeps its old plug-in: the goal is not
// reached, and the reason is the step that could not read it. Firefox is
// found as the machine registers it.
TEST(TeskhostVerdict, ASupportedFirefoxThatTheHookCannotReadIsAGoalNotReached) {
    struct Case {
        const char* what;
        bool longPath;  // else a long version
        const char* step;
    };
    const Case cases[] = {
        {"a Path of 127 characters or more", true, "SearchForFirefoxPath"},
        {"a version of 127 characters or more", false, "VerifyFirefoxVersion"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PayloadMachine m;
        std::u16string firefox = m.firefox;
        if (c.longPath) {
            firefox += std::u16string(130 - std::min<std::size_t>(firefox.size(), 100), u'x');
            m.machine.CreateFolder(firefox + u"\\plugins");
            m.machine.WriteFile(firefox + u"\\plugins\\npQuillet.dll", "the older plug-in");
            m.machine.SetString(hook_lines::kAppPaths, u"Path", firefox);
        } else {
            m.machine.SetString(hook_lines::kMozilla, u"CurrentVersion", u"3.6.13 (en-US)" + std::u16string(120, u' '));
        }
        ASSERT_GE(c.longPath ? firefox.size() : 134u, 127u);
        const DryAndReal runs = JudgedDryThenReal(m, m.WholeRun("install"));
        ForEachVerdict(runs, 12, "notReached", [&](const Reported& run, const json& verdict) {
            EXPECT_EQ(verdict["firefox"]["found"], true);
            EXPECT_EQ(verdict["firefox"]["supported"], true);
            EXPECT_EQ(verdict["firefox"]["folder"], Utf8Of(firefox));
            const json* plugin = CheckOf(verdict, "pluginEqualsProductCopy");
            ASSERT_NE(plugin, nullptr) << verdict.dump(1);
            EXPECT_EQ((*plugin)["path"], Utf8Of(firefox + u"\\plugins\\npQuillet.dll"));
            EXPECT_EQ((*plugin)["result"], "fails");
            const json* missed = nullptr;
            for (const json& reason : verdict["reasons"]) {
                if (reason["check"].is_null() && reason["step"].is_number()) missed = &reason;
            }
            ASSERT_NE(missed, nullptr) << verdict.dump(1);
            const json& step = run.report["calls"][(*missed)["call"].get<std::size_t>()]["steps"]
                                         [(*missed)["step"].get<std::size_t>()];
            EXPECT_EQ(step["step"], c.step);
            EXPECT_EQ(step["code"], 234);
            EXPECT_EQ(step["name"], "ERROR_MORE_DATA");
        });
    }
}

// The verdict is about the machine after the run, not the lines: steps that
// log "Failed" leave the goal reached where the plug-in there already is the
// product's copy; a delete that logs "Done" leaves a name that stays until
// its holder closes it, which counts as gone.
TEST(TeskhostVerdict, TheVerdictReadsTheMachineNotTheLines) {
    {
        PayloadMachine m;
        ASSERT_EQ(Teskhost(m.WholeRun("install")).exitStatus, 0);
        const DryAndReal runs =
            JudgedDryThenReal(m, With({"--loaded", Utf8Of(m.pluginInFirefox)}, m.WholeRun("reinstall")));
        ForEachVerdict(runs, 10, "reached", [&](const Reported& run, const json& verdict) {
            EXPECT_EQ((*StepOf(PhaseCall(run.report, "post-payload"), "InstallFirefoxPlugin"))["outcome"], "failed");
            EXPECT_EQ((*CheckOf(verdict, "pluginEqualsProductCopy"))["found"], "equal");
        });
    }
    {
        // Sharing writing too, so that a Windows dry run can tell that no
        // running program has loaded it behind that holder.
        PayloadMachine m;
        const DryAndReal runs = JudgedDryThenReal(
            m, With({"--in-use=read,write,delete", Utf8Of(m.pluginInFirefox)}, m.Phases({"uninstall", "pre-payload"})));
        ForEachVerdict(runs, 10, "reached", [&](const Reported&, const json& verdict) {
            const json* plugin = CheckOf(verdict, "pluginAbsent");
            ASSERT_NE(plugin, nullptr);
            EXPECT_EQ((*plugin)["result"], "holds");
            EXPECT_EQ((*plugin)["found"], "deletePending");
        });
    }
}

// A plug-in deleted while a program holds it open sharing deleting keeps
// its name, which nothing can open, until that program closes it: the copy
// after it is refused (Windows, and the emulation, answer 5; Wine 8.0
// writes the copy into the marked file, whose name goes all the same once
// the holder lets go). The verdict says the name is pending and names the
// program that keeps it, read after the run as predicted before it.
TEST(TeskhostVerdict, APendingNameThatTheCopyCannotReplaceIsNotTheProductsPlugin) {
    PayloadMachine m;
    const Args run = With({"--in-use=read,write,delete", Utf8Of(m.pluginInFirefox)}, m.WholeRun("reinstall"));
    const Reported dry = RunReported(With({"--dry-run", "--detailed-exitcode"}, run));
    const Reported real = RunReported(With({"--detailed-exitcode"}, run));
    for (const Reported* reported : {&dry, &real}) {
        const bool wineWrites = reported == &real && WineDeviates(platform::wine::kOpensDeletePendingName);
        SCOPED_TRACE(reported == &dry ? "dry" : "real");
        EXPECT_EQ(reported->run.exitStatus, 12) << reported->run.standardError;
        const json& verdict = reported->report["verdict"];
        EXPECT_EQ(verdict["goal"], "notReached");
        const json* plugin = CheckOf(verdict, "pluginEqualsProductCopy");
        ASSERT_NE(plugin, nullptr);
        EXPECT_EQ((*plugin)["result"], "fails");
        EXPECT_EQ((*plugin)["found"], "deletePending");
        EXPECT_EQ((*StepOf(PhaseCall(reported->report, "post-payload"), "InstallFirefoxPlugin"))["code"],
                  wineWrites ? 0 : 5);
        ASSERT_EQ(verdict["reasons"].size(), 1u) << verdict.dump(1);
        const json& reason = verdict["reasons"][0];
        EXPECT_EQ(reason["check"], "pluginEqualsProductCopy");
        EXPECT_TRUE(Contains(reason["what"], "its deletion is pending")) << reason["what"];
        ASSERT_EQ(reason["holders"].size(), 1u) << reason.dump(1);
        EXPECT_EQ(reason["holders"][0]["kind"], "open");
        EXPECT_EQ(reason["holders"][0]["sharing"], "read,write,delete");
    }
#ifdef _WIN32
    // A program that holds the plug-in with no access to its data: no probe
    // sees it, yet the delete only marks the file. Wine writes the copy into
    // it all the same; the name still goes once the program lets go.
    PayloadMachine held;
    held.machine.HoldOpen(held.pluginInFirefox, 0, platform::kShareAll);
    const Reported measured = RunReported(With({"--detailed-exitcode"}, held.WholeRun("reinstall")));
    EXPECT_EQ(measured.run.exitStatus, 12) << measured.run.standardError;
    const json* plugin = CheckOf(measured.report["verdict"], "pluginEqualsProductCopy");
    ASSERT_NE(plugin, nullptr) << measured.report["verdict"].dump(1);
    EXPECT_EQ((*plugin)["found"], "deletePending");
#endif
}

// A plug-in that a program holds sharing writing but not reading is written
// over by the copy, and then cannot be read back: whether it is the
// product's copy cannot be told. The dry run predicts what the measurement
// will be able to read, so both say that the goal might not be reached,
// naming that program.
TEST(TeskhostVerdict, APluginThatAHolderKeepsFromBeingReadMightNotReachTheGoal) {
    PayloadMachine m;
    const DryAndReal runs =
        JudgedDryThenReal(m, With({"--in-use=write", Utf8Of(m.pluginInFirefox)}, m.WholeRun("reinstall")));
    ForEachVerdict(runs, 11, "mightNotBeReached", [&](const Reported&, const json& verdict) {
        const json* plugin = CheckOf(verdict, "pluginEqualsProductCopy");
        ASSERT_NE(plugin, nullptr) << verdict.dump(1);
        EXPECT_EQ((*plugin)["result"], "unknown");
        EXPECT_EQ((*plugin)["found"], "unreadable");
        EXPECT_EQ((*plugin)["code"], 32);
        ASSERT_EQ(verdict["reasons"].size(), 1u) << verdict.dump(1);
        const json& reason = verdict["reasons"][0];
        EXPECT_EQ(reason["check"], "pluginEqualsProductCopy");
        ASSERT_EQ(reason["holders"].size(), 1u) << reason.dump(1);
        EXPECT_EQ(reason["holders"][0]["kind"], "open");
        EXPECT_EQ(reason["holders"][0]["sharing"], "write");
    });
    EXPECT_EQ(runs.dry.report["verdict"]["certainty"], "will");
}

// A step names the holders of its deciding call, as that call's record
// names them, and a reason those of its step: the program that keeps the old
// extension's folder from going (holding the folder, or a file in it sharing
// deleting), dry and real; and where the copy is refused because the run
// left the plug-in's name pending, the program that keeps that name.
TEST(TeskhostVerdict, AStepAndItsReasonNameTheHoldersOfItsDecidingCall) {
    struct Case {
        const char* what;
        Args holds;  // the path last, appended
        std::u16string PayloadMachine::*held;
        const char16_t* below;
        const char* phase;
        const char* step;
        int code;
        const char* check;
        const char* kind;
        bool realUnderWine;  // Wine writes the copy into the pending name
    };
    const Case cases[] = {
        {"the chrome folder held",
         {"--folder-in-use"},
         &PayloadMachine::extension,
         u"\\chrome",
         "pre-payload",
         "UninstallFirefoxExtn",
         145,
         "oldExtensionAbsent",
         "folder",
         true},
        {"a file of it held sharing reading and deleting",
         {"--in-use=read,delete"},
         &PayloadMachine::extension,
         u"\\chrome\\quillet.jar",
         "pre-payload",
         "UninstallFirefoxExtn",
         145,
         "oldExtensionAbsent",
         "open",
         true},
        {"the plug-in held sharing all, so its name stays",
         {"--in-use=read,write,delete"},
         &PayloadMachine::pluginInFirefox,
         u"",
         "post-payload",
         "InstallFirefoxPlugin",
         5,
         "pluginEqualsProductCopy",
         "open",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool dry : {true, false}) {
            SCOPED_TRACE(dry ? "dry" : "real");
            if (!dry && !c.realUnderWine && WineDeviates(platform::wine::kOpensDeletePendingName)) continue;
            PayloadMachine m;
            m.machine.WriteFile(m.extension + u"\\chrome\\quillet.jar", "jar");
            const Args run = With({c.holds[0], Utf8Of(m.*c.held + c.below)}, m.WholeRun("reinstall"));
            const Reported reported =
                RunReported(dry ? With({"--dry-run", "--detailed-exitcode"}, run) : With({"--detailed-exitcode"}, run));
            EXPECT_EQ(reported.run.exitStatus, 12) << reported.run.standardError;
            const json& call = PhaseCall(reported.report, c.phase);
            const json* step = StepOf(call, c.step);
            ASSERT_NE(step, nullptr) << call.dump(1);
            EXPECT_EQ((*step)["code"], c.code);
            const json& made = call["fileCalls"][(*step)["fileCall"].get<std::size_t>()];
            EXPECT_EQ((*step)["holders"], made["holders"]);
            ASSERT_EQ((*step)["holders"].size(), 1u) << made.dump(1);
            EXPECT_EQ((*step)["holders"][0]["kind"], c.kind);
            const json& reasons = reported.report["verdict"]["reasons"];
            const auto reason = std::find_if(reasons.begin(), reasons.end(),
                                             [&c](const json& entry) { return entry["check"] == c.check; });
            ASSERT_NE(reason, reasons.end()) << reasons.dump(1);
            EXPECT_EQ((*reason)["holders"], (*step)["holders"]);
        }
    }
}

// Each step closes with a line and holds the Windows call that decided it:
// the registry's for the registry steps, the file call's (by its index in
// the phase call's fileCalls[]) for the file steps, none where none was
// made; a dry run's steps carry their certainty, a real run's do not.
TEST(TeskhostVerdict, EachStepHoldsTheCallThatDecidedIt) {
    struct Case {
        const char* what;
        std::function<Args(PayloadMachine&)> setUp;
        const char* phase;
        const char* step;
        const char* outcome;
        json call;
        json code;
        const char* said;  // in its cause
    };
    const Case cases[] = {
        {"a Path longer than the hook reads",
         [](PayloadMachine& m) {
             m.machine.SetString(hook_lines::kAppPaths, u"Path", std::u16string(130, u'x'));
             return m.Phases({"install", "pre-payload"});
         },
         "pre-payload", "SearchForFirefoxPath", "failed", "RegQueryValueExW", 234, "ERROR_MORE_DATA"},
        {"Firefox 4.0",
         [](PayloadMachine& m) {
             m.machine.SetString(hook_lines::kMozilla, u"CurrentVersion", u"4.0");
             return m.Phases({"install", "pre-payload"});
         },
         "pre-payload", "VerifyFirefoxVersion", "failed", "RegQueryValueExW", 0, "does not begin with the digit 3"},
        {"no INSTALLDIR",
         [](PayloadMachine&) {
             return Args{"install", "post-payload"};
         },
         "post-payload", "InstallFirefoxPlugin", "failed", nullptr, nullptr, "no INSTALLDIR property"},
        {"no INSTALLDIR, the source step",
         [](PayloadMachine&) {
             return Args{"install", "post-payload"};
         },
         "post-payload", "GetQL_FFPluginDIR", "failed", nullptr, nullptr, "no INSTALLDIR"},
        {"a file of the old extension held open",
         [](PayloadMachine& m) {
             return With({"--in-use", Utf8Of(m.extension + u"\\install.rdf")}, m.Phases({"install", "pre-payload"}));
         },
         "pre-payload", "UninstallFirefoxExtn", "failed", "SHFileOperationW", 32, "ERROR_SHARING_VIOLATION"},
        {"the plug-in deleted",
         [](PayloadMachine& m) {
             return m.Phases({"uninstall", "pre-payload"});
         },
         "pre-payload", "UninstallFirefoxPlugin", "succeeded", "DeleteFileW", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PayloadMachine m;
        const Args run = c.setUp(m);
        for (const bool dry : {true, false}) {
            SCOPED_TRACE(dry ? "dry" : "real");
            const Reported reported = RunReported(dry ? With({"--dry-run"}, run) : run);
            const json& call = PhaseCall(reported.report, c.phase);
            const json* step = StepOf(call, c.step);
            ASSERT_NE(step, nullptr) << call.dump(1);
            EXPECT_EQ((*step)["outcome"], c.outcome);
            EXPECT_EQ((*step)["call"], c.call);
            EXPECT_EQ((*step)["code"], c.code);
            if (c.said == nullptr) {
                EXPECT_EQ((*step)["cause"], nullptr);
            } else {
                EXPECT_TRUE(Contains((*step)["cause"].get<std::string>(), c.said)) << (*step)["cause"];
            }
            const std::string line = call["lines"][(*step)["line"].get<std::size_t>()]["text"];
            EXPECT_EQ(line.rfind(hook_lines::P + c.step + "->", 0), 0u) << line;
            if ((*step)["call"].is_string() && (*step)["call"].get<std::string>().rfind("Reg", 0) != 0) {
                EXPECT_EQ(call["fileCalls"][(*step)["fileCall"].get<std::size_t>()]["function"], (*step)["call"]);
            } else {
                EXPECT_EQ((*step)["fileCall"], nullptr);
            }
            EXPECT_EQ(step->contains("certainty"), dry);
            EXPECT_TRUE((*step)["holders"].is_array());
        }
    }
}

// The verdict of a real run is read from the files, so a run without a log
// callback, whose steps no line tells, is judged all the same.
TEST(TeskhostVerdict, ARunWithoutALogCallbackIsJudgedByTheFilesItLeaves) {
    PayloadMachine m;
    const Args run = With({"--no-callback"}, m.WholeRun("uninstall"));
    const DryAndReal runs = JudgedDryThenReal(m, run);
    for (const Reported* reported : {&runs.dry, &runs.real}) {
        EXPECT_EQ(reported->run.exitStatus, 10) << reported->run.standardError;
        EXPECT_EQ(reported->report["verdict"]["goal"], "reached");
        for (const json& call : reported->report["calls"]) EXPECT_EQ(call["steps"], json::array());
    }
    EXPECT_FALSE(m.machine.Exists(m.pluginInFirefox));
}

// A name that the run deleted and that is there again afterwards is pending
// only where the system says so (a program holds the deleted file open
// sharing deleting), never because the name is there: here the payload lays
// a new plug-in down where pre-payload deleted the old one (INSTALLDIR is
// the folder that holds Firefox's), or Firefox's folder holds the plug-in
// under two names that differ in letter case only (which NTFS never holds
// together, and a Linux folder can), so that the delete takes one and the
// copy writes over the other. No program holds anything: both runs find the
// product's plug-in, equal to its copy, and the dry run says so first. Wine
// says of no name that its deletion is pending (kOpensDeletePendingName), so
// there the real run's verdict can only go by its own calls.
TEST(TeskhostVerdict, ANameThatIsThereAgainIsPendingOnlyWhereTheSystemSaysSo) {
    if (WineDeviates(platform::wine::kOpensDeletePendingName)) GTEST_SKIP();
    struct Case {
        const char* what;
        bool payloadBesideFirefox;  // else a second name of the plug-in
    };
    for (const Case& c : {Case{"the payload lays a plug-in down where Firefox had one", true},
                          Case{"Firefox's plug-in under a second name in another letter case", false}}) {
        SCOPED_TRACE(c.what);
        PayloadMachine m;
        Args run = m.WholeRun("reinstall");
        if (c.payloadBesideFirefox) {
            // INSTALLDIR is the folder that holds Firefox's; the payload lies beside it.
            const std::u16string payload = m.machine.Folder() + u"-payload";
            const std::string plugin = m.machine.ReadFile(m.payloadPlugin).value_or("");
            m.machine.CreateFolder(payload + hook_lines::kSubPath);
            m.machine.WriteFile(payload + hook_lines::kSubPath + u"\\npQuillet.dll", plugin);
            m.machine.CreateFolder(payload + u"\\Mozilla Firefox\\plugins");
            m.machine.WriteFile(payload + u"\\Mozilla Firefox\\plugins\\npQuillet.dll", plugin);
            run = {"--payload", m.machine.HostPathOf(payload), "--property", "INSTALLDIR=" + Utf8Of(m.machine.Folder()),
                   "reinstall"};
        } else {
            const std::string host = m.machine.HostPathOf(m.pluginInFirefox);
            std::filesystem::copy_file(host, host.substr(0, host.rfind('/')) + "/NPQUILLET.DLL");
        }
        const DryAndReal runs = JudgedDryThenReal(m, run);
        ForEachVerdict(runs, 10, "reached", [&](const Reported&, const json& verdict) {
            const json* plugin = CheckOf(verdict, "pluginEqualsProductCopy");
            ASSERT_NE(plugin, nullptr) << verdict.dump(1);
            EXPECT_EQ((*plugin)["found"], "equal");
        });
    }
}

// Firefox's plug-in folder is a link to the product's plug-in folder, so
// that the plug-in in Firefox and the product's copy are one file by two
// paths. Pre-payload's delete of the one takes the other; post-payload's
// copy is then of a file onto itself, which CopyFileW refuses
// (ERROR_SHARING_VIOLATION) and which leaves the plug-in the product's copy,
// or of a source that is gone, which leaves none. The dry run tells
// the two paths for one file by the folders' identities, and predicts what
// the real run meets: the failed step, and the verdict. (Wine takes no link
// from a Windows program: tests/windows/teskhost_linked_plugins_test.sh makes
// the same machine under Wine.)
TEST(TeskhostVerdict, TwoPathsToOneFileArePredictedAsTheRealRunMeetsThem) {
#ifdef _WIN32
    GTEST_SKIP();
#else
    struct Case {
        const char* what;
        bool withPayload;
        int32_t code;      // the failed copy's
        int status;        // of both runs, with --detailed-exitcode
        const char* goal;  // of both verdicts
    };
    // With the payload, the plug-in in Firefox is the product's copy, which
    // the payload made anew; without it, both are gone.
    for (const Case& c : {Case{"the payload lays the product's plug-in down again", true, 32, 10, "reached"},
                          Case{"the product is as it was installed", false, 2, 12, "notReached"}}) {
        SCOPED_TRACE(c.what);
        PayloadMachine m;
        ASSERT_EQ(Teskhost(m.WholeRun("install")).exitStatus, 0);
        const std::filesystem::path plugins = m.machine.HostPathOf(m.firefox + u"\\plugins");
        std::filesystem::remove_all(plugins);
        // A relative link, which stays beneath the machine folder.
        std::filesystem::create_directory_symlink(
            std::filesystem::relative(m.machine.HostPathOf(m.source), plugins.parent_path()), plugins);
        const Args run = c.withPayload ? m.WholeRun("reinstall") : m.Phases({"reinstall"});
        const DryAndReal runs = JudgedDryThenReal(m, run);
        ForEachVerdict(runs, c.status, c.goal, [&](const Reported& reported, const json&) {
            const json* step = StepOf(PhaseCall(reported.report, "post-payload"), "InstallFirefoxPlugin");
            ASSERT_NE(step, nullptr);
            EXPECT_EQ((*step)["outcome"], "failed");
            EXPECT_EQ((*step)["code"], c.code);
        });
    }
#endif
}
