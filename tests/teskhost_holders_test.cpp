// teskhost_holders_test.cpp - teskhost's dry and real runs where running programs hold the files the run touches:
// what is predicted, what the report lists as changed, and the holders it names.
//
// Each case is run dry, then for real, on one machine: the dry run changes
// nothing and prints the lines that the real run then logs, and both write a
// report into the suite's report folder (validated against the schema after
// the tests). Natively the holds are the emulation's (in-use.txt for another
// program, TESKHOOK_IN_USE for teskhost's own); under Wine they are real.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#ifdef _WIN32
#include <process.h>
#endif

#include "DryThenReal.h"
#include "FileHolds.h"
#include "HookLines.h"
#include "PayloadMachine.h"
#include "Process.h"
#include "Reports.h"
#include "Teskhost.h"
#include "TestMachine.h"

namespace {

using json = nlohmann::json;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// teskhost's program file, and this test program's, as a holder is named.
#ifdef _WIN32
const char kTeskhostImage[] = "teskhost.exe";
const char kThisImage[] = "teskhost_holders_test.exe";
#else
const char kTeskhostImage[] = "teskhost";
#endif

// Every file call of a report of `function`, in order.
std::vector<json> Calls(const json& report, const std::string& function) {
    std::vector<json> calls;
    if (!report.is_object()) return calls;
    for (const json& call : report["calls"]) {
        for (const json& fileCall : call["fileCalls"]) {
            if (fileCall["function"] == function) calls.push_back(fileCall);
        }
    }
    return calls;
}

// The machine with a payload, and something in the old extension's chrome folder.
struct HeldMachine : PayloadMachine {
    std::u16string installedPlugin = source + u"\\npQuillet.dll";  // the product's own, once laid down

    HeldMachine() { machine.WriteFile(extension + u"\\chrome\\quillet.jar", "jar"); }
    // Phases with INSTALLDIR at the payload: the product's plug-in is there.
    Args PhasesFromPayload(const Args& phases) const {
        return With({"--property", "INSTALLDIR=" + Utf8Of(payload)}, phases);
    }
};

// The files that the payload lays down over the product's own, and the
// copy's source among them, keep their holders: the payload writes over
// them in place. A holder that lets the payload write but does not share
// reading refuses CopyFileW's read of the source; one that lets the copy
// write over the plug-in but does not share deleting refuses the delete
// after it. The dry run predicts each as the real run meets it.
TEST(TeskhostHolds, HoldsOnTheFilesTheRunHasWrittenOverArePredictedAsTheRealRunMeetsThem) {
    struct Case {
        const char* what;
        bool installFirst;        // the product laid down before, so that its plug-in can be held
        std::string sharing;      // --in-use=SHARING
        bool holdsSource;         // the product's plug-in, else Firefox's
        bool wholeReinstall;      // else post-payload, then pre-payload, with INSTALLDIR at the payload
        std::string failingStep;  // the cause the dry run gives
        std::string realLine;     // the line of the real run that fails
    };
    const Case cases[] = {
        {"the source held without sharing reading", true, "write", true, true,
         "InstallFirefoxPlugin: copying {source} to {plugin}: ERROR_SHARING_VIOLATION (32): the file is held open by "
         "another program that does not share reading",
         "InstallFirefoxPlugin-> Firefox Installation Failed"},
        {"the source held sharing writing and deleting", true, "write,delete", true, true,
         "InstallFirefoxPlugin: copying {source} to {plugin}: ERROR_SHARING_VIOLATION (32): the file is held open by "
         "another program that does not share reading",
         "InstallFirefoxPlugin-> Firefox Installation Failed"},
        {"the plug-in written over, then deleted", false, "read,write", false, false,
         "UninstallFirefoxPlugin: deleting {plugin}: ERROR_SHARING_VIOLATION (32): the file is held open by another "
         "program that does not share deleting",
         "UninstallFirefoxPlugin-> Failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HeldMachine m;
        if (c.installFirst) {
            ASSERT_EQ(Teskhost(m.WholeRun("install")).exitStatus, 0);
        }
        const std::u16string held = c.holdsSource ? m.installedPlugin : m.pluginInFirefox;
        const Args run = With({"--in-use=" + c.sharing, Utf8Of(held)},
                              c.wholeReinstall ? m.WholeRun("reinstall")
                                               : m.PhasesFromPayload({"install", "post-payload", "pre-payload"}));
        const DryAndReal runs = DryThenReal(m.machine, run, Reporting::kReports);
        std::string cause = c.failingStep;
        const std::string source = Utf8Of(c.wholeReinstall ? m.installedPlugin : m.payloadPlugin);
        cause.replace(cause.find("{plugin}"), 8, Utf8Of(m.pluginInFirefox));
        if (cause.find("{source}") != std::string::npos) cause.replace(cause.find("{source}"), 8, source);
        EXPECT_TRUE(Has(runs.dry.run.standardError, "teskhost: would fail: " + cause)) << runs.dry.run.standardError;
        EXPECT_TRUE(Has(runs.real.run.standardOutput, hook_lines::P + c.realLine + "\n"))
            << runs.real.run.standardOutput;
        EXPECT_EQ(runs.dry.report["outcome"]["prediction"], "stepWouldFail");
    }
}

// A name deleted while a program holds it open sharing deleting stays until
// that program closes it: the report lists it as deletePending, in a dry run
// as in a real one, and a folder of the old extension held so (as a
// directory watcher holds it) is deletePending too, while what was in it is
// deleted. (Wine shows no sign of a folder's pending deletion: it opens it
// and gives its attributes as before.)
TEST(TeskhostHolds, ANameThatStaysIsListedAsDeletePendingInDryAndRealReports) {
    HeldMachine m;
    const std::u16string chrome = m.extension + u"\\chrome";
    const Args run = {"--in-use=read,delete", Utf8Of(m.pluginInFirefox),         "--folder-in-use", Utf8Of(chrome),
                      "--property",           "INSTALLDIR=" + Utf8Of(m.product), "install",         "pre-payload"};
    const DryAndReal runs = DryThenReal(m.machine, run, Reporting::kReports);
    for (const Reported* reported : {&runs.dry, &runs.real}) {
        const bool real = reported == &runs.real;
        SCOPED_TRACE(real ? "real" : "dry");
        const std::vector<json> deletes = Calls(reported->report, "DeleteFileW");
        ASSERT_EQ(deletes.size(), 1u) << reported->report.dump(1);
        EXPECT_EQ(deletes[0]["result"]["code"], 0);
        const json pending = {{"change", "deletePending"}, {"path", Utf8Of(m.pluginInFirefox)}, {"folder", false}};
        EXPECT_EQ(deletes[0]["changes"], json::array({pending}));
        const std::vector<json> trees = Calls(reported->report, "SHFileOperationW");
        ASSERT_EQ(trees.size(), 1u);
        EXPECT_EQ(trees[0]["result"]["code"], 145);
        std::set<std::string> changes;
        for (const json& change : trees[0]["changes"]) {
            changes.insert(change["change"].get<std::string>() + " " + change["path"].get<std::string>());
        }
        std::set<std::string> expected = {"deleted " + Utf8Of(chrome + u"\\quillet.jar"),
                                          "deleted " + Utf8Of(m.extension + u"\\install.rdf")};
        if (!(real && WineDeviates(platform::wine::kOpensDeletePendingName))) {
            expected.insert("deletePending " + Utf8Of(chrome));
        }
        EXPECT_EQ(changes, expected) << trees[0].dump(1);
    }
    EXPECT_FALSE(m.machine.Exists(m.extension + u"\\install.rdf"));
}

// Each file call names the running programs whose holds decide its answer,
// as data: the process id and program file's name where they can be told,
// null where they cannot, the kind of the hold, and its access and sharing
// where it has them. A library that another program has loaded names that
// program (on Windows, found in its memory), whoever it is; a hold that
// teskhost makes for the run names teskhost.
TEST(TeskhostHolds, EachFileCallNamesTheHoldersThatDecideItsAnswer) {
    using platform::kHoldReading;
    using platform::kShareRead;
    struct Case {
        const char* what;
        Args holds;                     // teskhost's own, for the run
        void (*another)(HeldMachine&);  // another program's, or null
        json holder;                    // of the delete; processId and image as below
        bool teskhostHolds;             // processId and image are teskhost's
        bool thisProgramHolds;          // ... this test program's, where they can be told
    };
    const Case cases[] = {
        {"teskhost has it loaded", {"--loaded", ""}, nullptr, {{"kind", "loaded"}}, true, false},
        {"teskhost holds it open",
         {"--in-use", ""},
         nullptr,
         {{"kind", "open"}, {"access", "read"}, {"sharing", "read"}},
         true,
         false},
        {"another program has it loaded",
         {},
         [](HeldMachine& m) { m.machine.LoadAsLibrary(m.pluginInFirefox); },
         {{"kind", "loaded"}},
         false,
         true},
        {"another program holds it open",
         {},
         [](HeldMachine& m) { m.machine.HoldOpen(m.pluginInFirefox, kHoldReading, kShareRead); },
         {{"kind", "open"}, {"access", "read"}, {"sharing", "read"}},
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HeldMachine m;
        if (c.another != nullptr) c.another(m);
        Args run = m.PhasesFromPayload({"reinstall", "pre-payload"});
        if (!c.holds.empty()) run = With({c.holds[0], Utf8Of(m.pluginInFirefox)}, run);
        const DryAndReal runs = DryThenReal(m.machine, run, Reporting::kReports);
        json expected = c.holder;
        expected["processId"] = nullptr;
        expected["image"] = nullptr;
        if (c.teskhostHolds) expected["image"] = kTeskhostImage;
#ifdef _WIN32
        if (c.thisProgramHolds) {
            expected["processId"] = _getpid();
            expected["image"] = kThisImage;
        }
#endif
        for (const Reported* reported : {&runs.dry, &runs.real}) {
            SCOPED_TRACE(reported == &runs.real ? "real" : "dry");
            const std::vector<json> deletes = Calls(reported->report, "DeleteFileW");
            ASSERT_EQ(deletes.size(), 1u) << reported->report.dump(1);
            EXPECT_NE(deletes[0]["result"]["code"], 0);
            ASSERT_EQ(deletes[0]["holders"].size(), 1u) << deletes[0].dump(1);
            json holder = deletes[0]["holders"][0];
            if (c.teskhostHolds) {
                // teskhost's own process: a new one for each run.
                EXPECT_TRUE(holder["processId"].is_number_integer()) << holder;
                holder["processId"] = nullptr;
            }
            EXPECT_EQ(holder, expected);
        }
        const std::string cause = runs.dry.run.standardError;
        EXPECT_FALSE(Has(cause, "a running Firefox")) << cause;
        if (!expected["image"].is_null()) {
            EXPECT_TRUE(Has(cause, "(held by " + expected["image"].get<std::string>() + ", process ")) << cause;
        }
    }

    // What no hold decides names none.
    HeldMachine m;
    const Reported free = RunReported(With({"--dry-run"}, m.PhasesFromPayload({"reinstall", "pre-payload"})));
    for (const char* function : {"DeleteFileW", "SHFileOperationW"}) {
        for (const json& call : Calls(free.report, function)) EXPECT_EQ(call["holders"], json::array()) << call;
    }
    EXPECT_EQ(free.report["programsNotLookedInto"].is_array(), true);
}

// A holder is told one way throughout a report: a step names the holders of
// its deciding call's own record, and an access that cannot be told is null
// in both. (On Windows a program that holds the file open sharing nothing
// refuses every open that would tell its access; over the emulation the
// machine's in-use.txt says it.)
TEST(TeskhostHolds, AStepNamesTheHoldersOfItsDecidingCallAsItsRecordDoes) {
    HeldMachine m;
    m.machine.HoldOpen(m.pluginInFirefox, platform::kHoldReading, 0);
    const Args run = m.Phases({"reinstall", "pre-payload"});
    for (const bool dry : {true, false}) {
        SCOPED_TRACE(dry ? "dry" : "real");
        const Reported reported = RunReported(dry ? With({"--dry-run"}, run) : run);
        const json* removal = nullptr;
        const json* call = nullptr;
        for (const json& phase : reported.report["calls"]) {
            for (const json& step : phase["steps"]) {
                if (step["step"] == "UninstallFirefoxPlugin") {
                    removal = &step;
                    call = &phase;
                }
            }
        }
        ASSERT_NE(removal, nullptr) << reported.report.dump(1);
        EXPECT_EQ((*removal)["code"], 32);
        const json& made = (*call)["fileCalls"][(*removal)["fileCall"].get<std::size_t>()];
        ASSERT_EQ(made["holders"].size(), 1u) << made.dump(1);
        EXPECT_EQ((*removal)["holders"], made["holders"]);
        const json& holder = made["holders"][0];
        EXPECT_EQ(holder["kind"], "open");
        EXPECT_EQ(holder["sharing"], "none");
#ifdef _WIN32
        EXPECT_EQ(holder["access"], nullptr) << holder;
#else
        EXPECT_EQ(holder["access"], "read") << holder;
#endif
    }
}

}  // namespace
