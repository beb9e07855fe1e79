// teskhost_dry_run_test.cpp - teskhost --dry-run: it predicts the real run's lines, says why a step would fail, and
// changes nothing; and the payload as both runs lay it down and take it away.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "DryThenReal.h"
#include "FileHolds.h"
#include "PayloadMachine.h"
#include "Platform.h"
#include "Process.h"
#include "Teskhost.h"
#include "TestMachine.h"

namespace {

// teskhost's program file, as a holder is named.
#ifdef _WIN32
const char kTeskhostImage[] = "teskhost.exe";
#else
const char kTeskhostImage[] = "teskhost";
#endif

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

// A whole mode's later phases are predicted on the machine as the earlier
// ones would leave it: the dry run of each run prints the lines that the
// real run then logs, and changes nothing.
TEST(TeskhostDryRun, WholeRunsArePredictedLineForLineAndChangeNothing) {
    PayloadMachine m;
    const std::string plugin = Utf8Of(m.pluginInFirefox);
    // Firefox running, then a virus scanner and other programs holding the
    // plug-in open, each with its sharing. Windows deletes a file held open
    // with delete sharing only once its holder closes it, and refuses the
    // copy onto its name meanwhile.
    const Args runs[] = {m.WholeRun("install"),
                         With({"--loaded", plugin}, m.WholeRun("reinstall")),
                         With({"--in-use", plugin}, m.WholeRun("reinstall")),
                         With({"--in-use=read,write", plugin}, m.WholeRun("reinstall")),
                         With({"--in-use=read,delete", plugin}, m.WholeRun("reinstall")),
                         m.WholeRun("reinstall"),
                         With({"--in-use=read,write,delete", plugin}, m.WholeRun("reinstall")),
                         m.WholeRun("uninstall"),
                         m.WholeRun("install")};
    for (const Args& run : runs) {
        SCOPED_TRACE(::testing::PrintToString(run));
        if (run[0] == "--in-use=read,write,delete" && WineDeviates(platform::wine::kOpensDeletePendingName)) {
            // Wine 8.0 writes the copy into the file whose deletion is
            // pending, which the dry run predicts Windows to refuse.
            (void)Teskhost(run);
            continue;
        }
        const ProcessResult predicted = DryThenReal(m.machine, run).dry.run;
        EXPECT_NE(predicted.standardError.find("teskhost: dry run: nothing on this machine is changed"),
                  std::string::npos)
            << predicted.standardError;
    }
    EXPECT_EQ(m.machine.ReadFile(m.pluginInFirefox), m.machine.ReadFile(m.payloadPlugin));
}

// Each failing step gives one line on standard error: the step, the path and
// the cause, with Windows' name for the error.
TEST(TeskhostDryRun, EachFailingStepSaysWhy) {
    struct Case {
        const char* what;
        std::function<void(PayloadMachine&)> setUp;
        std::function<Args(const PayloadMachine&)> args;
        std::function<std::string(const PayloadMachine&)> said;
    };
    const auto installDir = [](const PayloadMachine& m) { return "INSTALLDIR=" + Utf8Of(m.product); };
    const auto prePayload = [installDir](const PayloadMachine& m) {
        return Args{"--property", installDir(m), "install", "pre-payload"};
    };
    const Case cases[] = {
        {"no plug-in in Firefox", [](PayloadMachine& m) { m.machine.CreateFolder(m.product); },
         [](const PayloadMachine& m) {
             return Args{"--property", "INSTALLDIR=" + Utf8Of(m.product), "install", "post-payload", "pre-payload",
                         "pre-payload"};
         },
         [](const PayloadMachine& m) {
             return "UninstallFirefoxPlugin: deleting " + Utf8Of(m.pluginInFirefox) + ": ERROR_FILE_NOT_FOUND (2)";
         }},
        {"no plugins folder",
         [](PayloadMachine& m) {
             m.machine.SetString(hook_lines::kAppPaths, u"Path", m.machine.Folder() + u"\\Other Firefox");
             m.machine.CreateFolder(m.machine.Folder() + u"\\Other Firefox");
         },
         [](const PayloadMachine& m) {
             return Args{"--property", "INSTALLDIR=" + Utf8Of(m.payload), "install", "post-payload"};
         },
         [](const PayloadMachine& m) {
             return "InstallFirefoxPlugin: copying " + Utf8Of(m.payload) +
                    "\\Corvane Quillet Tesk5.1\\Plugins\\FirefoxPlugin\\npQuillet.dll to " +
                    Utf8Of(m.machine.Folder()) + "\\Other Firefox\\plugins\\npQuillet.dll: ERROR_PATH_NOT_FOUND (3)";
         }},
        {"the plug-in loaded by a running Firefox: not deleted", [](PayloadMachine&) {},
         [prePayload](const PayloadMachine& m) {
             return With({"--loaded", Utf8Of(m.pluginInFirefox)}, prePayload(m));
         },
         [](const PayloadMachine& m) {
             // The holder named: here teskhost itself, which loads it for the run.
             return "UninstallFirefoxPlugin: deleting " + Utf8Of(m.pluginInFirefox) +
                    ": ERROR_ACCESS_DENIED (5): the file is loaded as a library by a running program (held by " +
                    kTeskhostImage + ", process ";
         }},
        {"the plug-in loaded by a running Firefox: not written over", [](PayloadMachine&) {},
         [](const PayloadMachine& m) {
             return Args{"--loaded",   Utf8Of(m.pluginInFirefox),
                         "--property", "INSTALLDIR=" + Utf8Of(m.payload),
                         "install",    "post-payload"};
         },
         [](const PayloadMachine& m) {
             return "InstallFirefoxPlugin: copying " + Utf8Of(m.payloadPlugin) + " to " + Utf8Of(m.pluginInFirefox) +
                    ": ERROR_SHARING_VIOLATION (32): the file is loaded as a library by a running program";
         }},
        {"the plug-in held open by a program that shares only reading", [](PayloadMachine&) {},
         [prePayload](const PayloadMachine& m) {
             return With({"--in-use", Utf8Of(m.pluginInFirefox)}, prePayload(m));
         },
         [](const PayloadMachine& m) {
             return "UninstallFirefoxPlugin: deleting " + Utf8Of(m.pluginInFirefox) +
                    ": ERROR_SHARING_VIOLATION (32): the file is held open by another program that does not share "
                    "deleting";
         }},
        {"the source held open by a program that shares nothing", [](PayloadMachine&) {},
         [](const PayloadMachine& m) {
             return Args{"--in-use=none", Utf8Of(m.payloadPlugin), "--property", "INSTALLDIR=" + Utf8Of(m.payload),
                         "install",       "post-payload"};
         },
         [](const PayloadMachine& m) {
             return "InstallFirefoxPlugin: copying " + Utf8Of(m.payloadPlugin) + " to " + Utf8Of(m.pluginInFirefox) +
                    ": ERROR_SHARING_VIOLATION (32): the file is held open by another program that does not share "
                    "reading";
         }},
        {"a read-only plug-in: not deleted", [](PayloadMachine& m) { m.machine.SetReadOnly(m.pluginInFirefox); },
         prePayload,
         [](const PayloadMachine& m) {
             return "UninstallFirefoxPlugin: deleting " + Utf8Of(m.pluginInFirefox) +
                    ": ERROR_ACCESS_DENIED (5): the file is read-only";
         }},
        {"a read-only plug-in: not written over", [](PayloadMachine& m) { m.machine.SetReadOnly(m.pluginInFirefox); },
         [](const PayloadMachine& m) {
             return Args{"--property", "INSTALLDIR=" + Utf8Of(m.payload), "install", "post-payload"};
         },
         [](const PayloadMachine& m) {
             return "InstallFirefoxPlugin: copying " + Utf8Of(m.payloadPlugin) + " to " + Utf8Of(m.pluginInFirefox) +
                    ": ERROR_ACCESS_DENIED (5): the file there is read-only";
         }},
        {"a file in use in the old extension folder", [](PayloadMachine&) {},
         [prePayload](const PayloadMachine& m) {
             return With({"--in-use", Utf8Of(m.extension + u"\\install.rdf")}, prePayload(m));
         },
         [](const PayloadMachine& m) {
             return "UninstallFirefoxExtn: deleting the folder " + Utf8Of(m.extension) +
                    ": ERROR_SHARING_VIOLATION (32)";
         }},
        {"a library loaded from the old extension folder",
         [](PayloadMachine& m) { m.machine.WriteLibrary(m.extension + u"\\components.dll"); },
         [prePayload](const PayloadMachine& m) {
             return With({"--loaded", Utf8Of(m.extension + u"\\components.dll")}, prePayload(m));
         },
         [](const PayloadMachine& m) {
             return "UninstallFirefoxExtn: deleting the folder " + Utf8Of(m.extension) +
                    ": ERROR_ACCESS_DENIED (5): the file is loaded as a library by a running program";
         }},
        {"no INSTALLDIR", [](PayloadMachine&) {},
         [](const PayloadMachine&) {
             return Args{"install", "post-payload"};
         },
         [](const PayloadMachine&) { return std::string("InstallFirefoxPlugin: no INSTALLDIR property"); }},
        {"a relative INSTALLDIR", [](PayloadMachine&) {},
         [](const PayloadMachine&) {
             return Args{"--property", "INSTALLDIR=Corvane", "install", "post-payload"};
         },
         [](const PayloadMachine&) {
             return std::string("InstallFirefoxPlugin: INSTALLDIR 'Corvane' is not an absolute folder");
         }},
        {"Firefox 4.0", [](PayloadMachine& m) { m.machine.SetString(hook_lines::kMozilla, u"CurrentVersion", u"4.0"); },
         prePayload,
         [](const PayloadMachine&) {
             return std::string("VerifyFirefoxVersion: the version \"4.0\" does not begin with the digit 3");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PayloadMachine m;
        c.setUp(m);
        const std::string before = m.machine.Snapshot();
        const ProcessResult run = Teskhost(With({"--dry-run"}, c.args(m)));
        EXPECT_EQ(m.machine.Snapshot(), before);
        EXPECT_EQ(run.exitStatus, 0) << run.standardError;
        EXPECT_NE(run.standardError.find("teskhost: would fail: " + c.said(m)), std::string::npos) << run.standardError;
    }
}

TEST(TeskhostDryRun, OneCauseForEachFailingStepAndNoneForSuccess) {
    PayloadMachine m;
    const ProcessResult fine = Teskhost(With({"--dry-run"}, m.WholeRun("install")));
    EXPECT_EQ(Count(fine.standardError, "would fail"), 0u) << fine.standardError;
    // Firefox is not registered: the search fails, once in each of the two sequences.
    TestMachine empty;
    const ProcessResult none = Teskhost({"--dry-run", "--property", "INSTALLDIR=C:\\P", "install"});
    EXPECT_EQ(Count(none.standardError,
                    "teskhost: would fail: SearchForFirefoxPath: opening "
                    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\firefox.exe: "
                    "ERROR_FILE_NOT_FOUND (2)"),
              2u)
        << none.standardError;
}

// A copy carries its source's attributes, and the dry run knows it along a
// run's chain of calls. From a read-only source: the new copy is made
// writable, so the second copy over it and the delete after it go through.
TEST(TeskhostDryRun, ACopyOfAReadOnlySourceIsPredictedAsTheRealRunMakesIt) {
    PayloadMachine m;
    m.machine.SetReadOnly(m.payloadPlugin);
    const Args run = {
        "--property", "INSTALLDIR=" + Utf8Of(m.payload), "install", "pre-payload", "post-payload", "post-payload",
        "pre-payload"};
    const ProcessResult real = DryThenReal(m.machine, run).real.run;
    EXPECT_EQ(Count(real.standardOutput, "InstallFirefoxPlugin-> Installation succeeded\n"), 2u) << real.standardOutput;
    EXPECT_EQ(Count(real.standardOutput, "UninstallFirefoxPlugin-> Done\n"), 2u) << real.standardOutput;
    EXPECT_FALSE(m.machine.Exists(m.pluginInFirefox));
}

// From a hidden source the copy is hidden too, and CopyFileW does not write
// over a hidden file: the second copy fails, and the dry run says so.
TEST(TeskhostDryRun, ACopyOfAHiddenSourceIsHiddenAndTheNextCopyOverItIsPredictedToFail) {
    PayloadMachine m;
    if (!m.machine.SetHidden(m.payloadPlugin)) GTEST_SKIP() << "this file system keeps no file hidden";
    const Args run = {"--property",  "INSTALLDIR=" + Utf8Of(m.payload), "install", "pre-payload", "post-payload",
                      "post-payload"};
    const ProcessResult predicted = Teskhost(With({"--dry-run"}, run));
    EXPECT_NE(predicted.standardError.find("teskhost: would fail: InstallFirefoxPlugin: copying " +
                                           Utf8Of(m.payloadPlugin) + " to " + Utf8Of(m.pluginInFirefox) +
                                           ": ERROR_ACCESS_DENIED (5): the file there is hidden"),
              std::string::npos)
        << predicted.standardError;
    const ProcessResult real = Teskhost(run);
    if (WineDeviates(platform::wine::kOverwritesHiddenFile)) {
        EXPECT_EQ(Count(real.standardOutput, "InstallFirefoxPlugin-> Installation succeeded\n"), 2u);
    } else {
        EXPECT_EQ(predicted.standardOutput, real.standardOutput);
        EXPECT_EQ(Count(real.standardOutput, "InstallFirefoxPlugin-> Firefox Installation Failed\n"), 1u);
    }
}

// The payload's own files: one that a running program holds in INSTALLDIR,
// or a read-only one, cannot be written over, and teskhost says so before its
// first call, in a dry run as in a real one; one that cannot be deleted stays
// on uninstall, and teskhost says so. A read-only file is refused by its
// attribute, as Windows' CopyFileW refuses it (5): Wine as root would write
// over it, keeping the bit, which is Wine's deviation, not Windows'.
TEST(TeskhostDryRun, APayloadFileHeldInTheProductFolderIsSeenBeforeTheFirstCall) {
    struct Case {
        Args hold;
        std::string why;
    };
    const Case cases[] = {
        {{"--in-use"},
         "ERROR_SHARING_VIOLATION (32): the file is held open by another program that does not share "
         "writing"},
        {{"--loaded"}, "ERROR_SHARING_VIOLATION (32): the file is loaded as a library by a running program"},
        {{}, "ERROR_ACCESS_DENIED (5): the file there is read-only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.hold));
        PayloadMachine m;
        ASSERT_EQ(Teskhost(m.WholeRun("install")).exitStatus, 0);
        const std::u16string installed = m.source + u"\\npQuillet.dll";
        if (c.hold.empty()) m.machine.SetReadOnly(installed);
        const std::string before = m.machine.Snapshot();
        const Args hold = c.hold.empty() ? Args{} : With(c.hold, {Utf8Of(installed)});
        if (c.hold.empty()) (void)WineDeviates(platform::wine::kRootOverwritesReadOnlyFile);
        const ProcessResult predicted = Teskhost(With(With({"--dry-run"}, hold), m.WholeRun("reinstall")));
        const ProcessResult real = Teskhost(With(hold, m.WholeRun("reinstall")));
        for (const ProcessResult* run : {&predicted, &real}) {
            EXPECT_EQ(run->exitStatus, 2);
            EXPECT_EQ(run->standardOutput, "");
            EXPECT_NE(run->standardError.find(Utf8Of(installed) + " cannot be written over: " + c.why),
                      std::string::npos)
                << run->standardError;
        }
        EXPECT_EQ(m.machine.Snapshot(), before);

        // Taken away on uninstall, it stays as DeleteFileW leaves it, and
        // teskhost says so as its dry run does.
        const Case stays[] = {
            {{"--in-use"},
             "ERROR_SHARING_VIOLATION (32): the file is held open by another program that does not share deleting"},
            {{"--loaded"}, "ERROR_ACCESS_DENIED (5): the file is loaded as a library by a running program"},
            {{}, "ERROR_ACCESS_DENIED (5): the file is read-only"},
        };
        const std::string stay = Utf8Of(installed) + " stays: " + stays[&c - cases].why;
        const ProcessResult uninstallPredicted = Teskhost(With(With({"--dry-run"}, hold), m.WholeRun("uninstall")));
        EXPECT_NE(uninstallPredicted.standardError.find("teskhost: dry run: " + Utf8Of(installed) + " would stay: "),
                  std::string::npos)
            << uninstallPredicted.standardError;
        const ProcessResult uninstalled = Teskhost(With(hold, m.WholeRun("uninstall")));
        EXPECT_EQ(uninstallPredicted.standardOutput, uninstalled.standardOutput);
        EXPECT_EQ(uninstalled.exitStatus, 0) << uninstalled.standardError;
        EXPECT_NE(uninstalled.standardError.find("\nteskhost: " + stay + "\n"), std::string::npos)
            << uninstalled.standardError;
        EXPECT_NE(uninstalled.standardError.find("teskhost: removed 0 files"), std::string::npos)
            << uninstalled.standardError;
        EXPECT_TRUE(m.machine.Exists(installed));
        EXPECT_FALSE(m.machine.Exists(m.pluginInFirefox));
    }
}

// Where the product has a folder in place of a payload file, or a file in
// place of a payload folder, the uninstall lets it be (DeleteFileW refuses a
// folder, and only an empty folder is removed), says so, and counts no folder
// as a file. Laying the payload down there is refused before the first call.
TEST(TeskhostDryRun, AFolderWhereTheProductHasAFileIsNeverTakenForIt) {
    PayloadMachine m;
    const std::u16string product = m.product + u"\\Corvane Quillet Tesk5.1";
    const std::u16string payload = m.payload + u"\\Corvane Quillet Tesk5.1";
    m.machine.WriteFile(payload + u"\\quillet.exe", "exe");
    m.machine.CreateFolder(payload + u"\\Logs");
    // The product as installed, but for these two: an empty folder, and an
    // empty file, as either would look to a removal that looks no closer.
    m.machine.CreateFolder(m.source);
    m.machine.WriteLibrary(m.source + u"\\npQuillet.dll");
    m.machine.CreateFolder(product + u"\\quillet.exe");
    m.machine.WriteFile(product + u"\\Logs", "");

    const ProcessResult refused = Teskhost(m.WholeRun("reinstall"));
    EXPECT_EQ(refused.exitStatus, 2);
    const bool named =
        refused.standardError.find("quillet.exe is a folder where the payload has a file") != std::string::npos ||
        refused.standardError.find("Logs is a file where the payload has a folder") != std::string::npos;
    EXPECT_TRUE(named) << refused.standardError;

    const std::string stays =
        Utf8Of(product) + "\\quillet.exe stays: ERROR_ACCESS_DENIED (5): a folder stands where the payload has a file";
    const ProcessResult predicted = Teskhost(With({"--dry-run"}, m.WholeRun("uninstall")));
    EXPECT_NE(predicted.standardError.find("teskhost: dry run: " + Utf8Of(product) + "\\quillet.exe would stay: "),
              std::string::npos)
        << predicted.standardError;
    const ProcessResult uninstalled = Teskhost(m.WholeRun("uninstall"));
    EXPECT_EQ(uninstalled.exitStatus, 0) << uninstalled.standardError;
    EXPECT_NE(uninstalled.standardError.find("\nteskhost: " + stays + "\n"), std::string::npos)
        << uninstalled.standardError;
    EXPECT_NE(uninstalled.standardError.find("teskhost: removed 1 files"), std::string::npos)  // the plug-in only
        << uninstalled.standardError;
    EXPECT_TRUE(m.machine.IsFolder(product + u"\\quillet.exe"));
    EXPECT_EQ(m.machine.ReadFile(product + u"\\Logs"), "");
    EXPECT_FALSE(m.machine.Exists(m.source + u"\\npQuillet.dll"));
}

// A product file that a program holds open sharing deleting is deleted, but
// Windows keeps its name until that program closes it (here: when teskhost,
// which holds it for the run, ends), and so the folders above it stay,
// empty; a folder of the payload beside them goes.
TEST(TeskhostDryRun, TheFoldersAboveAFileDeletedWhileHeldOpenStayAsWindowsLeavesThem) {
    PayloadMachine m;
    m.machine.CreateFolder(m.payload + u"\\Corvane Quillet Tesk5.1\\Docs");
    m.machine.WriteFile(m.payload + u"\\Corvane Quillet Tesk5.1\\Docs\\readme.txt", "readme");
    ASSERT_EQ(Teskhost(m.WholeRun("install")).exitStatus, 0);
    const std::u16string docs = m.product + u"\\Corvane Quillet Tesk5.1\\Docs";
    const ProcessResult removed =
        Teskhost(With({"--in-use=read,delete", Utf8Of(docs + u"\\readme.txt")}, m.WholeRun("uninstall")));
    EXPECT_EQ(removed.exitStatus, 0) << removed.standardError;
    EXPECT_NE(removed.standardError.find("teskhost: removed 2 files"), std::string::npos) << removed.standardError;
    EXPECT_FALSE(m.machine.Exists(docs + u"\\readme.txt"));
    EXPECT_TRUE(m.machine.IsFolder(docs));
    EXPECT_EQ(m.machine.List(docs), std::vector<std::u16string>{});
    EXPECT_EQ(m.machine.List(m.product + u"\\Corvane Quillet Tesk5.1"), std::vector<std::u16string>{u"Docs"});
}

// The payload is laid down in the order in which Windows lists names (sorted
// by their upper case, so "[" and "_" after the letters), on both platforms:
// of several product files that refuse it, the first so listed is named.
TEST(TeskhostDryRun, ThePayloadIsWalkedInTheOrderInWhichWindowsListsNames) {
    PayloadMachine m;
    const std::u16string product = m.product + u"\\Corvane Quillet Tesk5.1";
    m.machine.CreateFolder(product);
    for (const char16_t* name : {u"_a.txt", u"[a.txt", u"zb.txt", u"Zc.txt", u"\u00E9.txt", u"yb.txt", u"Ya.txt"}) {
        const std::u16string inProduct = product + u"\\" + name;
        std::u16string inPayload = m.payload + u"\\Corvane Quillet Tesk5.1\\";
        inPayload += name;
        m.machine.WriteFile(inPayload, "new");
        m.machine.WriteFile(inProduct, "old");
        m.machine.SetReadOnly(inProduct);
    }
    const ProcessResult refused = Teskhost(m.WholeRun("reinstall"));
    EXPECT_EQ(refused.exitStatus, 2);
    EXPECT_NE(refused.standardError.find(Utf8Of(product) + "\\Ya.txt cannot be written over"), std::string::npos)
        << refused.standardError;
}

// Names outside ASCII, in the payload and its folders, are laid down and
// taken away as they are: teskhost reads the payload's names as UTF-8 on
// both platforms, not in the ANSI code page.
TEST(TeskhostDryRun, PayloadNamesOutsideAsciiAreLaidDownAndTakenAway) {
    PayloadMachine m;
    const std::u16string folder = u"\\Corvane Quillet Tesk5.1\\Dokumentation \u00DCbersicht";
    const std::u16string file = folder + u"\\Lisez-moi caf\u00E9 \u0436\u20AC.txt";
    m.machine.CreateFolder(m.payload + folder);
    m.machine.WriteFile(m.payload + file, "readme");
    const ProcessResult installed = Teskhost(m.WholeRun("install"));
    EXPECT_EQ(installed.exitStatus, 0) << installed.standardError;
    EXPECT_NE(installed.standardError.find("teskhost: laid down 2 files"), std::string::npos)
        << installed.standardError;
    EXPECT_EQ(m.machine.ReadFile(m.product + file), "readme");
    EXPECT_NE(installed.standardOutput.find("InstallFirefoxPlugin-> Installation succeeded\n"), std::string::npos);

    const ProcessResult removed = Teskhost(m.WholeRun("uninstall"));
    EXPECT_EQ(removed.exitStatus, 0) << removed.standardError;
    EXPECT_NE(removed.standardError.find("teskhost: removed 2 files"), std::string::npos) << removed.standardError;
    EXPECT_FALSE(m.machine.Exists(m.product + folder));
}

// A product folder or file in another letter case, at any level, is the one
// the payload names: it is written over where it stands, with the name it
// has, no second one is made beside it, and the hook finds its plug-in.
TEST(TeskhostDryRun, ProductFoldersAndFilesInAnotherLetterCaseAreThePayloadsOwn) {
    const std::u16string cases[] = {
        u"\\CORVANE QUILLET TESK5.1\\Plugins\\FirefoxPlugin\\npQuillet.dll",
        u"\\Corvane Quillet Tesk5.1\\plugins\\FirefoxPlugin\\npQuillet.dll",
        u"\\Corvane Quillet Tesk5.1\\Plugins\\firefoxplugin\\npQuillet.dll",
        u"\\Corvane Quillet Tesk5.1\\Plugins\\FirefoxPlugin\\NPQUILLET.DLL",
        u"\\corvane quillet tesk5.1\\PLUGINS\\FireFoxPlugin\\NpQuillet.Dll",
    };
    for (const std::u16string& there : cases) {
        SCOPED_TRACE(Utf8Of(there));
        PayloadMachine m;
        m.machine.CreateFolder(m.product + there.substr(0, there.rfind(u'\\')));
        m.machine.WriteFile(m.product + there, "an older plug-in of the product");
        const ProcessResult predicted = Teskhost(With({"--dry-run"}, m.WholeRun("install")));
        const ProcessResult real = Teskhost(m.WholeRun("install"));
        EXPECT_EQ(real.exitStatus, 0) << real.standardError;
        EXPECT_EQ(predicted.standardOutput, real.standardOutput);
        EXPECT_NE(real.standardOutput.find("InstallFirefoxPlugin-> Installation succeeded\n"), std::string::npos);
        EXPECT_EQ(m.machine.ReadFile(m.product + there), m.machine.ReadFile(m.payloadPlugin));
        // One folder at each level, with the name it had.
        std::u16string folder = m.product;
        for (std::size_t start = 1, end; (end = there.find(u'\\', start)) != std::u16string::npos; start = end + 1) {
            EXPECT_EQ(m.machine.List(folder).size(), 1u) << Utf8Of(folder);
            folder += there.substr(start - 1, end - start + 1);
        }
        EXPECT_EQ(m.machine.List(folder), std::vector<std::u16string>{there.substr(there.rfind(u'\\') + 1)});
        EXPECT_EQ(m.machine.ReadFile(m.pluginInFirefox), m.machine.ReadFile(m.payloadPlugin));
    }
}

#ifndef _WIN32
// A folder of this platform can hold names that are one name to Windows. Two
// such files would land on one file, the last in listing order winning:
// teskhost refuses them before its first call. Two such folders are one
// folder, as Windows makes them.
TEST(TeskhostDryRun, PayloadNamesThatAreOneNameToWindowsAreRefusedUnlessBothAreFolders) {
    PayloadMachine m;
    m.machine.WriteFile(m.payload + u"\\Corvane Quillet Tesk5.1\\quillet.exe", "exe");
    m.machine.CreateFolder(m.payload + u"\\corvane quillet tesk5.1");
    m.machine.WriteFile(m.payload + u"\\corvane quillet tesk5.1\\readme.txt", "readme");
    ASSERT_EQ(Teskhost(m.WholeRun("install")).exitStatus, 0);
    EXPECT_EQ(m.machine.List(m.product), std::vector<std::u16string>{u"Corvane Quillet Tesk5.1"});
    EXPECT_EQ(m.machine.ReadFile(m.product + u"\\Corvane Quillet Tesk5.1\\readme.txt"), "readme");

    m.machine.WriteFile(m.payload + u"\\corvane quillet tesk5.1\\QUILLET.EXE", "another exe");
    const std::string before = m.machine.Snapshot();
    for (const char* mode : {"install", "reinstall"}) {
        const ProcessResult refused = Teskhost(m.WholeRun(mode));
        EXPECT_EQ(refused.exitStatus, 2);
        EXPECT_EQ(refused.standardOutput, "");
        EXPECT_NE(refused.standardError.find("are one name to Windows"), std::string::npos) << refused.standardError;
    }
    EXPECT_EQ(m.machine.Snapshot(), before);
}
// A name that Windows does not allow (one of < > : " | ? *, or a backslash,
// which parts a Windows path) cannot be laid down as it is: refused before
// the first call, nothing made.
TEST(TeskhostDryRun, PayloadNamesThatWindowsDoesNotAllowAreRefused) {
    // Characters Windows refuses; its devices' names, also with an extension;
    // names whose blanks or periods at the end Windows drops.
    for (const char* name : {"a?b.txt", "a\\b.txt", "a:b.txt", "CON", "nul.txt", "Aux .log", "com1", "LPT\u00b9.dll",
                             "trail.", "trail "}) {
        SCOPED_TRACE(name);
        PayloadMachine m;
        const std::string folder = m.machine.HostPathOf(m.payload + u"\\Corvane Quillet Tesk5.1");
        std::FILE* file = std::fopen((folder + "/" + name).c_str(), "w");
        ASSERT_NE(file, nullptr);
        (void)std::fclose(file);
        const std::string before = m.machine.Snapshot();
        for (const char* mode : {"install", "uninstall"}) {
            const ProcessResult refused = Teskhost(m.WholeRun(mode));
            EXPECT_EQ(refused.exitStatus, 2);
            EXPECT_EQ(refused.standardOutput, "");
            EXPECT_NE(refused.standardError.find(std::string("'Corvane Quillet Tesk5.1/") + name +
                                                 "' is not a name that Windows allows"),
                      std::string::npos)
                << refused.standardError;
        }
        EXPECT_EQ(m.machine.Snapshot(), before);
    }
}
#endif

// Names are found in any letter case: the payload goes into a product folder
// that stands in another case, as Windows lays it down, and the hook finds
// its plug-in there.
TEST(TeskhostDryRun, AProductFolderInAnotherLetterCaseIsTheSameFolder) {
    PayloadMachine m;
    const std::u16string lower = m.product + u"\\corvane quillet tesk5.1\\plugins\\firefoxplugin";
    m.machine.CreateFolder(lower);
    m.machine.WriteLibrary(lower + u"\\npquillet.dll");
    // A payload without the plug-in: the one already in the product folder is copied.
    const std::u16string payload = m.machine.Folder() + u"\\payload-without-plugin";
    m.machine.CreateFolder(payload + u"\\Corvane Quillet Tesk5.1");
    m.machine.WriteFile(payload + u"\\Corvane Quillet Tesk5.1\\quillet.exe", "exe");
    const Args run = {"--payload", m.machine.HostPathOf(payload), "--property", "INSTALLDIR=" + Utf8Of(m.product),
                      "install"};
    const ProcessResult real = DryThenReal(m.machine, run).real.run;
    EXPECT_EQ(real.exitStatus, 0) << real.standardError;
    EXPECT_NE(real.standardOutput.find("InstallFirefoxPlugin-> Installation succeeded\n"), std::string::npos);
    EXPECT_EQ(m.machine.List(m.product), std::vector<std::u16string>{u"corvane quillet tesk5.1"});
    EXPECT_EQ(m.machine.ReadFile(m.product + u"\\corvane quillet tesk5.1\\quillet.exe"), "exe");
}

// Win32 normalises every path: a Firefox "Path" and an INSTALLDIR that end
// in a period name the folders without it (the payload goes into "Corvane",
// never "Corvane."), and "\\?\C:\..." is an INSTALLDIR like any other.
TEST(TeskhostDryRun, PathsAreTheFoldersWin32NormalisesThemTo) {
    PayloadMachine m;
    m.machine.SetString(hook_lines::kAppPaths, u"Path", m.firefox + u".");
    const Args run = {"--payload", m.machine.HostPathOf(m.payload), "--property",
                      "INSTALLDIR=" + Utf8Of(m.product) + ".", "install"};
    const ProcessResult real = DryThenReal(m.machine, run).real.run;
    EXPECT_EQ(real.exitStatus, 0) << real.standardError;
    EXPECT_NE(real.standardOutput.find("UninstallFirefoxPlugin-> Done\n"), std::string::npos) << real.standardOutput;
    EXPECT_NE(real.standardOutput.find("InstallFirefoxPlugin-> Installation succeeded\n"), std::string::npos);
    EXPECT_EQ(m.machine.ReadFile(m.pluginInFirefox), m.machine.ReadFile(m.payloadPlugin));
    EXPECT_TRUE(m.machine.IsFolder(m.product + hook_lines::kSubPath));
    // As Windows lays it down: a folder "Corvane", none "Corvane.".
    const std::vector<std::u16string> names = m.machine.List(m.machine.Folder());
    EXPECT_NE(std::find(names.begin(), names.end(), u"Corvane"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), u"Corvane."), names.end());

    m.machine.WriteFile(m.pluginInFirefox, "old");
    const Args verbatim = {"--property", "INSTALLDIR=\\\\?\\" + Utf8Of(m.product), "install", "post-payload"};
    const ProcessResult predictedVerbatim = Teskhost(With({"--dry-run"}, verbatim));
    const ProcessResult realVerbatim = Teskhost(verbatim);
    EXPECT_EQ(predictedVerbatim.standardOutput, realVerbatim.standardOutput);
    EXPECT_NE(realVerbatim.standardOutput.find("InstallFirefoxPlugin-> Installation succeeded\n"), std::string::npos)
        << realVerbatim.standardOutput;
    EXPECT_EQ(m.machine.ReadFile(m.pluginInFirefox), m.machine.ReadFile(m.payloadPlugin));
}

#ifndef _WIN32
// The shell is bound to MAX_PATH: an extension folder that holds a path of
// 260 characters or more is refused whole, and the dry run says so. Only over
// the emulation: Wine's shell overruns its stack on such a tree, deleting
// folders outside it first, so it is never asked to.
TEST(TeskhostDryRun, AnExtensionTreeDeeperThanMaxPathIsRefusedWhole) {
    PayloadMachine m;
    std::u16string deep = m.extension + u"\\chrome";
    while (deep.size() < 260) deep += u"\\0123456789";
    m.machine.CreateFolder(deep);
    m.machine.WriteFile(deep + u"\\deepest.txt", "x");
    const Args prePayload = {"--property", "INSTALLDIR=" + Utf8Of(m.product), "install", "pre-payload"};
    const DryAndReal runs = DryThenReal(m.machine, prePayload);
    const ProcessResult& predicted = runs.dry.run;
    const ProcessResult& real = runs.real.run;
    EXPECT_NE(predicted.standardError.find("teskhost: would fail: UninstallFirefoxExtn: deleting the folder " +
                                           Utf8Of(m.extension) + ": DE_PATHTOODEEP (121)"),
              std::string::npos)
        << predicted.standardError;
    EXPECT_NE(real.standardOutput.find("UninstallFirefoxExtn-> Failed\n"), std::string::npos) << real.standardOutput;
    EXPECT_EQ(m.machine.ReadFile(m.extension + u"\\install.rdf"), "rdf");
    EXPECT_EQ(m.machine.ReadFile(deep + u"\\deepest.txt"), "x");
}
#endif

#ifdef _WIN32
// What opens cannot tell: a library loaded behind a program that holds it
// open without sharing writing. A delete that the holder allows is predicted
// to succeed, and the dry run says that it might fail; the real one does.
TEST(TeskhostDryRun, ALibraryLoadedBehindAHolderThatSharesNoWritingIsADoubtSaidAsSuch) {
    PayloadMachine m;
    m.machine.LoadAsLibrary(m.pluginInFirefox);
    m.machine.HoldOpen(m.pluginInFirefox, platform::kHoldReading, platform::kShareRead | platform::kShareDelete);
    const Args prePayload = {"--property", "INSTALLDIR=" + Utf8Of(m.product), "uninstall", "pre-payload"};
    const ProcessResult predicted = Teskhost(With({"--dry-run"}, prePayload));
    EXPECT_NE(predicted.standardOutput.find("UninstallFirefoxPlugin-> Done\n"), std::string::npos);
    EXPECT_NE(predicted.standardError.find("teskhost: might fail: UninstallFirefoxPlugin: deleting " +
                                           Utf8Of(m.pluginInFirefox) +
                                           ": predicted to succeed, but not knowable without doing it: whether a "
                                           "running program has also loaded it as a library"),
              std::string::npos)
        << predicted.standardError;
    const ProcessResult real = Teskhost(prePayload);
    EXPECT_NE(real.standardOutput.find("UninstallFirefoxPlugin-> Failed\n"), std::string::npos);
}
#endif

}  // namespace
