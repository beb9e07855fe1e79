// teskhost_held_names_test.cpp - teskhost's dry and real runs where a folder is held open, a deleted name stays, or a
// path is too long.
//
// Each case is run dry, then for real, on one machine: the dry run must
// change nothing and print the lines that the real run then logs, with the
// cause of each failing step on standard error. Under Wine the folders are
// held by real handles: of another program (this test), or of teskhost.exe
// itself (--folder-in-use); natively the emulation marks them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DryThenReal.h"
#include "FileHolds.h"
#include "Firefox36Machine.h"
#include "HookLines.h"
#include "Process.h"
#include "Teskhost.h"
#include "TestMachine.h"

namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The Firefox 3.6 machine with something in the old extension's chrome folder.
struct HeldFolderMachine : Firefox36Machine {
    std::u16string chrome = extension + u"\\chrome";

    HeldFolderMachine() : Firefox36Machine("old plug-in") { machine.WriteFile(chrome + u"\\overlay.jar", "jar"); }

    Args PrePayload() const { return {"--property", "INSTALLDIR=" + Utf8Of(product), "install", "pre-payload"}; }
};

// The extension's chrome folder held open as a directory watcher holds it,
// by another program or by teskhost itself for its run. Sharing deleting,
// the shell empties it and only marks it, so the extension folder cannot be
// removed: the step fails, and the extension folder is left, empty, once
// the holder lets go. Without delete sharing the chrome folder refuses, and
// what comes after it stays. The extension folder itself held so: the
// shell's part is done, and the folder stays until its holder lets go.
TEST(TeskhostHeldFolder, TheExtensionFolderOrItsChromeHeldOpenIsPredictedAsTheRealRunGoes) {
    using platform::kShareDelete;
    using platform::kShareRead;
    using platform::kShareWrite;
    struct Case {
        bool byTeskhost;  // held through --folder-in-use, else by this test as another program
        bool top;         // the extension folder itself, else its chrome folder
        uint32_t sharing;
        bool done;
        const char* cause;                          // of the failure on standard error
        std::vector<std::u16string> leftWhileHeld;  // in the extension folder after the run
    };
    const std::string notEmpty =
        "ERROR_DIR_NOT_EMPTY (145): a file or folder in it is held open by another "
        "program that shares deleting";
    const Case cases[] = {
        {true, false, kShareRead | kShareWrite | kShareDelete, false, notEmpty.c_str(), {}},
        {false, false, kShareRead | kShareWrite | kShareDelete, false, notEmpty.c_str(), {u"chrome"}},
        {false, false, kShareRead | kShareDelete, false, notEmpty.c_str(), {u"chrome"}},
        {false,
         false,
         kShareRead | kShareWrite,
         false,
         "ERROR_SHARING_VIOLATION (32): the folder is held open by another program that does not share deleting",
         {u"chrome", u"install.rdf"}},
        {true, true, kShareRead | kShareWrite | kShareDelete, true, nullptr, {}},
        {false, true, kShareRead | kShareWrite | kShareDelete, true, nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.byTeskhost ? "--folder-in-use" : "another program") + ", " +
                     (c.top ? "the extension folder" : "chrome") + ", sharing " + platform::SharingText(c.sharing));
        HeldFolderMachine m;
        const std::u16string held = c.top ? m.extension : m.chrome;
        Args run = m.PrePayload();
        if (c.byTeskhost) {
            run = With({"--folder-in-use=" + platform::SharingText(c.sharing), Utf8Of(held)}, run);
        } else {
            m.machine.HoldFolderOpen(held, c.sharing);
        }
        const DryAndReal runs = DryThenReal(m.machine, run);
        EXPECT_TRUE(Has(runs.real.run.standardOutput,
                        c.done ? "UninstallFirefoxExtn-> Done\n" : "UninstallFirefoxExtn-> Failed\n"))
            << runs.real.run.standardOutput;
        if (c.cause != nullptr) {
            EXPECT_TRUE(Has(runs.dry.run.standardError,
                            "teskhost: would fail: UninstallFirefoxExtn: deleting the "
                            "folder " +
                                Utf8Of(m.extension) + ": " + c.cause))
                << runs.dry.run.standardError;
        }
        // teskhost's holds ended with it; another program's last until it lets go.
        EXPECT_EQ(m.machine.IsFolder(m.extension), !(c.top && c.byTeskhost));
        if (m.machine.IsFolder(m.extension)) {
            EXPECT_EQ(m.machine.List(m.extension), c.leftWhileHeld);
        }
        m.machine.CloseHeldFiles();
        EXPECT_EQ(m.machine.IsFolder(m.extension), !c.top);
        EXPECT_FALSE(m.machine.Exists(m.chrome + u"\\overlay.jar"));
        if (!c.top && (c.sharing & kShareDelete) != 0) {
            EXPECT_EQ(m.machine.List(m.extension), std::vector<std::u16string>{});
        }
    }
}

// --folder-in-use takes only a folder, and a sharing as --in-use does.
TEST(TeskhostHeldFolder, FolderInUseNamesAFolder) {
    HeldFolderMachine m;
    const std::string file = Utf8Of(m.extension + u"\\install.rdf");
    const ProcessResult usage = Teskhost(With({"--folder-in-use", file}, m.PrePayload()));
    EXPECT_EQ(usage.exitStatus, 2);
    EXPECT_EQ(usage.standardOutput, "");
    EXPECT_TRUE(Has(usage.standardError, "--folder-in-use '" + file + "' names no folder: it is a file\n"))
        << usage.standardError;
    const std::string missing = Utf8Of(m.extension + u"\\skin");
    const ProcessResult none = Teskhost(With({"--folder-in-use", missing}, m.PrePayload()));
    EXPECT_EQ(none.exitStatus, 2);
    EXPECT_TRUE(Has(none.standardError, "--folder-in-use '" + missing + "' names no folder")) << none.standardError;
    EXPECT_TRUE(m.machine.Exists(m.chrome + u"\\overlay.jar"));
}

// A plug-in held open by a program that shares reading, writing and
// deleting: pre-payload deletes it, but its name stays until that program
// lets go, and a copy onto the name is refused (ERROR_ACCESS_DENIED), as
// Windows refuses it; the dry run says so. Once teskhost, which held it for
// its run, ends, the name goes. (Wine 8.0 writes the copy into the file
// instead, and the file goes all the same.)
TEST(TeskhostHeldFolder, ACopyOntoAPluginDeletedWhileHeldIsRefusedUntilItsHolderEnds) {
    HeldFolderMachine m;
    m.machine.CreateFolder(m.source);
    m.machine.WriteFile(m.source + u"\\npQuillet.dll", "new plug-in");
    const Args run = {"--in-use=read,write,delete",
                      Utf8Of(m.pluginInFirefox),
                      "--property",
                      "INSTALLDIR=" + Utf8Of(m.product),
                      "reinstall",
                      "pre-payload",
                      "post-payload"};
    const std::string before = m.machine.Snapshot();
    const ProcessResult predicted = Teskhost(With({"--dry-run"}, run));
    EXPECT_EQ(m.machine.Snapshot(), before);
    EXPECT_TRUE(Has(predicted.standardOutput, "UninstallFirefoxPlugin-> Done\n"));
    EXPECT_TRUE(Has(predicted.standardOutput, "InstallFirefoxPlugin-> Firefox Installation Failed\n"));
    EXPECT_TRUE(Has(predicted.standardError, "teskhost: would fail: InstallFirefoxPlugin: copying " + Utf8Of(m.source) +
                                                 "\\npQuillet.dll to " + Utf8Of(m.pluginInFirefox) +
                                                 ": ERROR_ACCESS_DENIED (5): its deletion is pending"))
        << predicted.standardError;
    const ProcessResult real = Teskhost(run);
    if (WineDeviates(platform::wine::kOpensDeletePendingName)) {
        EXPECT_TRUE(Has(real.standardOutput, "InstallFirefoxPlugin-> Installation succeeded\n"));
    } else {
        EXPECT_EQ(real.standardOutput, predicted.standardOutput);
    }
    EXPECT_FALSE(m.machine.Exists(m.pluginInFirefox));
}

// A plug-in source of 260 characters or more (INSTALLDIR long enough): the
// copy is refused where long paths are not enabled (ERROR_PATH_NOT_FOUND),
// and the dry run says so. Wine takes such paths, and its dry run, which
// asks the system, predicts that.
TEST(TeskhostHeldFolder, APluginSourceOfMaxPathOrMoreIsPredictedAsTheSystemTakesIt) {
    HeldFolderMachine m;
    std::u16string product = m.machine.Folder() + u"\\Corvane";
    while (product.size() + hook_lines::kSubPath.size() + 14 < 260) product += u"\\0123456789";
    const std::u16string source = product + hook_lines::kSubPath;
    m.machine.CreateFolder(source);
    m.machine.WriteFile(source + u"\\npQuillet.dll", "new plug-in");
    const Args run = {"--property", "INSTALLDIR=" + Utf8Of(product), "install", "post-payload"};
    const DryAndReal runs = DryThenReal(m.machine, run);
    if (WineDeviates(platform::wine::kTakesLongPaths)) {
        EXPECT_TRUE(Has(runs.real.run.standardOutput, "InstallFirefoxPlugin-> Installation succeeded\n"));
        return;
    }
    EXPECT_TRUE(Has(runs.real.run.standardOutput, "InstallFirefoxPlugin-> Firefox Installation Failed\n"));
    EXPECT_TRUE(Has(runs.dry.run.standardError,
                    "npQuillet.dll: ERROR_PATH_NOT_FOUND (3): the path is 260 "
                    "characters or more (MAX_PATH)"))
        << runs.dry.run.standardError;
    EXPECT_EQ(m.machine.ReadFile(m.pluginInFirefox), "old plug-in");
}

}  // namespace
