// teskhost_report_test.cpp - teskhost's report (--json) and detailed exit statuses, dry runs held to real ones.
//
// Every report these tests have teskhost write goes to the suite's report
// folder (bin/reports); once they have run, teskhost_reports_valid validates
// each against the report's schema.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "DryThenReal.h"
#include "HookLines.h"
#include "PayloadMachine.h"
#include "Process.h"
#include "Reports.h"
#include "Teskhost.h"
#include "TestMachine.h"

namespace {

using json = nlohmann::json;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// What a pipeline compares of a dry run's report and the real run's: each
// call's result and lines, each file call's function, paths, Windows'
// answer and what it changed.
json Comparable(const json& report) {
    json calls = json::array();
    for (const json& call : report["calls"]) {
        json lines = json::array();
        for (const json& line : call["lines"]) lines.push_back(line["text"]);
        json fileCalls = json::array();
        for (const json& fileCall : call["fileCalls"]) {
            fileCalls.push_back({{"function", fileCall["function"]},
                                 {"paths", fileCall["paths"]},
                                 {"code", fileCall["result"]["code"]},
                                 {"name", fileCall["result"]["name"]},
                                 {"changes", fileCall["changes"]}});
        }
        calls.push_back(
            {{"call", call["call"]}, {"result", call["result"]}, {"lines", lines}, {"fileCalls", fileCalls}});
    }
    return calls;
}

// Every file call of a report, in order.
std::vector<json> FileCalls(const json& report) {
    std::vector<json> calls;
    for (const json& call : report["calls"]) {
        for (const json& fileCall : call["fileCalls"]) calls.push_back(fileCall);
    }
    return calls;
}

const json* FindFileCall(const json& report, const std::string& function) {
    for (const json& call : report["calls"]) {
        for (const json& fileCall : call["fileCalls"]) {
            if (fileCall["function"] == function) return &fileCall;
        }
    }
    return nullptr;
}

}  // namespace

// The report of a real run holds what the loaded library did, call by call,
// in the form of the dry run's: a pipeline compares the two and finds the
// same lines, the same file calls, the same answers and the same changes.
TEST(TeskhostReport, ADryRunsReportAndTheRealRunsAgreeCallByCall) {
    PayloadMachine m;
    const std::string plugin = Utf8Of(m.pluginInFirefox);
    const Args runs[] = {m.WholeRun("install"), With({"--loaded", plugin}, m.WholeRun("reinstall")),
                         With({"--in-use=read,write", plugin}, m.WholeRun("reinstall")), m.WholeRun("reinstall"),
                         m.WholeRun("uninstall")};
    for (const Args& run : runs) {
        SCOPED_TRACE(::testing::PrintToString(run));
        const DryAndReal runs = DryThenReal(m.machine, run, Reporting::kReports);
        const Reported& dry = runs.dry;
        const Reported& real = runs.real;
        EXPECT_EQ(real.run.exitStatus, 0) << real.run.standardError;
        EXPECT_EQ(Comparable(dry.report), Comparable(real.report));
        EXPECT_EQ(dry.report["payload"]["files"], real.report["payload"]["files"]);
        EXPECT_EQ(dry.report["fileCallsRecorded"]["how"], "predicted");
        EXPECT_EQ(real.report["fileCallsRecorded"]["how"], UnderWine() ? "import table" : "emulation journal");
        // The hook's lines are those of standard output.
        std::string lines;
        for (const json& call : real.report["calls"]) {
            for (const json& line : call["lines"]) lines += line["text"].get<std::string>() + "\n";
        }
        EXPECT_EQ(lines, real.run.standardOutput);
        EXPECT_FALSE(FileCalls(real.report).empty());
    }
    EXPECT_FALSE(m.machine.Exists(m.pluginInFirefox));  // the uninstall took it
}

// What the report says of the tool, the hook, the machine and the inputs.
TEST(TeskhostReport, NamesTheVersionsTheMachineAndTheInputs) {
    PayloadMachine m;
    const std::string plugin = Utf8Of(m.pluginInFirefox);
    const std::string rdf = Utf8Of(m.extension + u"\\install.rdf");
    const Args run = {"--loaded", plugin,      "--in-use=read,delete", rdf,         "--property", "A=1", "--property",
                      "A=2",      "reinstall", "pre-payload",          "4294967295"};
    for (const bool dry : {true, false}) {
        SCOPED_TRACE(dry ? "dry" : "real");
        const Reported reported = RunReported(dry ? With({"--dry-run"}, run) : run);
        const json& report = reported.report;
        EXPECT_EQ(report["format"], "teskhost-report");
        EXPECT_EQ(report["version"], "1.0");
        EXPECT_EQ(report["tool"], json({{"name", "teskhost"}, {"version", QLFF_VERSION}}));
        EXPECT_EQ(report["hook"]["version"], QLFF_VERSION);
        EXPECT_EQ(report["hook"]["versionFrom"], dry           ? "built into teskhost"
                                                 : UnderWine() ? "version resource"
                                                               : "version note");
        EXPECT_EQ(report["hook"]["library"].is_null(), dry);
        EXPECT_EQ(report["machine"]["kind"], UnderWine() ? "windows" : "emulation");
        const json& inputs = report["inputs"];
        EXPECT_EQ(inputs["dryRun"], dry);
        EXPECT_EQ(inputs["mode"], json({{"name", "reinstall"}, {"value", 1}}));
        EXPECT_EQ(inputs["phases"], json::parse(R"([{"name":"pre-payload","value":1},{"name":"-1","value":-1}])"));
        EXPECT_EQ(inputs["properties"], json::parse(R"([{"name":"A","value":"1"},{"name":"A","value":"2"}])"));
        ASSERT_EQ(inputs["holds"].size(), 2u);
        EXPECT_EQ(inputs["holds"][0]["kind"], "loaded");
        EXPECT_EQ(inputs["holds"][0]["path"], plugin);
        EXPECT_EQ(inputs["holds"][1]["kind"], "open");
        EXPECT_EQ(inputs["holds"][1]["sharing"], "read,delete");
        EXPECT_EQ(inputs["holds"][1]["path"], rdf);
        EXPECT_TRUE(inputs["payload"].is_null());
        ASSERT_EQ(report["calls"].size(), 2u);
        EXPECT_EQ(report["calls"][1]["result"], 4);  // an unsupported phase
        EXPECT_EQ(report["outcome"]["exitStatus"], 4);
        EXPECT_EQ(report["outcome"]["exitStatus"], reported.run.exitStatus);
    }
}

// A file call predicted to fail carries Windows' code and name, the cause in
// words and its certainty; the line that closes the step says the same. The
// real run then meets that very answer.
TEST(TeskhostReport, AFailingCallCarriesItsCodeItsCauseAndItsCertainty) {
    PayloadMachine m;
    const Args run = With({"--loaded", Utf8Of(m.pluginInFirefox)}, m.Phases({"reinstall", "pre-payload"}));
    const Reported dry = RunReported(With({"--dry-run"}, run));
    const json* predicted = FindFileCall(dry.report, "DeleteFileW");
    ASSERT_NE(predicted, nullptr) << dry.report.dump(1);
    EXPECT_EQ((*predicted)["paths"], json::array({Utf8Of(m.pluginInFirefox)}));
    EXPECT_EQ((*predicted)["result"]["code"], 5);
    EXPECT_EQ((*predicted)["result"]["name"], "ERROR_ACCESS_DENIED");
    EXPECT_EQ((*predicted)["certainty"], "will");
    EXPECT_TRUE(Contains((*predicted)["cause"].get<std::string>(), "loaded as a library")) << (*predicted)["cause"];
    EXPECT_EQ((*predicted)["changes"], json::array());
    bool closed = false;
    for (const json& line : dry.report["calls"][0]["lines"]) {
        if (line["text"] != hook_lines::P + "UninstallFirefoxPlugin-> Failed") continue;
        closed = true;
        EXPECT_EQ(line["prediction"]["step"], "UninstallFirefoxPlugin");
        EXPECT_EQ(line["prediction"]["outcome"], "fail");
        EXPECT_EQ(line["prediction"]["certainty"], "will");
        EXPECT_TRUE(Contains(dry.run.standardError,
                             "teskhost: would fail: " + line["prediction"]["cause"].get<std::string>() + "\n"));
    }
    EXPECT_TRUE(closed) << dry.run.standardOutput;

    const Reported real = RunReported(run);
    const json* made = FindFileCall(real.report, "DeleteFileW");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ((*made)["result"], json({{"returned", 0}, {"code", 5}, {"name", "ERROR_ACCESS_DENIED"}}));
    EXPECT_FALSE(made->contains("certainty"));
    EXPECT_TRUE(m.machine.Exists(m.pluginInFirefox));
}

// What a real call changed is seen on the machine, not taken from its
// answer: a folder delete that stops at a held file has deleted what came
// before it, and the report lists exactly what is gone. The dry run's
// report lists the same.
TEST(TeskhostReport, AFolderDeleteThatFailsListsWhatItRemovedAllTheSame) {
    PayloadMachine m;
    m.machine.WriteFile(m.extension + u"\\chrome\\quillet.jar", "jar");
    const std::u16string rdf = m.extension + u"\\install.rdf";
    const Args run = With({"--in-use", Utf8Of(rdf)}, m.Phases({"install", "pre-payload"}));
    const Reported dry = RunReported(With({"--dry-run"}, run));
    const Reported real = RunReported(run);
    const json* deletion = FindFileCall(real.report, "SHFileOperationW");
    ASSERT_NE(deletion, nullptr) << real.report.dump(1);
    EXPECT_NE((*deletion)["result"]["code"], 0);
    EXPECT_TRUE(m.machine.Exists(rdf));
    // Each entry of the folder is gone exactly when the report lists it (or its folder).
    std::vector<std::string> listed;
    for (const json& change : (*deletion)["changes"]) {
        EXPECT_EQ(change["change"], "deleted");
        listed.push_back(change["path"]);
    }
    for (const std::u16string& entry : {m.extension + u"\\chrome", m.extension + u"\\chrome\\quillet.jar", rdf}) {
        const std::string path = Utf8Of(entry);
        bool named = false;
        for (const std::string& gone : listed) named = named || path == gone || path.rfind(gone + "\\", 0) == 0;
        EXPECT_EQ(named, !m.machine.Exists(entry)) << path;
    }
    const json* predicted = FindFileCall(dry.report, "SHFileOperationW");
    ASSERT_NE(predicted, nullptr) << dry.report.dump(1);
    EXPECT_EQ((*predicted)["result"]["code"], (*deletion)["result"]["code"]);
    EXPECT_EQ((*predicted)["changes"], (*deletion)["changes"]);
    EXPECT_FALSE((*deletion)["changes"].empty());
}

// Each outcome of a dry run has its own exit status with --detailed-exitcode,
// from its verdict; without it a dry run exits as a real run does. The
// report's outcome names the steps' outcome, as it always has.
TEST(TeskhostReport, EachPredictedOutcomeHasItsOwnExitStatus) {
    struct Case {
        const char* what;
        std::function<Args(PayloadMachine&)> args;
        int detailed;
        int plain;  // without --detailed-exitcode
        const char* prediction;
        const char* goal;
    };
    const Case cases[] = {
        {"a phase that changes nothing",
         [](PayloadMachine& m) {
             return m.Phases({"install", "pre-system-check"});
         },
         0, 0, "nothingWouldChange", "nothingToDo"},
        {"a whole install", [](PayloadMachine& m) { return m.WholeRun("install"); }, 10, 0, "changesWouldSucceed",
         "reached"},
        {"the plug-in loaded by a running Firefox",
         [](PayloadMachine& m) {
             return With({"--loaded", Utf8Of(m.pluginInFirefox)}, m.Phases({"reinstall", "pre-payload"}));
         },
         12, 0, "stepWouldFail", "notReached"},
        // No supported Firefox: the hook has nothing to do, which fails nothing.
        {"Firefox 4.0",
         [](PayloadMachine& m) {
             m.machine.SetString(hook_lines::kMozilla, u"CurrentVersion", u"4.0");
             return m.Phases({"install", "pre-payload"});
         },
         0, 0, "stepWouldFail", "nothingToDo"},
        {"a phase the hook does not know",
         [](PayloadMachine& m) {
             return m.Phases({"install", "9"});
         },
         12, 4, "stepWouldFail", "nothingToDo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PayloadMachine m;
        const Args run = c.args(m);
        const Reported detailed = RunReported(With({"--dry-run", "--detailed-exitcode"}, run));
        EXPECT_EQ(detailed.run.exitStatus, c.detailed) << detailed.run.standardError;
        EXPECT_EQ(detailed.report["outcome"]["exitStatus"], c.detailed);
        EXPECT_EQ(detailed.report["outcome"]["detailedExitStatus"], c.detailed);
        EXPECT_EQ(detailed.report["outcome"]["prediction"], c.prediction);
        EXPECT_EQ(detailed.report["verdict"]["goal"], c.goal);
        const Reported plain = RunReported(With({"--dry-run"}, run));
        EXPECT_EQ(plain.run.exitStatus, c.plain) << plain.run.standardError;
        EXPECT_EQ(plain.report["outcome"]["prediction"], c.prediction);
        EXPECT_EQ(plain.report["outcome"]["detailedExitStatus"], c.detailed);
        EXPECT_EQ(plain.run.standardOutput, detailed.run.standardOutput);
    }
}

// Without a log callback no line closes a step, so a dry run predicts no
// outcome of its steps; its verdict is the machine's, predicted from its
// file calls all the same, and --detailed-exitcode tells it.
TEST(TeskhostReport, ADryRunWithoutALogCallbackPredictsNoOutcome) {
    PayloadMachine m;
    const Args run =
        With({"--no-callback", "--loaded", Utf8Of(m.pluginInFirefox)}, m.Phases({"reinstall", "pre-payload"}));
    const Reported dry = RunReported(With({"--dry-run"}, run));
    EXPECT_EQ(dry.run.exitStatus, 0) << dry.run.standardError;
    EXPECT_EQ(dry.report["outcome"]["prediction"], nullptr);
    EXPECT_NE(FindFileCall(dry.report, "DeleteFileW"), nullptr) << "the file calls are predicted all the same";
    EXPECT_EQ(dry.report["calls"][0]["steps"], json::array());
    const Reported detailed = RunReported(With({"--dry-run", "--detailed-exitcode"}, run));
    EXPECT_EQ(detailed.run.exitStatus, 12) << detailed.run.standardError;
    EXPECT_EQ(detailed.report["verdict"]["goal"], "notReached");
}

#ifdef _WIN32
// What opens cannot tell (a library loaded behind a program that holds it
// open without sharing writing): the delete is predicted to succeed, and
// might fail. Under Wine and Windows only: the emulation always knows.
TEST(TeskhostReport, AStepThatMightFailHasItsOwnExitStatus) {
    PayloadMachine m;
    m.machine.LoadAsLibrary(m.pluginInFirefox);
    m.machine.HoldOpen(m.pluginInFirefox, 1, 1 | 4);  // reading, sharing reading and deleting
    const Reported dry =
        RunReported(With({"--dry-run", "--detailed-exitcode"}, m.Phases({"uninstall", "pre-payload"})));
    EXPECT_EQ(dry.run.exitStatus, 11) << dry.run.standardError;
    EXPECT_EQ(dry.report["outcome"]["prediction"], "stepMightFail");
    const json* predicted = FindFileCall(dry.report, "DeleteFileW");
    ASSERT_NE(predicted, nullptr);
    EXPECT_EQ((*predicted)["certainty"], "might");
    EXPECT_EQ((*predicted)["result"]["code"], 0);
    EXPECT_TRUE(Contains((*predicted)["unknown"].get<std::string>(), "loaded it as a library"));
}
#endif

// teskhost that cannot run exits with 1, and its report says why; a usage
// error is 2, with --detailed-exitcode as without it.
TEST(TeskhostReport, ARunThatCannotRunOrIsMisusedHasItsOwnExitStatus) {
    const Reported unloadable = RunReported({"--library", FileBesideTest("no-such-library.module"), "install"});
    EXPECT_EQ(unloadable.run.exitStatus, 1);
    EXPECT_EQ(unloadable.report["outcome"]["exitStatus"], 1);
    EXPECT_EQ(unloadable.report["outcome"]["error"]["code"], "libraryNotLoaded");
    EXPECT_TRUE(Contains(unloadable.report["outcome"]["error"]["message"].get<std::string>(), "no-such-library"))
        << unloadable.report["outcome"];
    EXPECT_EQ(unloadable.report["calls"], json::array());

    const Reported badPayload =
        RunReported({"--dry-run", "--detailed-exitcode", "--payload", FileBesideTest("no-such-payload"), "--property",
                     "INSTALLDIR=C:\\P", "install"});
    EXPECT_EQ(badPayload.run.exitStatus, 2);
    EXPECT_EQ(badPayload.report["outcome"]["exitStatus"], 2);
    EXPECT_EQ(badPayload.report["outcome"]["error"]["code"], "payloadNotAFolder");
    EXPECT_TRUE(Contains(badPayload.report["outcome"]["error"]["message"].get<std::string>(), "is not a folder"));

    // Refused before a report could be named: no file is written.
    for (const Args& args : {Args{"--json", "-", "-z", "install"}, Args{"--json", "", "install"},
                             Args{"--dry-run", "--detailed-exitcode", "--bogus"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const ProcessResult usage = RunProcess(ProgramBesideTest("teskhost"), args);
        EXPECT_EQ(usage.exitStatus, 2);
        EXPECT_EQ(usage.standardOutput, "");
        EXPECT_TRUE(Contains(usage.standardError, "usage: teskhost")) << usage.standardError;
    }
    const ProcessResult noFolder =
        RunProcess(ProgramBesideTest("teskhost"),
                   {"--json", FileBesideTest("no-such-folder") + "/report.json", "install", "session-open"});
    EXPECT_EQ(noFolder.exitStatus, 2);
    EXPECT_EQ(noFolder.standardOutput, "");  // not one phase ran
    EXPECT_TRUE(Contains(noFolder.standardError, "cannot be written")) << noFolder.standardError;
}

// The report is begun beside FILE and moved onto it at the end; it replaces
// only an earlier report, so that a slip in FILE never costs a file (the
// plug-in among them, under a dry run too).
TEST(TeskhostReport, AReportReplacesOnlyAnEarlierReportAndOnlyAtTheEnd) {
    PayloadMachine m;
    const std::string plugin = m.machine.HostPathOf(m.pluginInFirefox);
    const std::optional<std::string> pluginBytes = m.machine.ReadFile(m.pluginInFirefox);
    const ProcessResult onPlugin = RunProcess(
        ProgramBesideTest("teskhost"), With({"--dry-run", "--json", plugin}, m.Phases({"reinstall", "pre-payload"})));
    EXPECT_EQ(onPlugin.exitStatus, 2) << onPlugin.standardError;
    EXPECT_EQ(onPlugin.standardOutput, "");  // not one phase ran
    EXPECT_EQ(m.machine.ReadFile(m.pluginInFirefox), pluginBytes);

    // Named as no report is, so that the suite's check of every report passes it by.
    const std::string notesPath = NewReportPath() + ".notes";
    {
        std::ofstream notes(std::filesystem::u8path(notesPath), std::ios::binary);
        notes << "{\"format\": 5}\n";  // no text where a report has its format's name
    }
    const ProcessResult overNotes =
        RunProcess(ProgramBesideTest("teskhost"), {"--json", notesPath, "install", "session-open"});
    EXPECT_EQ(overNotes.exitStatus, 2);
    EXPECT_TRUE(Contains(overNotes.standardError, "is no teskhost report")) << overNotes.standardError;
    EXPECT_EQ(ReadReport(notesPath), json::parse(R"({"format": 5})"));

    const std::string path = NewReportPath();
    for (const char* run : {"the first run", "a run over its report"}) {
        SCOPED_TRACE(run);
        const ProcessResult written =
            RunProcess(ProgramBesideTest("teskhost"), {"--json", path, "install", "session-open"});
        EXPECT_EQ(written.exitStatus, 0) << written.standardError;
        EXPECT_EQ(ReadReport(path)["format"], "teskhost-report");
    }
    // Nothing of its own left beside it (another test's teskhost, killed, may leave its own).
    const std::string leftBeside = std::filesystem::u8path(path).filename().u8string() + ".partial-";
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::u8path(path).parent_path())) {
        EXPECT_FALSE(Contains(entry.path().filename().u8string(), leftBeside)) << entry.path();
    }
}

#ifndef _WIN32
// Over the emulation the machine is a folder: a report in it would change
// the machine that the hook sees, and is refused.
TEST(TeskhostReport, AReportBelowTheMachineFolderIsRefused) {
    PayloadMachine m;
    const std::u16string inMachine = m.machine.Folder() + u"\\report.json";
    const ProcessResult run = RunProcess(
        ProgramBesideTest("teskhost"),
        With({"--dry-run", "--json", m.machine.HostPathOf(inMachine)}, m.Phases({"install", "pre-payload"})));
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_TRUE(Contains(run.standardError, "is on the machine that the hook sees")) << run.standardError;
    EXPECT_FALSE(m.machine.ReadFile(inMachine).has_value());
}

// Log lines that cannot be written fail a dry run too: 1, whatever it predicts.
TEST(TeskhostReport, LinesThatCannotBeWrittenMakeADryRunExitWithOne) {
    PayloadMachine m;
    const std::string path = NewReportPath();
    // sh -c: $0 is teskhost, $1 the report, the rest the run.
    const std::string command =
        "report=$1; shift; exec \"$0\" --json \"$report\" --dry-run --detailed-exitcode \"$@\" >/dev/full";
    const Args args = With({"-c", command, ProgramBesideTest("teskhost"), path}, m.WholeRun("install"));
    const ProcessResult run = RunProcess("/bin/sh", args);
    EXPECT_EQ(run.exitStatus, 1) << run.standardError;
    EXPECT_TRUE(Contains(run.standardError, "could not all be written")) << run.standardError;
    const json report = ReadReport(path);
    EXPECT_EQ(report["outcome"]["exitStatus"], 1);
    EXPECT_EQ(report["outcome"]["error"]["code"], "linesNotWritten");
}
#endif

// The uninstall's dry run takes as removed only the payload's files that are
// there, as the real run counts the files it removes.
TEST(TeskhostReport, TheUninstallCountsOnlyTheFilesThatAreThere) {
    PayloadMachine m;
    m.machine.WriteFile(m.payload + u"\\Corvane Quillet Tesk5.1\\readme.txt", "readme");
    m.machine.WriteFile(m.payload + u"\\Corvane Quillet Tesk5.1\\licence.txt", "licence");
    ASSERT_EQ(RunReported(m.WholeRun("install")).run.exitStatus, 0);
    const std::u16string product = m.product + u"\\Corvane Quillet Tesk5.1";
    ASSERT_TRUE(m.machine.Exists(product + u"\\readme.txt"));
    // Gone before the uninstall, as a user may have deleted it.
    const std::string readme = m.machine.HostPathOf(product + u"\\readme.txt");
    ASSERT_EQ(std::remove(readme.c_str()), 0);

    const Reported dry = RunReported(With({"--dry-run"}, m.WholeRun("uninstall")));
    EXPECT_EQ(dry.report["payload"]["files"], 2) << dry.run.standardError;
    EXPECT_TRUE(Contains(dry.run.standardError, "teskhost: dry run: 2 of the 3 files of ")) << dry.run.standardError;
    EXPECT_TRUE(Contains(dry.run.standardError, " taken as removed from " + Utf8Of(m.product) + ", 1 not there\n"))
        << dry.run.standardError;
    const Reported real = RunReported(m.WholeRun("uninstall"));
    EXPECT_EQ(real.report["payload"]["files"], 2);
    EXPECT_TRUE(Contains(real.run.standardError, "teskhost: removed 2 files of ")) << real.run.standardError;
}

// Log lines are bytes in the machine's ANSI code page. The report carries
// each as text, decoded from that code page; where the text would not give
// the bytes back, their base64 too.
TEST(TeskhostReport, LogLinesAreCarriedAsTextAndWhereTheTextIsNotExactAsTheirBytes) {
    TestMachine machine;
    const std::string library = FileBesideTest("echolines.module");
    const Reported cafe = RunReported({"--library", library, "--property", "L=Caf\xC3\xA9", "install", "pre-payload"});
    ASSERT_EQ(cafe.run.exitStatus, 0) << cafe.run.standardError;
    EXPECT_EQ(cafe.run.standardOutput, "Caf\xC3\xA9\n");
    if (cafe.report["machine"]["ansiCodePage"] == 1252) {
        // The two bytes of UTF-8 "é" are two characters of code page 1252.
        EXPECT_EQ(cafe.report["calls"][0]["lines"], json::parse(R"([{"text":"Caf\u00c3\u00a9"}])"));
    }
#ifndef _WIN32
    // A machine whose ANSI code page is UTF-8, and a line that is no UTF-8.
    machine.SetString(u"SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage", u"ACP", u"65001");
    const Reported bytes = RunReported({"--library", library, "--property", "L=a\xFF\xC3", "install", "pre-payload"});
    EXPECT_EQ(bytes.report["machine"]["ansiCodePage"], 65001);
    EXPECT_EQ(bytes.report["calls"][0]["lines"], json::parse(R"([{"text":"a\ufffd\ufffd","base64":"Yf/D"}])"));
    EXPECT_EQ(bytes.run.standardOutput, "a\xFF\xC3\n");
    const Reported utf8 = RunReported({"--library", library, "--property", "L=Caf\xC3\xA9", "install", "pre-payload"});
    EXPECT_EQ(utf8.report["calls"][0]["lines"], json::parse(R"([{"text":"Caf\u00e9"}])"));
#endif
}

// --json - puts the report on standard output in place of the lines, which it holds.
TEST(TeskhostReport, TheReportOnStandardOutputTakesThePlaceOfTheLines) {
    PayloadMachine m;
    const Args run = m.Phases({"install", "pre-payload"});
    const ProcessResult lines = RunProcess(ProgramBesideTest("teskhost"), With({"--dry-run"}, run));
    const ProcessResult document = RunProcess(ProgramBesideTest("teskhost"), With({"--dry-run", "--json", "-"}, run));
    EXPECT_EQ(document.exitStatus, 0) << document.standardError;
    EXPECT_EQ(document.standardError, lines.standardError);
    const json report = json::parse(document.standardOutput, nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << document.standardOutput;
    std::string text;
    for (const json& line : report["calls"][0]["lines"]) text += line["text"].get<std::string>() + "\n";
    EXPECT_EQ(text, lines.standardOutput);
    // Into the report folder too, for the schema.
    std::ofstream(std::filesystem::u8path(NewReportPath()), std::ios::binary) << document.standardOutput;
}
