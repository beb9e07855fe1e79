// teskhost_mapped_test.cpp - teskhost, dry and real, with a file that a running program has mapped into its memory.
//
// The file is mapped either by another running program (natively the
// machine's in-use.txt lists it; on Windows this test program maps a view
// of it and closes its handles) or by teskhost itself for the run, with
// --mapped. The dry run must print the lines that the real run then logs,
// say why the step fails, and change nothing; on Windows it finds the view
// in the memory of the program that maps it, and names that program. Wine
// 8.0 deletes a mapped file where Windows refuses: said where it shows.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <process.h>
#endif

#include "DryThenReal.h"
#include "PayloadMachine.h"
#include "Process.h"
#include "Teskhost.h"
#include "TestMachine.h"

namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const char kMappedWhy[] = "the file is mapped into the memory of a running program";

// Who has the file mapped for the run.
enum class Holder { kAnotherProgram, kTeskhostItself };

const char* Said(Holder holder) {
    return holder == Holder::kAnotherProgram ? "another program maps it" : "teskhost maps it (--mapped)";
}

// The machine with a payload, and a file in the old extension's chrome folder.
struct MappedMachine : PayloadMachine {
    std::u16string chromeFile = extension + u"\\chrome\\quillet.jar";

    MappedMachine() { machine.WriteFile(chromeFile, "chrome"); }

    // `run`, with `path` mapped for it by `holder`.
    Args Holding(Holder holder, const std::u16string& path, const Args& run) {
        if (holder == Holder::kTeskhostItself) return With({"--mapped", Utf8Of(path)}, run);
        machine.MapIntoMemory(path);
        return run;
    }
    // `run` with `path` mapped for it by `holder`, dry then real.
    DryAndReal DryThenRealHolding(Holder holder, const std::u16string& path, const Args& run) {
        return DryThenReal(machine, Holding(holder, path, run));
    }
};

// What the cause says of the program that maps the file: on Windows it is
// named, natively the machine's list names none.
std::string HeldBy(Holder holder) {
#ifdef _WIN32
    if (holder == Holder::kAnotherProgram) {
        return std::string(kMappedWhy) + " (held by teskhost_mapped_test.exe, process " + std::to_string(_getpid()) +
               ")";
    }
    return std::string(kMappedWhy) + " (held by teskhost.exe, process ";
#else
    (void)holder;
    return kMappedWhy;
#endif
}

constexpr Holder kHolders[] = {Holder::kAnotherProgram, Holder::kTeskhostItself};

// `body(holder, m)` for each holder, each on a machine of its own.
template <typename Body>
void ForEachHolder(Body body) {
    for (Holder holder : kHolders) {
        SCOPED_TRACE(Said(holder));
        MappedMachine m;
        body(holder, m);
    }
}

// Post-payload's copy onto the mapped plug-in fails (ERROR_USER_MAPPED_FILE,
// on Windows and under Wine alike): the dry run says so, the real run
// leaves the plug-in as it was.
TEST(TeskhostMapped, ACopyOntoTheMappedPlugInIsPredictedToFail) {
    ForEachHolder([](Holder holder, MappedMachine& m) {
        const std::optional<std::string> old = m.machine.ReadFile(m.pluginInFirefox);
        const DryAndReal runs = m.DryThenRealHolding(
            holder, m.pluginInFirefox, {"--property", "INSTALLDIR=" + Utf8Of(m.payload), "install", "post-payload"});
        const ProcessResult& predicted = runs.dry.run;
        const ProcessResult& real = runs.real.run;
        EXPECT_TRUE(Has(predicted.standardError, "teskhost: would fail: InstallFirefoxPlugin: copying " +
                                                     Utf8Of(m.payloadPlugin) + " to " + Utf8Of(m.pluginInFirefox) +
                                                     ": ERROR_USER_MAPPED_FILE (1224): " + HeldBy(holder)))
            << predicted.standardError;
        EXPECT_TRUE(Has(real.standardOutput, "InstallFirefoxPlugin-> Firefox Installation Failed\n"));
        EXPECT_EQ(m.machine.ReadFile(m.pluginInFirefox), old);
    });
}

// A file of the old extension mapped: its folder's delete fails at that
// file, and the dry run names it. The folder and what the delete had not
// reached stay (the mapped file's name stays while it is mapped, also under
// Wine, which deletes the file).
TEST(TeskhostMapped, AMappedFileInTheOldExtensionFailsItsDeleteAndTheDryRunSaysSo) {
    ForEachHolder([](Holder holder, MappedMachine& m) {
        const DryAndReal runs = m.DryThenRealHolding(
            holder, m.chromeFile, {"--property", "INSTALLDIR=" + Utf8Of(m.product), "install", "pre-payload"});
        const ProcessResult& predicted = runs.dry.run;
        const ProcessResult& real = runs.real.run;
        EXPECT_TRUE(Has(predicted.standardError, "teskhost: would fail: UninstallFirefoxExtn: deleting the folder " +
                                                     Utf8Of(m.extension) +
                                                     ": ERROR_ACCESS_DENIED (5): " + HeldBy(holder)))
            << predicted.standardError;
        EXPECT_TRUE(Has(real.standardOutput, "UninstallFirefoxPlugin-> Done\n")) << real.standardOutput;
        EXPECT_TRUE(Has(real.standardOutput, "UninstallFirefoxExtn-> Failed\n")) << real.standardOutput;
        EXPECT_EQ(m.machine.ReadFile(m.extension + u"\\install.rdf"), "rdf");
    });
}

// A whole reinstall with the plug-in mapped: pre-payload's delete is refused
// (Windows does not delete a mapped file), post-payload's copy too. Wine
// deletes it at pre-payload, its name staying while it is mapped, and then
// refuses the copy: the dry run answers as Windows does.
TEST(TeskhostMapped, AWholeReinstallWithThePlugInMappedIsPredictedAsWindowsRunsIt) {
    ForEachHolder([](Holder holder, MappedMachine& m) {
        const Args run = m.Holding(holder, m.pluginInFirefox, m.WholeRun("reinstall"));
        const std::string before = m.machine.Snapshot();
        const ProcessResult predicted = Teskhost(With({"--dry-run"}, run));
        EXPECT_EQ(m.machine.Snapshot(), before) << "the dry run changed the machine";
        EXPECT_TRUE(Has(predicted.standardOutput, "UninstallFirefoxPlugin-> Failed\n")) << predicted.standardOutput;
        EXPECT_TRUE(Has(predicted.standardOutput, "InstallFirefoxPlugin-> Firefox Installation Failed\n"));
        EXPECT_TRUE(Has(predicted.standardError, "teskhost: would fail: UninstallFirefoxPlugin: deleting " +
                                                     Utf8Of(m.pluginInFirefox) +
                                                     ": ERROR_ACCESS_DENIED (5): " + HeldBy(holder)))
            << predicted.standardError;
        const ProcessResult real = Teskhost(run);
        EXPECT_EQ(real.exitStatus, 0) << real.standardError;
        EXPECT_TRUE(Has(real.standardOutput, "InstallFirefoxPlugin-> Firefox Installation Failed\n"));
        if (WineDeviates(platform::wine::kDeletesMappedFile)) {
            EXPECT_TRUE(Has(real.standardOutput, "UninstallFirefoxPlugin-> Done\n")) << real.standardOutput;
            return;
        }
        EXPECT_EQ(predicted.standardOutput, real.standardOutput);
        EXPECT_TRUE(m.machine.Exists(m.pluginInFirefox));
    });
}

// The product's installed plug-in mapped: the payload cannot be written
// over it, and teskhost says so before its first call, dry or real. On
// uninstall it stays as DeleteFileW leaves it (Wine deletes it).
TEST(TeskhostMapped, AMappedFileOfThePayloadIsSeenBeforeTheFirstCall) {
    ForEachHolder([](Holder holder, MappedMachine& m) {
        ASSERT_EQ(Teskhost(m.WholeRun("install")).exitStatus, 0);
        const std::u16string installed = m.source + u"\\npQuillet.dll";
        const Args reinstall = m.Holding(holder, installed, m.WholeRun("reinstall"));
        const std::string before = m.machine.Snapshot();
        for (const Args& run : {With({"--dry-run"}, reinstall), reinstall}) {
            const ProcessResult refused = Teskhost(run);
            EXPECT_EQ(refused.exitStatus, 2);
            EXPECT_EQ(refused.standardOutput, "");
            EXPECT_TRUE(Has(refused.standardError, Utf8Of(installed) + " cannot be written over: " +
                                                       "ERROR_USER_MAPPED_FILE (1224): " + HeldBy(holder)))
                << refused.standardError;
        }
        EXPECT_EQ(m.machine.Snapshot(), before);

        const Args uninstall = holder == Holder::kTeskhostItself
                                   ? With({"--mapped", Utf8Of(installed)}, m.WholeRun("uninstall"))
                                   : m.WholeRun("uninstall");
        const ProcessResult predicted = Teskhost(With({"--dry-run"}, uninstall));
        EXPECT_TRUE(Has(predicted.standardError, "teskhost: dry run: " + Utf8Of(installed) +
                                                     " would stay: ERROR_ACCESS_DENIED (5): " + HeldBy(holder)))
            << predicted.standardError;
        const ProcessResult real = Teskhost(uninstall);
        EXPECT_EQ(real.exitStatus, 0) << real.standardError;
        EXPECT_EQ(predicted.standardOutput, real.standardOutput);
        if (WineDeviates(platform::wine::kDeletesMappedFile)) {
            return;
        }
        EXPECT_TRUE(Has(real.standardError,
                        "teskhost: " + Utf8Of(installed) + " stays: ERROR_ACCESS_DENIED (5): " + kMappedWhy))
            << real.standardError;
        EXPECT_TRUE(m.machine.Exists(installed));
    });
}

// A program may have mapped a file before another opened it without sharing
// reading: the mapping shows in no open, so both holds are made, in either
// order on the command line.
TEST(TeskhostMapped, AFileHeldOpenWithoutSharingReadingIsMappedAsWell) {
    MappedMachine m;
    const std::string plugin = Utf8Of(m.pluginInFirefox);
    const Args prePayload = {"--property", "INSTALLDIR=" + Utf8Of(m.product), "install", "pre-payload"};
    for (const Args& holds :
         {Args{"--in-use=delete", plugin, "--mapped", plugin}, Args{"--mapped", plugin, "--in-use=delete", plugin}}) {
        SCOPED_TRACE(::testing::PrintToString(holds));
        const ProcessResult predicted = Teskhost(With(With({"--dry-run"}, holds), prePayload));
        EXPECT_EQ(predicted.exitStatus, 0) << predicted.standardError;
        EXPECT_TRUE(Has(predicted.standardError, "teskhost: would fail: UninstallFirefoxPlugin: deleting " + plugin +
                                                     ": ERROR_ACCESS_DENIED (5): " + HeldBy(Holder::kTeskhostItself)))
            << predicted.standardError;
    }
}

// What no program can map is refused before any call: a path that names no
// file, a folder, an empty file (Windows maps none).
TEST(TeskhostMapped, MappedRefusesWhatNoProgramCanMap) {
    MappedMachine m;
    const std::u16string empty = m.machine.Folder() + u"\\empty.txt";
    m.machine.WriteFile(empty, "");
    const std::pair<std::u16string, std::string> cases[] = {
        {m.firefox + u"\\plugins\\npOther.dll", "' names no file"},
        {m.firefox + u"\\plugins", "' names no file: it is a folder"},
        {empty, "' cannot be mapped: "},
    };
    for (const auto& [path, said] : cases) {
        SCOPED_TRACE(Utf8Of(path));
        const ProcessResult refused = Teskhost({"--mapped", Utf8Of(path), "install", "pre-payload"});
        EXPECT_EQ(refused.exitStatus, 2);
        EXPECT_EQ(refused.standardOutput, "");
        EXPECT_TRUE(Has(refused.standardError, "teskhost: --mapped '" + Utf8Of(path) + said)) << refused.standardError;
    }
}

}  // namespace
