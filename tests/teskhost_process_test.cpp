// teskhost_process_test.cpp - teskhost run as a person runs it: its output streams and exit codes.
#include <gtest/gtest.h>

#include <clocale>
#include <optional>
#include <string>
#include <vector>

#include "Firefox36Machine.h"
#include "PayloadMachine.h"
#include "Platform.h"
#include "Process.h"
#include "Teskhost.h"
#include "TestMachine.h"

#ifndef _WIN32
#include <unistd.h>

#include <filesystem>
#endif

namespace {

std::string Repeat(const std::string& text, int times) {
    std::string repeated;
    for (int i = 0; i < times; ++i) repeated += text;
    return repeated;
}

bool StartsWith(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

TEST(TeskhostProcess, SessionPhasesPrintExactlyTheHookLines) {
    const ProcessResult run = Teskhost({"uninstall", "session-open", "pre-system-check", "session-close"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.standardOutput,
              "In UninstallSessionOpenProc\nIn UninstallPreSystemCheckProc\nIn UninstallSessionCloseProc\n");
    EXPECT_EQ(run.standardError,
              "teskhost: uninstall session-open -> 0\n"
              "teskhost: uninstall pre-system-check -> 0\n"
              "teskhost: uninstall session-close -> 0\n");
}

TEST(TeskhostProcess, WholeRunOpensAndClosesTheSession) {
    const ProcessResult run = Teskhost({"--no-callback", "install"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.standardOutput, "");  // no callback, no lines
    EXPECT_EQ(run.standardError,
              "teskhost: init-session -> 0\n"
              "teskhost: install session-open -> 0\n"
              "teskhost: install pre-system-check -> 0\n"
              "teskhost: install pre-payload -> 0\n"
              "teskhost: install post-payload -> 0\n"
              "teskhost: install session-close -> 0\n"
              "teskhost: close-session -> 0\n");
}

TEST(TeskhostProcess, ExitStatusIsTheFirstNonzeroPhaseResult) {
    struct Case {
        Args args;
        int exitStatus;
        std::string output;
    };
    const Case cases[] = {
        {{"7", "session-open"}, 3, "Unsupported install mode specified.\n"},
        {{"install", "9", "session-open"}, 4, "Unsupported entry mode specified.\nIn InstallSessionOpenProc\n"},
        {{"install", "session-open", "-1"}, 4, "In InstallSessionOpenProc\nUnsupported entry mode specified.\n"},
        {{"5"}, 3, Repeat("Unsupported install mode specified.\n", 5)},  // every phase of a whole run
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ProcessResult run = Teskhost(c.args);
        EXPECT_EQ(run.exitStatus, c.exitStatus);
        EXPECT_EQ(run.standardOutput, c.output);
    }
}

TEST(TeskhostProcess, UsageErrorsExitWithTwoAndAReason) {
    const Args cases[] = {
        {}, {"--bogus", "install"}, {"--property", "X", "install"}, {"install", "later"}, {"--library"}};
    for (const Args& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const ProcessResult run = Teskhost(args);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.standardOutput, "");
        EXPECT_TRUE(StartsWith(run.standardError, "teskhost: ")) << run.standardError;
        EXPECT_NE(run.standardError.find("usage: teskhost"), std::string::npos);
    }
}

TEST(TeskhostProcess, HelpGoesToStandardOutput) {
    const ProcessResult run = Teskhost({"--help"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(StartsWith(run.standardOutput, "usage: teskhost")) << run.standardOutput;
}

TEST(TeskhostProcess, UnloadableLibraryExitsWithOne) {
    const ProcessResult run = Teskhost({"--library", FileBesideTest("no-such-library.module"), "install"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_TRUE(StartsWith(run.standardError, "teskhost: ")) << run.standardError;
}

TEST(TeskhostProcess, LibraryWithoutTheEntryPointsExitsWithOne) {
    const ProcessResult run = Teskhost({"--library", FileBesideTest("hookless.module"), "install"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.standardError.find("TeskInstallerCustomHook"), std::string::npos) << run.standardError;
}

// The first nonzero phase result is the exit status where an exit status can
// carry it; one that it cannot, or that it would carry as 0, is 255.
TEST(TeskhostProcess, APhaseResultIsTheExitStatusWhereItFits) {
    TestMachine machine;
    const struct {
        const char* result;
        int exitStatus;
    } cases[] = {{"0", 0}, {"3", 3}, {"255", 255}, {"256", 255}, {"512", 255}, {"-1", 255}, {"-256", 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        const ProcessResult run = Teskhost({"--library", FileBesideTest("echolines.module"), "--property",
                                            std::string("RESULT=") + c.result, "install", "pre-payload"});
        EXPECT_EQ(run.exitStatus, c.exitStatus) << run.standardError;
        EXPECT_NE(run.standardError.find(std::string("pre-payload -> ") + c.result + "\n"), std::string::npos)
            << run.standardError;
    }
}

TEST(TeskhostProcess, PayloadIsLaidDownBetweenThePayloadPhasesAndTakenAwayOnUninstall) {
    TestMachine machine;  // the child process sees the same machine
    const std::u16string firefox = machine.Folder() + u"\\Mozilla Firefox";
    const std::u16string product = machine.Folder() + u"\\Product";
    const std::u16string payload = machine.Folder() + u"\\payload";
    machine.SetString(hook_lines::kAppPaths, u"Path", firefox);
    machine.SetString(hook_lines::kMozilla, u"CurrentVersion", u"3.6");
    machine.CreateFolder(firefox + u"\\plugins");
    machine.CreateFolder(payload + hook_lines::kSubPath);
    machine.WriteFile(payload + hook_lines::kSubPath + u"\\npQuillet.dll", "plug-in 5.1");
    // INSTALLDIR is the Windows path, as an installer passes it; the payload a folder of this platform.
    const std::string installDir(product.begin(), product.end());  // ASCII here
    Args install = {"--payload", machine.HostPathOf(payload), "--property", "INSTALLDIR=" + installDir, "install"};
    const ProcessResult installed = Teskhost(install);
    EXPECT_EQ(installed.exitStatus, 0) << installed.standardError;
    EXPECT_NE(installed.standardOutput.find("InstallFirefoxPlugin-> Installation succeeded"), std::string::npos);
    EXPECT_NE(installed.standardError.find("teskhost: laid down 1 files"), std::string::npos)
        << installed.standardError;
    EXPECT_EQ(machine.ReadFile(firefox + u"\\plugins\\npQuillet.dll"), "plug-in 5.1");

    install.back() = "uninstall";
    const ProcessResult removed = Teskhost(install);
    EXPECT_EQ(removed.exitStatus, 0) << removed.standardError;
    EXPECT_FALSE(machine.Exists(firefox + u"\\plugins\\npQuillet.dll"));
    EXPECT_FALSE(machine.Exists(product));  // what was laid down is gone again
}

TEST(TeskhostProcess, PropertyValuesReachTheHookAsUtf8) {
    // "C:\Café" as UTF-8 on the command line; on Windows teskhost reads it back
    // from the wide command line. The hook logs it in the thread's code page.
    const ProcessResult run = Teskhost({"--property", "INSTALLDIR=C:\\Caf\xC3\xA9", "install", "pre-payload"});
    EXPECT_EQ(run.exitStatus, 0);
    const char16_t directory[] = u"C:\\Caf\u00E9\\Corvane Quillet Tesk5.1\\Plugins\\FirefoxPlugin";
    // teskhost takes the user's locale, which sets the code page it renders in.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    (void)std::setlocale(LC_ALL, "");  // as teskhost does: where it fails, "C" stays for both
    char rendered[128] = {};
    ASSERT_GT(platform::WideToMultiByte(platform::kCpThreadAcp, 0, directory, -1, rendered, sizeof rendered, nullptr,
                                        nullptr),
              0);
    (void)std::setlocale(LC_ALL, saved.c_str());  // the locale it had a moment ago
    EXPECT_NE(run.standardOutput.find(std::string("GetQL_FFPluginDIR->Source Files are at:") + rendered + "\n"),
              std::string::npos)
        << run.standardOutput;
}

// Whatever teskhost can check is checked before its first call into the
// hook: a run that stops half-way would leave the machine changed.
TEST(TeskhostProcess, PayloadIsCheckedBeforeTheFirstCall) {
    TestMachine machine;
    const std::string here = FileBesideTest(".");
    const std::string missing = FileBesideTest("no-such-payload");
    const std::string file = ProgramBesideTest("teskhost");
    // A payload with a file where the product folder holds a folder.
    const std::u16string payload = machine.Folder() + u"\\payload";
    machine.CreateFolder(payload + u"\\Corvane Quillet Tesk5.1");
    machine.WriteFile(payload + u"\\Corvane Quillet Tesk5.1\\quillet.exe", "exe");
    const std::u16string product = machine.Folder() + u"\\Product";
    machine.CreateFolder(product + u"\\Corvane Quillet Tesk5.1\\quillet.exe");
    machine.WriteFile(machine.Folder() + u"\\firefox.exe", "a file");
    const std::string payloadDir = machine.HostPathOf(payload);
    const std::string folder = Utf8Of(machine.Folder());
    struct Case {
        Args args;
        std::string said;
    };
    const Case cases[] = {
        {{"--payload", here, "install"}, "--payload needs --property INSTALLDIR=..."},
        {{"--payload", here, "--property", "INSTALLDIR=C:\\P", "install", "pre-payload"},
         "--payload needs a whole run"},
        {{"--payload", missing, "--property", "INSTALLDIR=C:\\P", "install"}, "'" + missing + "' is not a folder"},
        {{"--payload", file, "--property", "INSTALLDIR=C:\\P", "install"}, "'" + file + "' is not a folder"},
        {{"--payload", payloadDir, "--property", "INSTALLDIR=" + folder + "\\firefox.exe", "install"}, "INSTALLDIR"},
        {{"--payload", payloadDir, "--property", "INSTALLDIR=" + folder + "\\firefox.exe\\Corvane", "install"},
         "INSTALLDIR"},
        {{"--payload", payloadDir, "--property", "INSTALLDIR=Q:\\Corvane", "install"}, "drive Q:"},
        {{"--payload", payloadDir, "--property", "INSTALLDIR=C:\\", "install"}, "INSTALLDIR"},
        {{"--payload", payloadDir, "--property", "INSTALLDIR=Corvane", "install"}, "INSTALLDIR"},
        // Windows makes the folders "Corvane" and "Programs" of these, while the
        // paths below them keep the blank or a period: every file would fail.
        {{"--payload", payloadDir, "--property", "INSTALLDIR=" + folder + "\\Corvane ", "install"},
         "ends in a blank or in more than one period"},
        {{"--payload", payloadDir, "--property", "INSTALLDIR=" + folder + "\\Corvane..", "--dry-run", "install"},
         "ends in a blank or in more than one period"},
        {{"--payload", payloadDir, "--property", "INSTALLDIR=" + folder + "\\Programs \\Corvane", "install"},
         "ends in a blank or in more than one period"},
        {{"--payload", payloadDir, "--property", "INSTALLDIR=" + folder + "\\Programs..\\Corvane", "install"},
         "ends in a blank or in more than one period"},
        {{"--payload", payloadDir, "--property", "INSTALLDIR=" + Utf8Of(product), "install"},
         "quillet.exe is a folder where the payload has a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ProcessResult run = Teskhost(c.args);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.standardOutput, "");  // not one phase ran
        EXPECT_NE(run.standardError.find(c.said), std::string::npos) << run.standardError;
        EXPECT_EQ(run.standardError.find("->"), std::string::npos) << run.standardError;
    }
    EXPECT_EQ(machine.ReadFile(machine.Folder() + u"\\firefox.exe"), "a file");
    EXPECT_TRUE(machine.IsFolder(product + u"\\Corvane Quillet Tesk5.1\\quillet.exe"));
}

// A payload folder that is the product's folder, under any name, or that
// holds it or lies in it, would be changed as the product's: laid down, its
// files written onto themselves (emptied natively, failing half-way on
// Windows after pre-payload changed Firefox); taken away, deleted. It is
// refused before the first call, dry as real, and nothing changes.
TEST(TeskhostProcess, APayloadThatSharesATreeWithTheProductFolderIsRefused) {
    PayloadMachine m;
    const ProcessResult installed = Teskhost(m.WholeRun("install"));
    ASSERT_EQ(installed.exitStatus, 0) << installed.standardError;
    const std::u16string laidDown = m.product + hook_lines::kSubPath + u"\\npQuillet.dll";
    ASSERT_EQ(m.machine.ReadFile(laidDown), m.machine.ReadFile(m.payloadPlugin));
    const std::u16string productInCapitals = m.machine.Folder() + u"\\CORVANE";  // the same folder to Windows
    struct Case {
        std::string payload;
        std::u16string installDir;
        std::string said;
    };
    const std::string sameFolder = "are one folder";
    const std::string payloadInside = "the payload folder lies in the install folder's tree";
    const std::string installInside = "the install folder lies in the payload folder's tree";
    std::vector<Case> cases = {
        {m.machine.HostPathOf(m.product), m.product, sameFolder},
        {m.machine.HostPathOf(m.product), productInCapitals, sameFolder},
        {m.machine.HostPathOf(m.product + u"\\Corvane Quillet Tesk5.1"), m.product, payloadInside},
        {m.machine.HostPathOf(m.payload), m.payload + u"\\Corvane Quillet Tesk5.1", installInside},
        {m.machine.HostPathOf(m.payload), m.payload + u"\\Product\\Corvane", installInside},  // missing yet
    };
#ifndef _WIN32
    // A link to the product's folder names it too.
    const std::string link = FileBesideTest("product-folder-link");
    std::filesystem::remove(link);
    std::filesystem::create_directory_symlink(m.machine.HostPathOf(m.product), link);
    cases.push_back({link, m.product, sameFolder});
#endif
    const std::string before = m.machine.Snapshot();
    for (const Case& c : cases) {
        for (const Args& mode : {Args{"install"}, Args{"--dry-run", "install"}, Args{"uninstall"}}) {
            SCOPED_TRACE(c.payload + " for INSTALLDIR " + Utf8Of(c.installDir) + ", " + mode.back());
            const ProcessResult run = Teskhost(
                With(Args(mode.begin(), mode.end() - 1), {"--detailed-exitcode", "--payload", c.payload, "--property",
                                                          "INSTALLDIR=" + Utf8Of(c.installDir), mode.back()}));
            EXPECT_EQ(run.exitStatus, 2) << run.standardError;
            EXPECT_EQ(run.standardOutput, "");  // not one phase ran
            EXPECT_NE(run.standardError.find(c.said), std::string::npos) << run.standardError;
            EXPECT_EQ(run.standardError.find("->"), std::string::npos) << run.standardError;
            EXPECT_EQ(m.machine.Snapshot(), before);
        }
    }
#ifndef _WIN32
    std::filesystem::remove(link);
#endif
}

#ifndef _WIN32
// The product's folder mounted elsewhere (a bind mount) is the same folder
// by a name that no link resolves: as a payload it is refused all the same,
// found by device and inode. The mount is made in a mount namespace of the
// run's own (unshare); where the system makes none, the test says so and is
// skipped.
TEST(TeskhostProcess, APayloadThatIsTheProductFolderThroughABindMountIsRefused) {
    PayloadMachine m;
    ASSERT_EQ(Teskhost(m.WholeRun("install")).exitStatus, 0);
    const std::string mountPoint = FileBesideTest("product-bind-mount");
    std::filesystem::remove_all(mountPoint);
    std::filesystem::create_directory(mountPoint);
    const std::string command = "mount --bind \"$1\" \"$2\" && shift 2 && exec \"$@\"";
    const std::string product = m.machine.HostPathOf(m.product);
    const ProcessResult tried =
        RunProcess("/usr/bin/unshare", {"-rm", "/bin/sh", "-c", command, "sh", product, mountPoint, "/bin/true"});
    if (tried.exitStatus != 0) GTEST_SKIP() << "no mount namespace for a bind mount here: " << tried.standardError;
    const std::string before = m.machine.Snapshot();
    for (const char* mode : {"install", "uninstall"}) {
        SCOPED_TRACE(mode);
        const ProcessResult run =
            RunProcess("/usr/bin/unshare",
                       {"-rm", "/bin/sh", "-c", command, "sh", product, mountPoint, ProgramBesideTest("teskhost"),
                        "--payload", mountPoint, "--property", "INSTALLDIR=" + Utf8Of(m.product), mode});
        EXPECT_EQ(run.exitStatus, 2) << run.standardError;
        EXPECT_EQ(run.standardOutput, "");  // not one phase ran
        EXPECT_NE(run.standardError.find("are one folder"), std::string::npos) << run.standardError;
        EXPECT_EQ(m.machine.Snapshot(), before);
    }
    std::filesystem::remove(mountPoint);
}

#endif

// --loaded rehearses a running Firefox, which has its plug-in loaded; --in-use
// another program that holds a file open, with the sharing given. While
// teskhost holds the plug-in, what the hold does not allow fails and leaves
// it untouched; a path that names no file is a usage error before any call.
TEST(TeskhostProcess, LoadedAndInUseHoldAFileForTheRunAsARunningProgramHoldsIt) {
    struct Case {
        Args hold;
        bool deleted;  // by pre-payload
        bool copied;   // by post-payload
    };
    const Case cases[] = {
        {{"--loaded"}, false, false},
        {{"--in-use"}, false, false},
        {{"--in-use=read"}, false, false},
        {{"--in-use=read,write"}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.hold));
        Firefox36Machine firefox36("");
        TestMachine& machine = firefox36.machine;
        const std::u16string& plugin = firefox36.pluginInFirefox;
        machine.WriteLibrary(plugin);  // one that Windows can load
        const std::optional<std::string> library = machine.ReadFile(plugin);
        machine.CreateFolder(firefox36.source);
        machine.WriteFile(firefox36.source + u"\\npQuillet.dll", "new plug-in");
        const Args reinstall = {"--property", "INSTALLDIR=" + Utf8Of(firefox36.product), "reinstall", "pre-payload",
                                "post-payload"};

        const ProcessResult running = Teskhost(With(With(c.hold, {Utf8Of(plugin)}), reinstall));
        EXPECT_EQ(running.exitStatus, 0) << running.standardError;
        EXPECT_NE(running.standardOutput.find(c.deleted ? "UninstallFirefoxPlugin-> Done\n"
                                                        : "UninstallFirefoxPlugin-> Failed\n"),
                  std::string::npos);
        EXPECT_NE(running.standardOutput.find(c.copied ? "InstallFirefoxPlugin-> Installation succeeded\n"
                                                       : "InstallFirefoxPlugin-> Firefox Installation Failed\n"),
                  std::string::npos);
        EXPECT_EQ(machine.ReadFile(plugin), c.copied ? std::optional<std::string>("new plug-in") : library);

        const ProcessResult closed = Teskhost(reinstall);
        EXPECT_NE(closed.standardOutput.find("InstallFirefoxPlugin-> Installation succeeded\n"), std::string::npos);
        EXPECT_EQ(machine.ReadFile(plugin), "new plug-in");

        const std::string missing = Utf8Of(firefox36.firefox + u"\\plugins\\npOther.dll");
        const ProcessResult usage = Teskhost(With(With(c.hold, {missing}), {"install", "pre-payload"}));
        EXPECT_EQ(usage.exitStatus, 2);
        EXPECT_EQ(usage.standardOutput, "");
        std::string said = c.hold[0].substr(0, c.hold[0].find('='));
        said += " '" + missing + "' names no file";
        EXPECT_NE(usage.standardError.find(said), std::string::npos) << usage.standardError;

        // A folder is no file to hold; both platforms say it in one way.
        const std::string folder = Utf8Of(firefox36.firefox + u"\\plugins");
        const ProcessResult held = Teskhost(With(With(c.hold, {folder}), {"install", "pre-payload"}));
        EXPECT_EQ(held.exitStatus, 2);
        EXPECT_NE(held.standardError.find(" '" + folder + "' names no file: it is a folder\n"), std::string::npos)
            << held.standardError;
    }
}

#ifdef _WIN32
// Windows maps only a library as a library: teskhost.exe says so before any call.
TEST(TeskhostProcess, LoadedRefusesAFileThatIsNoLibrary) {
    Firefox36Machine firefox36("plain text, no library");
    const std::string plugin = Utf8Of(firefox36.pluginInFirefox);
    const ProcessResult usage = Teskhost({"--loaded", plugin, "install", "pre-payload"});
    EXPECT_EQ(usage.exitStatus, 2);
    EXPECT_EQ(usage.standardOutput, "");
    EXPECT_NE(usage.standardError.find("--loaded '" + plugin + "' cannot be loaded as a library: error 193"),
              std::string::npos)
        << usage.standardError;
}
#endif

// With -z every log line ends in NUL, so that one holding a line break (from
// an INSTALLDIR with one) still reads as one line.
TEST(TeskhostProcess, NullEndedLinesKeepALineBreakInsideOneLine) {
    const ProcessResult run =
        Teskhost({"--property", "INSTALLDIR=C:\\A\nB", "install", "-z", "session-open", "pre-payload"});
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    ASSERT_FALSE(run.standardOutput.empty());
    EXPECT_EQ(run.standardOutput.back(), '\0');
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = run.standardOutput.find('\0', start)) != std::string::npos; start = end + 1) {
        lines.push_back(run.standardOutput.substr(start, end - start));
    }
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "In InstallSessionOpenProc");
    EXPECT_EQ(lines[1], "In PrePayloadInstallProc");
    EXPECT_EQ(lines[3], "QL FF Plugin Custom Hook: SharedProcs::GetQL_FFPluginDIR");
    EXPECT_EQ(lines[4],
              "QL FF Plugin Custom Hook: GetQL_FFPluginDIR->Source Files are at:C:\\A\nB\\Corvane Quillet "
              "Tesk5.1\\Plugins\\FirefoxPlugin");
}

}  // namespace
