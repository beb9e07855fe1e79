// teskhost_report_file_test.cpp - the report's FILE: which teskhost takes, which it leaves alone, and what every end of
// a run leaves there.
//
// Once FILE is taken, the run's end leaves this run's report there, or no
// file at all: never an earlier run's report, which a pipeline would read
// as this run's. Each report these tests have teskhost write goes to the
// suite's report folder, which the schema check reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "Firefox36Machine.h"
#include "HookLines.h"
#include "Reports.h"
#include "Teskhost.h"
#include "TestMachine.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "windows/Owned.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The folder of the product's plug-in in the product's folder `folder`.
fs::path PluginFolderIn(const std::string& folder) {
    std::u16string below = hook_lines::kSubPath.substr(1);
    std::replace(below.begin(), below.end(), u'\\', u'/');
    return fs::u8path(folder) / fs::path(below);
}

// The Firefox 3.6 machine with a payload that brings the new plug-in, in a
// folder of the test's own beside the test program (natively outside the
// machine folder, as a real payload lies, where PayloadMachine.h keeps it in
// the machine), for whole runs that change the machine.
struct OuterPayloadMachine : Firefox36Machine {
    std::string payload;

    OuterPayloadMachine() : Firefox36Machine("the older plug-in") {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        payload = FileBesideTest(std::string("payload-") + test->name());
        fs::remove_all(fs::u8path(payload));
        const fs::path plugins = PluginFolderIn(payload);
        fs::create_directories(plugins);
        std::ofstream(plugins / "npQuillet.dll", std::ios::binary) << "the new plug-in";
    }
    ~OuterPayloadMachine() {
        std::error_code ignored;
        fs::remove_all(fs::u8path(payload), ignored);
    }
    OuterPayloadMachine(const OuterPayloadMachine&) = delete;
    OuterPayloadMachine& operator=(const OuterPayloadMachine&) = delete;

    Args WholeRun(const std::string& mode) const {
        return {"--payload", payload, "--property", "INSTALLDIR=" + Utf8Of(product), mode};
    }
    // The payload's files and bytes, as text.
    std::string PayloadSnapshot() const {
        std::string text;
        for (const auto& entry : fs::recursive_directory_iterator(fs::u8path(payload))) {
            text += entry.path().u8string() + "\n";
            if (entry.is_regular_file()) text += BytesOf(entry.path().u8string()) + "\n";
        }
        return text;
    }
};

// A whole install, dry or real, with its report at `path`: refused as a
// usage error that says `why`, before one phase runs.
void ExpectInstallRefusesReport(const OuterPayloadMachine& m, const std::string& path, bool dry, const char* why) {
    SCOPED_TRACE(path + (dry ? " (dry run)" : " (real run)"));
    Args args = With({"--json", path}, m.WholeRun("install"));
    if (dry) args.insert(args.begin(), "--dry-run");
    const ProcessResult run = Teskhost(args);
    EXPECT_EQ(run.exitStatus, 2) << run.standardError;
    EXPECT_EQ(run.standardOutput, "");  // not one phase ran
    EXPECT_TRUE(Contains(run.standardError, why)) << run.standardError;
}

// An earlier run's report at `path`: what a usage error must not leave standing.
json WriteEarlierReport(const std::string& path) {
    const ProcessResult earlier = Teskhost({"--json", path, "install", "session-open"});
    EXPECT_EQ(earlier.exitStatus, 0) << earlier.standardError;
    json report = ReadJson(path);
    EXPECT_EQ(report["outcome"]["exitStatus"], 0);
    return report;
}

// Now in RFC 3339 to the second, `shift` seconds away, for comparing the
// report's times as text (one format: text order is time order).
std::string Rfc3339Now(int shift) {
    const std::time_t now = std::time(nullptr) + shift;
    char text[32];
    (void)std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000Z", std::gmtime(&now));
    return text;
}

bool IsUuid4(const std::string& id) {
    if (id.size() != 36 || id[14] != '4' || std::string("89ab").find(id[19]) == std::string::npos) return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash != (id[i] == '-')) return false;
        if (!dash && std::string("0123456789abcdef").find(id[i]) == std::string::npos) return false;
    }
    return true;
}

}  // namespace

// Each report tells its own run: a new id, when it started and ended, the
// command line as given and --detailed-exitcode among the inputs, so that a
// consumer can tell this run's report from an earlier one.
TEST(TeskhostReportFile, TheReportTellsItsOwnRun) {
    TestMachine machine;
    const std::string path = NewReportPath();
    std::vector<std::string> ids;
    for (const bool detailed : {false, true}) {
        SCOPED_TRACE(detailed ? "--detailed-exitcode" : "plain");
        Args args = {"--json", path, "--dry-run", "install", "session-open"};
        if (detailed) args.insert(args.begin() + 2, "--detailed-exitcode");
        const std::string before = Rfc3339Now(-1);
        const ProcessResult run = Teskhost(args);
        const std::string after = Rfc3339Now(1);
        ASSERT_EQ(run.exitStatus, 0) << run.standardError;
        const json report = ReadJson(path);
        ASSERT_TRUE(report.contains("run")) << report.dump(1);
        const json& ran = report["run"];
        ASSERT_TRUE(ran["id"].is_string()) << ran;
        EXPECT_TRUE(IsUuid4(ran["id"])) << ran["id"];
        ids.push_back(ran["id"]);
        EXPECT_TRUE(ran["processId"].is_number_unsigned()) << ran;
        ASSERT_TRUE(ran["startedAt"].is_string() && ran["endedAt"].is_string()) << ran;
        const std::string started = ran["startedAt"];
        const std::string ended = ran["endedAt"];
        EXPECT_LE(before, started);
        EXPECT_LE(started, ended);
        EXPECT_LE(ended, after);
        EXPECT_EQ(ran["commandLine"], json(With({ProgramBesideTest("teskhost")}, args)));
        EXPECT_EQ(report["inputs"]["detailedExitcode"], detailed);
    }
    EXPECT_NE(ids[0], ids[1]);
}

// Once FILE is taken, a usage error writes a report too, with the error in
// its outcome: no earlier run's report stays at FILE. An error of the
// command line itself leaves the inputs unknown (null); FILE may come after it.
TEST(TeskhostReportFile, AUsageErrorReplacesTheEarlierReport) {
    TestMachine machine;
    struct Case {
        const char* what;
        Args args;  // --json FILE comes before them
        const char* error;
        bool inputsRead;
    };
    const std::string path = NewReportPath();
    const Case cases[] = {
        {"an unknown option", {"--bogus", "install"}, "unknown option --bogus", false},
        {"an unknown option, FILE after it", {"--bogus", "install", "--json", path}, "unknown option --bogus", false},
        {"no MODE", {"--dry-run"}, "no MODE given", false},
        {"an unknown phase", {"install", "no-such-phase"}, "unknown phase 'no-such-phase'", false},
        {"options that exclude each other",
         {"--no-properties", "--property", "A=1", "install"},
         "--no-properties and --property exclude each other",
         false},
        {"a sharing that is none", {"--in-use=bogus", "C:\\x.dll", "install"}, "the sharing is none, or", false},
        {"a property without its value", {"install", "--property"}, "option --property needs a value", false},
        {"a look time out of range", {"--look-time", "9999", "install"}, "not '9999'", false},
        {"a look time out of range, FILE after it",
         {"--look-time", "1,5", "install", "--json", path},
         "option --look-time needs a number of seconds",
         false},
        {"a look time given twice, FILE after it",
         {"--look-time", "1", "--look-time", "2", "install", "--json", path},
         "option --look-time given twice",
         false},
        {"a held file that is not there",
         {"--loaded", "C:\\no\\such\\plug-in.dll", "install", "pre-payload"},
         "names no file",
         true},
        {"a payload that is not there",
         {"--payload", FileBesideTest("no-such-payload"), "--property", "INSTALLDIR=C:\\P", "install"},
         "is not a folder",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const json earlier = WriteEarlierReport(path);
        const Args args = c.args.back() == path ? c.args : With({"--json", path}, c.args);
        const ProcessResult run = Teskhost(args);
        EXPECT_EQ(run.exitStatus, 2) << run.standardError;
        EXPECT_EQ(run.standardOutput, "");  // not one phase ran
        EXPECT_TRUE(Contains(run.standardError, c.error)) << run.standardError;
        const json report = ReadJson(path);
        ASSERT_FALSE(report.is_discarded()) << BytesOf(path);
        EXPECT_NE(report["run"]["id"], earlier["run"]["id"]);
        EXPECT_EQ(report["outcome"]["exitStatus"], 2);
        const json& error = report["outcome"]["error"];
        EXPECT_TRUE(error.is_object() && Contains(error.value("message", ""), c.error)) << report["outcome"];
        EXPECT_EQ(error.value("code", "") == "commandLine", !c.inputsRead) << report["outcome"];
        EXPECT_EQ(report["inputs"].is_object(), c.inputsRead) << report["inputs"];
        EXPECT_EQ(report["calls"], json::array());
        EXPECT_EQ(report["run"]["commandLine"], json(With({ProgramBesideTest("teskhost")}, args)));
        EXPECT_EQ(PartialFilesOf(path), std::vector<std::string>());
    }
}

// A command line that names no one FILE that can be checked leaves every
// FILE it names as it was, and so does a FILE that is refused.
TEST(TeskhostReportFile, ACommandLineThatNamesNoFileToTakeLeavesItAlone) {
    TestMachine machine;
    const std::string path = NewReportPath();
    const std::string other = path + ".other";
    const std::string notes = path + ".notes";  // named as no report is, so that the schema check passes it by
    std::ofstream(fs::u8path(notes), std::ios::binary) << "notes of a person's own\n";
    struct Case {
        const char* what;
        Args args;
        const char* said;
        int exitStatus;
    };
    const Case cases[] = {
        {"--json twice", {"--json", path, "--json", other, "install"}, "option --json given twice", 2},
        {"--root twice", {"--json", path, "--root", "a", "--root", "b", "install"}, "option --root given twice", 2},
        {"--payload twice",
         {"--json", path, "--payload", "a", "--payload", "b", "install"},
         "option --payload given twice",
         2},
        {"a FILE that is no report, after a usage error",
         {"--bogus", "--json", notes, "install"},
         "is there and is no teskhost report",
         2},
        {"--help", {"--json", path, "--help"}, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteEarlierReport(path);
        const std::string earlier = BytesOf(path);
        const ProcessResult run = Teskhost(c.args);
        EXPECT_EQ(run.exitStatus, c.exitStatus) << run.standardError;
        EXPECT_TRUE(Contains(run.standardError, c.said)) << run.standardError;
        EXPECT_EQ(BytesOf(path), earlier);
        EXPECT_EQ(BytesOf(other), "(none)");
        EXPECT_EQ(BytesOf(notes), "notes of a person's own\n");
    }
}

// A report in the payload folder, however the path reaches it, would be laid
// down as one of the product's files (natively a file more than the dry run
// counts; on Windows the half-written report cannot be copied, and the run
// stops half-way): it is refused before anything runs, dry or real.
TEST(TeskhostReportFile, AReportInThePayloadFolderIsRefused) {
    OuterPayloadMachine m;
    const fs::path payload = fs::u8path(m.payload);
    std::vector<std::string> paths = {
        m.payload + "/report.json",
        (PluginFolderIn(m.payload) / "report.json").u8string(),
        (PluginFolderIn(m.payload) / ".." / "report.json").u8string(),
    };
#ifdef _WIN32
    // Windows does not tell letter case apart.
    std::string shouted = m.payload;
    std::transform(shouted.begin(), shouted.end(), shouted.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    paths.push_back(shouted + "\\report.json");
#else
    // A link that leads into it.
    const std::string link = m.payload + "-link";
    fs::remove(fs::u8path(link));
    fs::create_directory_symlink(payload, fs::u8path(link));
    paths.push_back(link + "/report.json");
#endif
    const std::string machineBefore = m.machine.Snapshot();
    const std::string payloadBefore = m.PayloadSnapshot();
    for (const std::string& path : paths) {
        for (const bool dry : {true, false}) {
            ExpectInstallRefusesReport(m, path, dry, "is in the payload folder");
            EXPECT_EQ(m.machine.Snapshot(), machineBefore);
            EXPECT_EQ(m.PayloadSnapshot(), payloadBefore);
        }
    }
#ifndef _WIN32
    fs::remove(fs::u8path(link));
#endif
    // Beside the payload folder, the same run writes its report and lays the payload down.
    const std::string beside = NewReportPath();
    const ProcessResult run = Teskhost(With({"--json", beside}, m.WholeRun("install")));
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_EQ(ReadJson(beside)["payload"]["files"], 1);
    EXPECT_EQ(m.machine.ReadFile(m.pluginInFirefox), "the new plug-in");
}

// A FILE that names a device, or anything but a regular file, is refused
// before anything runs: the report could never be put there, and a real run
// would have changed the machine before that is found. On Windows a name
// that Windows takes for a device, in any folder and with any extension; on
// POSIX a device, a pipe, a folder, or a link to one.
TEST(TeskhostReportFile, AReportThatNamesADeviceOrNoRegularFileIsRefusedBeforeAnythingRuns) {
    OuterPayloadMachine m;
#ifdef _WIN32
    const std::string folder = FileBesideTest("");
    const std::vector<std::string> paths = {"NUL",
                                            "nul.json",
                                            folder + "CON",
                                            folder + "com1",
                                            "LPT1.txt",
                                            folder + "Aux .log",
                                            folder + "prn.report.json",
                                            "C:\\nul.json"};
    const char* said = "names a device of Windows";
#else
    const std::string fifo = FileBesideTest("report-fifo");
    const std::string link = FileBesideTest("report-link-to-null");
    (void)unlink(fifo.c_str());
    (void)unlink(link.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    ASSERT_EQ(symlink("/dev/null", link.c_str()), 0);
    const std::vector<std::string> paths = {"/dev/null", fifo, link, FileBesideTest("reports")};
    const char* said = "is no regular file";
#endif
    const std::string before = m.machine.Snapshot();
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const ProcessResult run = Teskhost(With({"--json", path}, m.WholeRun("install")));
        EXPECT_EQ(run.exitStatus, 2) << run.standardError;
        EXPECT_EQ(run.standardOutput, "");  // not one phase ran
        EXPECT_TRUE(Contains(run.standardError, said)) << run.standardError;
        EXPECT_EQ(m.machine.Snapshot(), before);
    }
#ifndef _WIN32
    (void)unlink(fifo.c_str());
    (void)unlink(link.c_str());
#endif
}

// An empty file at FILE holds nothing to lose (a name that mktemp made, say):
// it is taken, and the report written there.
TEST(TeskhostReportFile, AnEmptyFileIsTaken) {
    TestMachine machine;
    const std::string path = NewReportPath();
    std::ofstream(fs::u8path(path), std::ios::binary).close();
    ASSERT_EQ(BytesOf(path), "");
    const ProcessResult run = Teskhost({"--json", path, "--dry-run", "install", "session-open"});
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_EQ(ReadJson(path)["format"], "teskhost-report") << BytesOf(path);
}

// A read-only FILE (natively a mode without a write bit, on Windows the
// read-only attribute) is kept from being written over, as git and terraform
// keep one: a report does not replace it silently. It is refused before
// anything runs, dry and real, and left as it was; made writable, it is taken.
TEST(TeskhostReportFile, AReadOnlyFileIsRefusedBeforeAnythingRuns) {
    OuterPayloadMachine m;
    const std::string path = NewReportPath();
    const std::string earlier = WriteEarlierReport(path).dump();
    const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    fs::permissions(fs::u8path(path), readOnly);
    const std::string before = m.machine.Snapshot();
    for (const bool dry : {true, false}) {
        ExpectInstallRefusesReport(m, path, dry, "is read-only: a report does not replace it");
        EXPECT_EQ(m.machine.Snapshot(), before);
        EXPECT_EQ(ReadJson(path).dump(), earlier);
    }
    fs::permissions(fs::u8path(path), readOnly | fs::perms::owner_write);
    const ProcessResult run = Teskhost({"--json", path, "--dry-run", "install", "session-open"});
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_NE(ReadJson(path).dump(), earlier);
}

#ifndef _WIN32
// FILE that is a symbolic link to a regular file: the report goes into the
// file that the link leads to, as a shell's redirection writes it, and the
// link stays a link; through a chain of links, a relative one too.
TEST(TeskhostReportFile, AReportThroughALinkGoesToTheFileItLeadsTo) {
    TestMachine machine;
    const std::string target = NewReportPath();
    const json earlier = WriteEarlierReport(target);
    const std::string link = NewReportPath();
    const std::string chain = NewReportPath();
    ASSERT_EQ(symlink(fs::u8path(target).filename().c_str(), link.c_str()), 0);  // relative, beside it
    ASSERT_EQ(symlink(link.c_str(), chain.c_str()), 0);
    for (const std::string& named : {link, chain}) {
        SCOPED_TRACE(named);
        const json before = ReadJson(target);
        const ProcessResult run = Teskhost({"--json", named, "--dry-run", "install", "session-open"});
        EXPECT_EQ(run.exitStatus, 0) << run.standardError;
        EXPECT_TRUE(fs::is_symlink(fs::u8path(named)));
        const json written = ReadJson(target);
        EXPECT_EQ(written["format"], "teskhost-report") << BytesOf(target);
        EXPECT_NE(written["run"]["id"], before["run"]["id"]);
        EXPECT_EQ(PartialFilesOf(named), std::vector<std::string>());
        EXPECT_EQ(PartialFilesOf(target), std::vector<std::string>());
    }
    EXPECT_NE(ReadJson(target)["run"]["id"], earlier["run"]["id"]);
}

// A report put in place keeps the mode of the file it replaces: one that
// its user keeps from others stays so, one that a group shares stays shared.
TEST(TeskhostReportFile, AReportKeepsTheModeOfTheFileItReplaces) {
    TestMachine machine;
    for (const mode_t mode : {mode_t(0600), mode_t(0664)}) {
        SCOPED_TRACE(mode);
        const std::string path = NewReportPath();
        WriteEarlierReport(path);
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        const ProcessResult run = Teskhost({"--json", path, "--dry-run", "install", "session-open"});
        EXPECT_EQ(run.exitStatus, 0) << run.standardError;
        struct stat status;
        ASSERT_EQ(stat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, mode);
    }
}
#endif

// A stream of a file (a ':' in the last part, after the drive) is no file
// of its own on Windows: FILE that names one is refused before anything
// runs. Natively ':' is a plain character of a name, and such a FILE is a
// file like any other.
TEST(TeskhostReportFile, AReportThatNamesAFileStreamIsRefusedOnWindows) {
    TestMachine machine;
    const std::string path = NewReportPath() + ":alt";
    const ProcessResult run = Teskhost({"--json", path, "--dry-run", "install", "session-open"});
#ifdef _WIN32
    EXPECT_EQ(run.exitStatus, 2) << run.standardError;
    EXPECT_EQ(run.standardOutput, "");  // not one phase ran
    EXPECT_TRUE(Contains(run.standardError, "names a stream of a file")) << run.standardError;
    EXPECT_EQ(BytesOf(path.substr(0, path.size() - 4)), "(none)");
#else
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_EQ(ReadJson(path)["format"], "teskhost-report");
    (void)std::remove(path.c_str());
#endif
}

// A report to standard output (--json -) where teskhost was started
// without one would be lost in the null device that takes its place: a
// usage error, said on standard error, before anything runs.
TEST(TeskhostReportFile, AReportToAMissingStandardOutputIsAUsageError) {
    TestMachine machine;
    const ProcessResult run = RunProcess(ProgramBesideTest("teskhost"), {"--json", "-", "install", "session-open"}, 0,
                                         StandardStreams{true, false, true});
    EXPECT_EQ(run.exitStatus, 2) << run.standardError;
    EXPECT_TRUE(Contains(run.standardError,
                         "--json - writes the report to standard output, which teskhost was "
                         "started without"))
        << run.standardError;
    EXPECT_FALSE(Contains(run.standardError, "session-open ->")) << run.standardError;
}

#ifdef _WIN32
// On Windows the machine is the whole system: a FILE in a folder that the
// run reads or changes (Firefox's folder as the registry names it, down to
// the plug-in's own name on a first install, or the old extension's folder;
// the folder that INSTALLDIR names) would change what the run sees, or
// leave the report as the plug-in. It is refused before anything runs, dry
// or real, however the path names the folder.
TEST(TeskhostReportFile, AReportInAFolderThatTheRunChangesIsRefused) {
    OuterPayloadMachine m;
    ASSERT_EQ(std::remove(m.machine.HostPathOf(m.pluginInFirefox).c_str()), 0);  // a first install
    m.machine.CreateFolder(m.product);
    std::string shouted = Utf8Of(m.firefox);
    std::transform(shouted.begin(), shouted.end(), shouted.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const std::vector<std::string> paths = {
        Utf8Of(m.pluginInFirefox),
        Utf8Of(m.extension + u"\\chrome\\report.json"),
        Utf8Of(m.firefox + u"\\report.json"),
        shouted + "\\plugins\\report.json",
        Utf8Of(m.product + u"\\report.json"),
    };
    const std::string before = m.machine.Snapshot();
    for (const std::string& path : paths) {
        for (const bool dry : {true, false}) {
            ExpectInstallRefusesReport(m, path, dry, "' is in ");
            EXPECT_EQ(m.machine.Snapshot(), before);
        }
    }
}

// A FILE that another program holds open cannot be replaced by the report,
// nor removed, when the run ends: the run would change the machine and
// leave the earlier report standing. It is refused before anything runs,
// dry or real, whatever the holder shares, and said as held, not as a file
// that is no report.
TEST(TeskhostReportFile, AReportThatAnotherProgramHoldsOpenIsRefusedBeforeAnythingRuns) {
    OuterPayloadMachine m;
    const std::string path = NewReportPath();
    const std::string earlier = WriteEarlierReport(path).dump();
    const std::string before = m.machine.Snapshot();
    for (const DWORD sharing :
         {DWORD(FILE_SHARE_READ), DWORD(0), DWORD(FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)}) {
        platform::windows::UniqueFile held(CreateFileW(fs::u8path(path).wstring().c_str(), GENERIC_READ, sharing,
                                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_NE(held.get(), INVALID_HANDLE_VALUE) << GetLastError();
        for (const bool dry : {true, false}) {
            SCOPED_TRACE("held sharing " + std::to_string(sharing) + (dry ? " (dry run)" : " (real run)"));
            Args args = With({"--detailed-exitcode", "--json", path}, m.WholeRun("install"));
            if (dry) args.insert(args.begin(), "--dry-run");
            const ProcessResult run = Teskhost(args);
            EXPECT_EQ(run.exitStatus, 2) << run.standardError;
            EXPECT_EQ(run.standardOutput, "");  // not one phase ran
            EXPECT_TRUE(Contains(run.standardError, "is held open by another program")) << run.standardError;
            EXPECT_FALSE(Contains(run.standardError, "is no teskhost report")) << run.standardError;
            EXPECT_EQ(m.machine.Snapshot(), before);
        }
        held.reset();
        EXPECT_EQ(ReadJson(path).dump(), earlier);  // left alone, as refused
    }
    // Let go, it is taken.
    const ProcessResult run = Teskhost(With({"--dry-run", "--json", path}, m.WholeRun("install")));
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_NE(ReadJson(path).dump(), earlier);
}
#endif

// teskhost started without a standard stream keeps its number taken (the
// null device in its place): natively the report never takes descriptor 1
// or 2, so no log line or message of teskhost's lands in it and the next
// run takes it as the report it is; on Windows a missing standard handle
// is no failure to write the log lines. The run ends as with every stream.
TEST(TeskhostReportFile, AMissingStandardStreamNeverLeadsIntoTheReport) {
    TestMachine machine;
    const Args run = {"--library",  FileBesideTest("echolines.module"), "--property", "L=a line of the log", "install",
                      "pre-payload"};
    struct Case {
        const char* what;
        StandardStreams streams;
    };
    const Case cases[] = {
        {"no standard input", {false, true, true}},
        {"no standard output", {true, false, true}},
        {"no standard error", {true, true, false}},
        {"none of the three", {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = NewReportPath();
        const ProcessResult first =
            RunProcess(ProgramBesideTest("teskhost"), With({"--json", path}, run), 0, c.streams);
        EXPECT_EQ(first.exitStatus, 0) << first.standardError;
        const json report = ReadJson(path);
        ASSERT_FALSE(report.is_discarded()) << BytesOf(path);
        EXPECT_EQ(report["calls"][0]["lines"], json::parse(R"([{"text":"a line of the log"}])"));
        EXPECT_EQ(report["outcome"]["exitStatus"], 0);
        const ProcessResult again =
            RunProcess(ProgramBesideTest("teskhost"), With({"--json", path}, run), 0, c.streams);
        EXPECT_EQ(again.exitStatus, 0) << again.standardError;
        const json next = ReadJson(path);
        ASSERT_FALSE(next.is_discarded()) << BytesOf(path);
        EXPECT_EQ(next["outcome"]["exitStatus"], 0);
        EXPECT_EQ(again.standardOutput, c.streams.output ? "a line of the log\n" : "");
    }
}

#ifndef _WIN32
namespace {

// teskhost started in the background with `args`, its standard output into
// `output`; its process id.
pid_t StartTeskhost(const Args& args, const std::string& output) {
    const std::string program = ProgramBesideTest("teskhost");
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& argument : args) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// teskhost's whole install over `m`'s payload, given a larger file that
// passes a file size limit (a full disk, here), so that the payload stops
// half-way; `options` come first, and the report goes to standard output,
// which no limit stops.
ProcessResult InstallOverAPayloadThatStopsHalfWay(const OuterPayloadMachine& m, const std::string& options) {
    std::ofstream(fs::u8path(m.payload) / "zz-larger.bin", std::ios::binary) << std::string(300000, 'x');
    const std::string command = "ulimit -f 200; trap '' XFSZ; exec \"$0\" " + options + "--json - \"$@\"";
    return RunProcess("/bin/sh", With({"-c", command, ProgramBesideTest("teskhost")}, m.WholeRun("install")));
}

// What teskhost with `options`, its report at `path`, and `args` says when a
// file size limit of 0 stops its report (a full disk: ignored, the signal
// leaves a write past the limit failing, EFBIG): its standard output and
// error pass through a pipe, which no limit stops, with "exit status N" after
// them.
std::string SaidWhenTheReportCannotBeWritten(const std::string& options, const std::string& path, const Args& args) {
    const std::string command = "report=$1; shift; { (ulimit -f 0; trap '' XFSZ; exec \"$0\" " + options +
                                "--json \"$report\" \"$@\") 2>&1; echo \"exit status $?\"; } | cat";
    return RunProcess("/bin/sh", With({"-c", command, ProgramBesideTest("teskhost"), path}, args)).standardOutput;
}

}  // namespace

// A report that cannot be written (a full disk: here a file size limit of
// 0) exits 1 and leaves no report: neither its partial file nor the earlier
// report, which would stand for this run.
TEST(TeskhostReportFile, AReportThatCannotBeWrittenLeavesNoEarlierReportStanding) {
    TestMachine machine;
    const std::string path = NewReportPath();
    WriteEarlierReport(path);
    const std::string said = SaidWhenTheReportCannotBeWritten("", path, {"--dry-run", "install", "session-open"});
    EXPECT_TRUE(Contains(said, "\nexit status 1\n")) << said;
    EXPECT_TRUE(Contains(said, "teskhost: the report could not be written")) << said;
    EXPECT_TRUE(Contains(said, "the earlier report at '" + path + "' is removed")) << said;
    EXPECT_EQ(BytesOf(path), "(none)");
    EXPECT_EQ(PartialFilesOf(path), std::vector<std::string>());
}

// The payload folder, or a folder in it, mounted elsewhere (a bind mount) is
// the same folder by another name, which no link resolves: FILE there is
// refused as in the payload folder, its folder compared by device and inode.
// The mount is made in a mount namespace of the run's own (unshare); where
// the system makes none, the test says so and is skipped.
TEST(TeskhostReportFile, AReportInThePayloadFolderThroughABindMountIsRefused) {
    OuterPayloadMachine m;
    const std::string mountPoint = FileBesideTest("payload-bind-mount");
    fs::remove_all(fs::u8path(mountPoint));
    fs::create_directory(fs::u8path(mountPoint));
    const std::string command = "mount --bind \"$1\" \"$2\" && shift 2 && exec \"$@\"";
    const ProcessResult tried =
        RunProcess("/usr/bin/unshare", {"-rm", "/bin/sh", "-c", command, "sh", m.payload, mountPoint, "/bin/true"});
    if (tried.exitStatus != 0) GTEST_SKIP() << "no mount namespace for a bind mount here: " << tried.standardError;
    const std::string machineBefore = m.machine.Snapshot();
    const std::string payloadBefore = m.PayloadSnapshot();
    for (const std::string& mounted : {m.payload, PluginFolderIn(m.payload).u8string()}) {
        for (const bool dry : {true, false}) {
            SCOPED_TRACE(mounted + (dry ? " (dry run)" : " (real run)"));
            Args args = With({"--json", mountPoint + "/report.json"}, m.WholeRun("install"));
            if (dry) args.insert(args.begin(), "--dry-run");
            const ProcessResult run = RunProcess(
                "/usr/bin/unshare",
                With({"-rm", "/bin/sh", "-c", command, "sh", mounted, mountPoint, ProgramBesideTest("teskhost")},
                     args));
            EXPECT_EQ(run.exitStatus, 2) << run.standardError;
            EXPECT_EQ(run.standardOutput, "");  // not one phase ran
            EXPECT_TRUE(Contains(run.standardError, "is in the payload folder")) << run.standardError;
            EXPECT_EQ(m.machine.Snapshot(), machineBefore);
            EXPECT_EQ(m.PayloadSnapshot(), payloadBefore);
        }
    }
    fs::remove(fs::u8path(mountPoint));
}

// A payload that stops half-way (a full disk; here a file size limit that
// the payload's larger file passes) leaves on the machine the files laid
// down before it: the report counts them, and says that it did not
// complete. (The report goes to standard output, which no limit stops.)
TEST(TeskhostReportFile, APayloadThatStopsHalfWayCountsTheFilesItLaidDown) {
    OuterPayloadMachine m;
    const ProcessResult run = InstallOverAPayloadThatStopsHalfWay(m, "");
    EXPECT_EQ(run.exitStatus, 1) << run.standardError;
    EXPECT_TRUE(Contains(run.standardError, "teskhost: FAILED half-way")) << run.standardError;
    const json report = json::parse(run.standardOutput, nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << run.standardOutput;
    EXPECT_EQ(report["payload"]["completed"], false);
    EXPECT_EQ(report["payload"]["files"], 1) << report["payload"];
    EXPECT_EQ(report["outcome"]["error"]["code"], "payloadStoppedHalfWay") << report["outcome"];
    EXPECT_EQ(m.machine.ReadFile(m.source + u"\\npQuillet.dll"), "the new plug-in");
}

// Where a run that asks for --detailed-exitcode exits 1 all the same (its
// payload stopped half-way, its report could not be written), the status
// that teskhost says with its verdict is the one it exits with, and why,
// as the report's outcome says it: a pipeline that reads either sees the
// failure.
TEST(TeskhostReportFile, TheDetailedExitStatusSaidIsTheOneTheRunExitsWith) {
    const auto verdictLine = [](const std::string& said) {
        const std::size_t line = said.find("teskhost: verdict: ");
        return line == std::string::npos ? std::string() : said.substr(line, said.find('\n', line) - line);
    };
    {
        SCOPED_TRACE("the payload stops half-way");
        OuterPayloadMachine m;
        const ProcessResult run = InstallOverAPayloadThatStopsHalfWay(m, "--detailed-exitcode ");
        EXPECT_EQ(run.exitStatus, 1) << run.standardError;
        EXPECT_TRUE(Contains(verdictLine(run.standardError),
                             "; --detailed-exitcode: 1 (the payload could not be changed; the verdict alone gives "))
            << run.standardError;
        const json report = json::parse(run.standardOutput, nullptr, false);
        ASSERT_FALSE(report.is_discarded()) << run.standardOutput;
        EXPECT_EQ(report["outcome"]["exitStatus"], 1);
        EXPECT_EQ(report["outcome"]["detailedExitStatus"], 1);
    }
    {
        SCOPED_TRACE("the report cannot be written");
        TestMachine machine;
        const std::string path = NewReportPath();
        const std::string said =
            SaidWhenTheReportCannotBeWritten("--detailed-exitcode ", path, {"--dry-run", "install"});
        EXPECT_TRUE(Contains(said, "\nexit status 1\n")) << said;
        EXPECT_TRUE(Contains(verdictLine(said),
                             "; --detailed-exitcode: 1 (the report could not be written; the verdict alone gives "))
            << said;
    }
}

// A run ended by SIGINT, SIGTERM, SIGHUP or SIGPIPE while a phase runs
// removes its partial file and the earlier report, then ends by that signal.
// SIGKILL cannot be caught: the partial file and the earlier report stay,
// and the report's run tells that it is no report of this run.
TEST(TeskhostReportFile, AnInterruptedRunLeavesNoReport) {
    TestMachine machine;
    const std::string output = FileBesideTest("interrupted-output.txt");
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGKILL}) {
        SCOPED_TRACE(signal);
        const std::string path = NewReportPath();
        const json earlier = WriteEarlierReport(path);
        (void)unlink(output.c_str());
        const pid_t pid = StartTeskhost({"--json", path, "--library", FileBesideTest("echolines.module"), "--property",
                                         "WAIT=60", "install", "pre-payload"},
                                        output);
        ASSERT_GT(pid, 0);
        // Begun, its partial file made; a moment more for the phase to run.
        EXPECT_TRUE(WaitForFile(path + ".partial-" + std::to_string(pid))) << "the run never began";
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_EQ(kill(pid, signal), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        const std::string partial = path + ".partial-" + std::to_string(pid);
        if (signal == SIGKILL) {
            EXPECT_EQ(BytesOf(partial), "");  // begun, and empty: the report is written at the end
            EXPECT_EQ(ReadJson(path)["run"]["id"], earlier["run"]["id"]);
            (void)unlink(partial.c_str());
        } else {
            EXPECT_EQ(BytesOf(partial), "(none)");
            EXPECT_EQ(BytesOf(path), "(none)");
        }
    }
    (void)unlink(output.c_str());
}
#endif

#ifdef _WIN32
namespace {

// teskhost.exe started in a console of its own; its process.
PROCESS_INFORMATION StartTeskhostInItsOwnConsole(const Args& args) {
    std::wstring line = L"teskhost.exe";
    for (const std::string& argument : args) {
        const std::wstring wide = fs::u8path(argument).wstring();
        line += L" \"" + wide + L"\"";  // no quote or trailing backslash in these arguments
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    const std::wstring program = fs::u8path(ProgramBesideTest("teskhost")).wstring();
    if (!CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr, nullptr,
                        &startup, &process)) {
        process.hProcess = nullptr;
    }
    return process;
}

}  // namespace

// A run ended by Ctrl+C (or Ctrl+Break, its console closed, logging off, a
// shutdown: one handler) while a phase runs removes its partial file and
// the earlier report, then ends as Windows ends a program on Ctrl+C
// (STATUS_CONTROL_C_EXIT; Wine's own handler exits with 0). Ended by
// TerminateProcess, which nothing can catch, the run leaves both.
TEST(TeskhostReportFile, AnInterruptedRunLeavesNoReport) {
    TestMachine machine;
    for (const bool terminated : {false, true}) {
        SCOPED_TRACE(terminated ? "TerminateProcess" : "Ctrl+C");
        const std::string path = NewReportPath();
        const json earlier = WriteEarlierReport(path);
        const PROCESS_INFORMATION process =
            StartTeskhostInItsOwnConsole({"--json", path, "--library", FileBesideTest("echolines.module"), "--property",
                                          "WAIT=60", "install", "pre-payload"});
        ASSERT_NE(process.hProcess, nullptr) << GetLastError();
        const platform::windows::UniqueHandle thread(process.hThread);
        const platform::windows::UniqueHandle teskhost(process.hProcess);
        const std::string partial = path + ".partial-" + std::to_string(process.dwProcessId);
        EXPECT_TRUE(WaitForFile(partial)) << "the run never began";
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a moment more for the phase to run
        if (terminated) {
            EXPECT_TRUE(TerminateProcess(process.hProcess, 9));
        } else {
            // Ctrl+C in teskhost's own console, which this program joins for
            // it, ignoring the event itself.
            (void)FreeConsole();
            EXPECT_TRUE(AttachConsole(process.dwProcessId)) << GetLastError();
            (void)SetConsoleCtrlHandler(nullptr, TRUE);
            EXPECT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << GetLastError();
        }
        EXPECT_EQ(WaitForSingleObject(process.hProcess, 20000), WAIT_OBJECT_0);
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeProcess(process.hProcess, &code));
        if (terminated) {
            EXPECT_EQ(code, 9u);
            EXPECT_EQ(BytesOf(partial), "");  // begun, and empty: the report is written at the end
            EXPECT_EQ(ReadJson(path)["run"]["id"], earlier["run"]["id"]);
            fs::remove(fs::u8path(partial));
        } else {
            EXPECT_EQ(code, static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
            EXPECT_EQ(BytesOf(partial), "(none)");
            EXPECT_EQ(BytesOf(path), "(none)");
        }
    }
}
#endif
