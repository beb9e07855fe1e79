// scenario_test.cpp - whole phases through the exported entry point, on a machine set up for each case.
//
// Natively the machine is a fresh machine folder for the platform emulation;
// under Wine it is the private prefix's registry and drive. One table, both
// platforms: the exact log lines, the results and the files left behind.
#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "HookLines.h"
#include "LogRecorder.h"
#include "Platform.h"
#include "Process.h"
#include "Teskhost.h"
#include "TestMachine.h"
#include "qlffhook.h"

namespace {

using namespace hook_lines;

// The thread code page's rendering of a directory, as the source line shows it.
std::string Ansi(const std::u16string& text) {
    // With length -1 the input is read through its terminator, so the first call, given no buffer,
    // returns the byte count including the NUL; for u"ab" that is 3.
    const int32_t size =
        platform::WideToMultiByte(platform::kCpThreadAcp, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(size), '\0');
    platform::WideToMultiByte(platform::kCpThreadAcp, 0, text.c_str(), -1, &narrow[0], size, nullptr, nullptr);
    // Drops the NUL that the -1 length made the second call write, leaving only the rendered
    // characters that the source line in the log shows.
    narrow.pop_back();
    return narrow;
}

// One machine with a Firefox folder and a product folder inside the test's own folder.
class Scene {
public:
    // Declared first because members initialize in declaration order and the two paths below are
    // built from machine.Folder().
    TestMachine machine;
    // The folder that Register writes as the App Paths Path; a scenario may replace it before
    // calling Register, as FirefoxOfLength does.
    std::u16string firefox = machine.Folder() + u"\\Mozilla Firefox";
    std::u16string product = machine.Folder() + u"\\Product";
    // Starts as the product folder; scenarios set it to non-ASCII, empty, relative or capitalized
    // paths, and Run sends its UTF-8 form unless given raw bytes.
    std::u16string installDir = product;  // the INSTALLDIR value, as UTF-16
    // When false, Run omits INSTALLDIR both from the direct call's properties and from the dry
    // run's arguments.
    bool passInstallDir = true;
    // When set, every phase is first run as teskhost's dry run, which must
    // leave the machine as it was and print exactly the lines that the
    // phase then logs.
    bool dryRunFirst = false;

    std::u16string Plugins() const { return firefox + u"\\plugins"; }
    std::u16string PluginInFirefox() const { return Plugins() + u"\\npQuillet.dll"; }
    std::u16string Extension() const { return firefox + u"\\extensions\\" + kExtensionId; }
    // The folder whose npQuillet.dll the post-payload phase copies into Firefox; it follows
    // installDir, so changing installDir moves it.
    std::u16string SourceFolder() const { return installDir + kSubPath; }
    // The thread code page's rendering, not UTF-8: an INSTALLDIR with é and 中 logs é as one 1252
    // byte and 中 as '?', as the conformance tests fix.
    std::string SourceLine() const { return Ansi(SourceFolder()); }

    // Writes the two registry values the phases read: App Paths Path and Mozilla CurrentVersion;
    // the 4.0 scenario passes its own version to reach the unsupported branch.
    void Register(const std::u16string& version = u"3.6.13 (en-US)") {
        machine.SetString(kAppPaths, u"Path", firefox);
        machine.SetString(kMozilla, u"CurrentVersion", version);
    }
    void WithPluginsFolder() { machine.CreateFolder(Plugins()); }
    // A plain file with known text, not a loadable library; scenarios compare against "old
    // plug-in" to see that nothing was written over it.
    void WithOldPlugin() {
        WithPluginsFolder();
        machine.WriteFile(PluginInFirefox(), "old plug-in");
    }
    // The old plug-in as a real library, one that Windows can load.
    void WithOldPluginLibrary() {
        // WriteLibrary rather than WriteFile, so that LoadAsLibrary can really load it and the
        // running-Firefox hold can be set.
        WithPluginsFolder();
        machine.WriteLibrary(PluginInFirefox());
    }
    void WithExtension() {
        // A subfolder with a file in it means removing the extension must delete a tree; one
        // scenario holds overlay.jar open to stop that part way.
        machine.CreateFolder(Extension() + u"\\chrome");
        machine.WriteFile(Extension() + u"\\install.rdf", "rdf");
        machine.WriteFile(Extension() + u"\\chrome\\overlay.jar", "jar");
    }
    // "new plug-in" differs from the old text, so a check on Firefox's copy shows which file ended
    // up there.
    void WithSourcePlugin() {
        machine.CreateFolder(SourceFolder());
        machine.WriteFile(SourceFolder() + u"\\npQuillet.dll", "new plug-in");
    }

    // Runs one phase with INSTALLDIR, records its lines after those before.
    int32_t Run(int32_t installMode, int32_t entryMode, std::string rawInstallDir = std::string()) {
        // An empty argument means the UTF-8 of installDir; the malformed-UTF-8 scenario passes its
        // own bytes here so they reach the phase undecoded.
        if (rawInstallDir.empty()) rawInstallDir = Utf8Of(installDir);
        // Both arrays end with a null pair; the INSTALLDIR pointer stays valid because
        // rawInstallDir lives until Run returns.
        const PropertyEntry withDir[] = {{"ALLUSERS", "1"}, {"INSTALLDIR", rawInstallDir.c_str()}, {nullptr, nullptr}};
        const PropertyEntry withoutDir[] = {{"ALLUSERS", "1"}, {nullptr, nullptr}};
        if (!dryRunFirst) {
            // The direct path: one call into the exported entry point, its lines appended to
            // LogRecorder by the callback.
            return TeskInstallerCustomHookProc(passInstallDir ? withDir : withoutDir, entryMode, installMode, 0,
                                               LogRecorder::Callback);
        }
        // Positional arguments follow the properties: install mode first, then entry mode; the
        // output is split at NUL bytes below.
        std::vector<std::string> args = {"--dry-run", "-z", "--property", "ALLUSERS=1"};
        if (passInstallDir) args.insert(args.end(), {"--property", "INSTALLDIR=" + rawInstallDir});
        args.insert(args.end(), {std::to_string(installMode), std::to_string(entryMode)});
        // A textual snapshot before and after the dry run; any difference at all fails the test.
        const std::string before = machine.Snapshot();
        const ProcessResult dryRun = Teskhost(args);
        EXPECT_EQ(machine.Snapshot(), before) << "the dry run changed the machine";
        EXPECT_EQ(dryRun.exitStatus, 0) << dryRun.standardError;
        // LogRecorder keeps every phase of the scenario, so only lines past this index belong to
        // the phase about to run.
        const std::size_t first = LogRecorder::Lines().size();
        // The real phase runs after the dry run on the machine it left unchanged, so both start
        // from the same state.
        const int32_t result = TeskInstallerCustomHookProc(passInstallDir ? withDir : withoutDir, entryMode,
                                                           installMode, 0, LogRecorder::Callback);
        const Lines logged(LogRecorder::Lines().begin() + static_cast<std::ptrdiff_t>(first),
                           LogRecorder::Lines().end());
        Lines predicted;
        // Each line must end in a NUL; text after the last NUL is dropped. Output "a\0b\0" gives
        // {"a", "b"}.
        for (std::size_t start = 0, end; (end = dryRun.standardOutput.find('\0', start)) != std::string::npos;
             start = end + 1) {
            predicted.push_back(dryRun.standardOutput.substr(start, end - start));
        }
        EXPECT_EQ(predicted, logged) << "the dry run's lines differ from the phase's";
        // The real phase's result, so the scenario's own checks of it are the same with and
        // without the dry run.
        return result;
    }
};

// One row of the table, run by both parameterized tests: once directly, once with every phase
// preceded by its dry run.
struct Scenario {
    const char* name;
    std::function<void(Scene&)> setUp;
    std::function<void(Scene&)> run;              // the phases, their results checked inside
    // Takes the Scene after run, so an installDir changed during run is reflected in the expected
    // source line.
    std::function<Lines(const Scene&)> expected;  // every line of the run
    std::function<void(const Scene&)> check;      // the files afterwards
};

// A post-payload phase of an install in which every step succeeds, and its result on disk.
Lines InstalledRun(const Scene& s) { return PostPayload("Install", s.SourceLine(), kCopied + kInstalled); }
// Compares the plug-in's bytes as read, so a missing file fails as well as one with the old text.
void ExpectTheNewPlugin(const Scene& s) { EXPECT_EQ(s.machine.ReadFile(s.PluginInFirefox()), "new plug-in"); }

// A post-payload phase of an install whose copy fails or is not tried, and a
// plugins folder left empty.
Lines NotCopiedRun(const Scene& s) { return PostPayload("Install", s.SourceLine(), kNotCopied + kNotInstalled); }
// Passes only when the plugins folder lists nothing, so a stray file of any name counts as a copy.
void ExpectNoPluginInFirefox(const Scene& s) { EXPECT_TRUE(s.machine.List(s.Plugins()).empty()); }

// A pre-payload phase of an uninstall that deletes the plug-in, and its result on disk.
Lines UninstalledRun(const Scene& s) { return PrePayload("Uninstall", s.SourceLine(), kDeleted + kUninstalled); }
void ExpectThePluginGone(const Scene& s) { EXPECT_FALSE(s.machine.Exists(s.PluginInFirefox())); }

// A path written in capitals, as a registry value or property typed by hand may be.
std::u16string Capitals(std::u16string path) {
    // Only ASCII a to z shift, by 32: 'f' (0x66) becomes 'F' (0x46); other characters, including
    // non-ASCII ones, stay.
    for (char16_t& c : path) {
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    }
    return path;
}

// A reinstall's two plug-in phases, each answering 0.
void Reinstall(Scene& s) {
    // Pre-payload before post-payload, the order an installer runs them; the held scenarios call
    // this twice.
    EXPECT_EQ(s.Run(InstallMode_Reinstall, EntryMode_PrePayload), 0);
    EXPECT_EQ(s.Run(InstallMode_Reinstall, EntryMode_PostPayload), 0);
}

void PrePayloadInstall(Scene& s) { EXPECT_EQ(s.Run(InstallMode_Install, EntryMode_PrePayload), 0); }
void PostPayloadInstall(Scene& s) { EXPECT_EQ(s.Run(InstallMode_Install, EntryMode_PostPayload), 0); }
void PrePayloadUninstall(Scene& s) { EXPECT_EQ(s.Run(InstallMode_Uninstall, EntryMode_PrePayload), 0); }

// An install's two plug-in phases, each answering 0.
void Install(Scene& s) {
    // Pre-payload then post-payload; both must answer 0, whatever their log lines report.
    PrePayloadInstall(s);
    PostPayloadInstall(s);
}

// A reinstall while a hold on the plug-in stops it: the plug-in stays as it
// was (`held`), and so does the old extension; then, with the hold gone, one
// that goes through.
void HeldThenFreed(Scene& s, const std::optional<std::string>& held) {
    // The first reinstall under the hold; its expected lines say nothing was deleted or copied.
    Reinstall(s);
    // `held` is what the plug-in held before: the library's own bytes when loaded, "old plug-in"
    // when another program holds it.
    EXPECT_EQ(s.machine.ReadFile(s.PluginInFirefox()), held);
    // The hold stops the phase before the extension step, so the extension folder must still
    // exist.
    EXPECT_TRUE(s.machine.IsFolder(s.Extension()));
    // Both held scenarios expect the second reinstall to delete and copy, so this must release the
    // LoadAsLibrary hold as well as HoldOpen.
    s.machine.CloseHeldFiles();
    Reinstall(s);
}
void ExpectTheNewPluginAndNoExtension(const Scene& s) {
    // After the freed reinstall the plug-in is the source's and the extension is gone.
    ExpectTheNewPlugin(s);
    EXPECT_FALSE(s.machine.Exists(s.Extension()));
}

// A reinstall that a running program's hold on the plug-in stops (nothing is
// deleted, nothing copied), then, once the hold is gone, one that goes through.
Lines HeldThenFreedReinstalls(const Scene& s) {
    // Four phases: the held pair shows no extension line because deletion stopped first; the freed
    // pair deletes plug-in and extension, then copies.
    const std::string source = s.SourceLine();
    return PrePayload("Reinstall", source, kNotDeleted + kNotUninstalled) +
           PostPayload("Reinstall", source, kNotCopied + kNotInstalled) +
           PrePayload("Reinstall", source, kDeleted + kExtnDeleted + kUninstalled) +
           PostPayload("Reinstall", source, kCopied + kInstalled);
}

// A Firefox folder whose path, in the test's machine, is `length` characters long.
std::u16string FirefoxOfLength(const Scene& s, std::size_t length) {
    // Pads with 'f' to the wanted length, which must be at least base's size: a base of 40
    // characters and length 126 gives 86 'f's.
    const std::u16string base = s.machine.Folder() + u"\\";
    return base + std::u16string(length - base.size(), u'f');
}

// Each row becomes one test per TEST_P below; its index prefixes the test name.
const Scenario kScenarios[] = {
    {"a whole install: the old extension goes and the plug-in arrives",
     [](Scene& s) {
         s.Register();
         s.WithOldPlugin();
         s.WithExtension();
         s.WithSourcePlugin();
     },
     Install,
     [](const Scene& s) {
         // The pre-payload deletes both the plug-in and the extension, the post-payload copies the
         // new plug-in.
         return PrePayload("Install", s.SourceLine(), kDeleted + kExtnDeleted + kUninstalled) +
                PostPayload("Install", s.SourceLine(), kCopied + kInstalled);
     },
     [](const Scene& s) {
         EXPECT_EQ(s.machine.ReadFile(s.PluginInFirefox()), "new plug-in");
         EXPECT_FALSE(s.machine.Exists(s.Extension()));
         // Only the extension's own folder goes; its parent extensions folder stays.
         EXPECT_TRUE(s.machine.IsFolder(s.firefox + u"\\extensions"));
     }},
    {"an uninstall removes the plug-in and leaves the old extension",
     [](Scene& s) {
         s.Register();
         s.WithOldPlugin();
         s.WithExtension();
     },
     [](Scene& s) {
         PrePayloadUninstall(s);
         // The post-payload phase of an uninstall logs its entry line and nothing else.
         EXPECT_EQ(s.Run(InstallMode_Uninstall, EntryMode_PostPayload), 0);
     },
     [](const Scene& s) {
         return PrePayload("Uninstall", s.SourceLine(), kDeleted + kUninstalled) + Lines{"In PostPayloadUninstallProc"};
     },
     [](const Scene& s) {
         EXPECT_FALSE(s.machine.Exists(s.PluginInFirefox()));
         // An uninstall leaves the extension in place, unlike an install's pre-payload.
         EXPECT_TRUE(s.machine.IsFolder(s.Extension()));
     }},
    {"no Firefox registered: six lines and nothing changes",
     [](Scene& s) {
         // Without Register there is no App Paths key, so the phase stops at kNoAppPaths and no
         // file is touched.
         s.WithOldPlugin();
         s.WithExtension();
     },
     PrePayloadInstall,
     [](const Scene& s) {
         return Lines{"In PrePayloadInstallProc"} + kUninstallOpen + Source(s.SourceLine()) + kNoAppPaths +
                kNotUninstalled;
     },
     [](const Scene& s) {
         EXPECT_EQ(s.machine.ReadFile(s.PluginInFirefox()), "old plug-in");
         EXPECT_TRUE(s.machine.IsFolder(s.Extension()));
     }},
    {"Firefox 4.0 is not supported: no file step runs",
     [](Scene& s) {
         // Version "4.0" is found but unsupported, so both phases stop after kUnsupported and the
         // old plug-in stays.
         s.Register(u"4.0");
         s.WithOldPlugin();
         s.WithSourcePlugin();
     },
     Install,
     [](const Scene& s) {
         return Lines{"In PrePayloadInstallProc"} + kUninstallOpen + Source(s.SourceLine()) + kFound + kUnsupported +
                kNotUninstalled + Lines{"In PostPayloadInstallProc"} + kInstallOpen + Source(s.SourceLine()) + kFound +
                kUnsupported + kNotInstalled;
     },
     [](const Scene& s) { EXPECT_EQ(s.machine.ReadFile(s.PluginInFirefox()), "old plug-in"); }},
    {"App Paths names Firefox but its Mozilla key is missing",
     [](Scene& s) {
         // App Paths alone, without the Mozilla key, so the version check fails at opening that
         // key.
         s.machine.SetString(kAppPaths, u"Path", s.firefox);
         s.WithOldPlugin();
     },
     PrePayloadInstall,
     [](const Scene& s) {
         return Lines{"In PrePayloadInstallProc"} + kUninstallOpen + Source(s.SourceLine()) + kFound + kNoMozilla +
                kNotUninstalled;
     },
     [](const Scene& s) { EXPECT_TRUE(s.machine.Exists(s.PluginInFirefox())); }},
    {"the App Paths key without a Path value",
     [](Scene& s) { s.machine.SetString(kAppPaths, u"", s.firefox + u"\\firefox.exe"); }, PostPayloadInstall,
     [](const Scene& s) {
         // The key's default value names firefox.exe but there is no Path value, so the phase
         // stops at kNoPath.
         return Lines{"In PostPayloadInstallProc"} + kInstallOpen + Source(s.SourceLine()) + kNoPath + kNotInstalled;
     },
     [](const Scene&) {}},
    {"an empty CurrentVersion is read and reads as version 0",
     [](Scene& s) {
         s.Register();
         // Type 1 is REG_SZ; with no data bytes the value exists but is empty, and the expected
         // lines show it is judged unsupported.
         s.machine.SetValue(kMozilla, u"CurrentVersion", 1, {});
     },
     PostPayloadInstall,
     [](const Scene& s) {
         return Lines{"In PostPayloadInstallProc"} + kInstallOpen + Source(s.SourceLine()) + kFound + kUnsupported +
                kNotInstalled;
     },
     [](const Scene&) {}},
    {"no CurrentVersion value at all",
     [](Scene& s) {
         s.machine.SetString(kAppPaths, u"Path", s.firefox);
         // The key exists but holds no CurrentVersion, so the query itself fails and that failure
         // is logged instead of a version verdict.
         s.machine.CreateKey(kMozilla);
     },
     PostPayloadInstall,
     [](const Scene& s) {
         return Lines{"In PostPayloadInstallProc"} + kInstallOpen + Source(s.SourceLine()) + kFound +
                Lines{P + "SharedProcs::VerifyFirefoxVersion", P + "VerifyFirefoxVersion->RegQueryValueEx failed"} +
                kNotInstalled;
     },
     [](const Scene&) {}},
    {"no plug-in in Firefox: the extension stays although its removal is on",
     [](Scene& s) {
         s.Register();
         // An empty plugins folder: with no plug-in to delete, the phase stops before touching the
         // extension.
         s.WithPluginsFolder();
         s.WithExtension();
     },
     PrePayloadInstall,
     [](const Scene& s) { return PrePayload("Install", s.SourceLine(), kNotDeleted + kNotUninstalled); },
     [](const Scene& s) { EXPECT_TRUE(s.machine.IsFolder(s.Extension())); }},
    {"the plug-in without the old extension: deleted, and the run reports failure",
     [](Scene& s) {
         s.Register();
         // No extension folder: the plug-in is deleted, the extension step reports failure, and
         // the phase still answers 0.
         s.WithOldPlugin();
     },
     PrePayloadInstall,
     [](const Scene& s) { return PrePayload("Install", s.SourceLine(), kDeleted + kExtnNotDeleted + kNotUninstalled); },
     ExpectThePluginGone},
    {"no plug-in at the source: nothing is written into Firefox",
     [](Scene& s) {
         s.Register();
         // A plugins folder but no source file, so the copy fails and Firefox gets nothing.
         s.WithPluginsFolder();
     },
     PostPayloadInstall, NotCopiedRun, ExpectNoPluginInFirefox},
    {"no plugins folder in Firefox: the copy fails and creates none",
     [](Scene& s) {
         s.Register();
         // Firefox's folder without a plugins folder; the copy does not create one.
         s.machine.CreateFolder(s.firefox);
         s.WithSourcePlugin();
     },
     PostPayloadInstall, NotCopiedRun, [](const Scene& s) { EXPECT_FALSE(s.machine.Exists(s.Plugins())); }},
    {"a reinstall round trip: deleted before the payload, copied back after it",
     [](Scene& s) {
         s.Register();
         s.WithOldPlugin();
         s.WithSourcePlugin();
     },
     [](Scene& s) {
         EXPECT_EQ(s.Run(InstallMode_Reinstall, EntryMode_PrePayload), 0);
         // Checked between the phases, so the deletion is seen to happen before the payload, not
         // after.
         EXPECT_FALSE(s.machine.Exists(s.PluginInFirefox()));
         EXPECT_EQ(s.Run(InstallMode_Reinstall, EntryMode_PostPayload), 0);
     },
     [](const Scene& s) {
         return PrePayload("Reinstall", s.SourceLine(), kDeleted + kExtnNotDeleted + kNotUninstalled) +
                PostPayload("Reinstall", s.SourceLine(), kCopied + kInstalled);
     },
     ExpectTheNewPlugin},
    {"a Path that ends in a backslash: the doubled separator still reaches the folder",
     [](Scene& s) {
         s.Register();
         // Path already ends in a backslash, so appending the plugins folder doubles it; the copy
         // must still succeed.
         s.machine.SetString(kAppPaths, u"Path", s.firefox + u"\\");
         s.WithPluginsFolder();
         s.WithSourcePlugin();
     },
     PostPayloadInstall, InstalledRun, ExpectTheNewPlugin},
    {"a Path with an embedded NUL and one without a terminator are cut and read",
     [](Scene& s) {
         s.Register();
         std::vector<uint8_t> data = Utf16Bytes(s.firefox, false);
         // In little-endian UTF-16 these bytes are a NUL unit then x and y, with no terminator
         // after; the expected uninstall shows the read stops at the NUL.
         data.insert(data.end(), {0, 0, 'x', 0, 'y', 0});
         s.machine.SetValue(kAppPaths, u"Path", 1, data);
         s.WithOldPlugin();
     },
     PrePayloadUninstall, UninstalledRun, ExpectThePluginGone},
    {"an INSTALLDIR beyond ASCII: UTF-16 on disk, the code page's rendering in the log",
     [](Scene& s) {
         // é has a 1252 byte and 中 does not, so disk paths keep both while the log line shows '?'
         // for 中.
         s.installDir = s.machine.Folder() + u"\\Produkt \u00E9t\u00E9 \u4E2D";
         s.Register();
         s.WithPluginsFolder();
         s.WithSourcePlugin();
     },
     PostPayloadInstall, InstalledRun, ExpectTheNewPlugin},
    {"malformed UTF-8 in INSTALLDIR becomes U+FFFD, and that folder holds no plug-in",
     [](Scene& s) {
         s.Register();
         s.WithPluginsFolder();
     },
     [](Scene& s) {
         // The 0xFF byte decodes to one U+FFFD, so installDir is set to match and SourceLine shows
         // the rendering of that decoded folder.
         s.installDir = s.product + u"\uFFFD";
         EXPECT_EQ(s.Run(InstallMode_Install, EntryMode_PostPayload, Utf8Of(s.product) + "\xFF"), 0);
     },
     NotCopiedRun, ExpectNoPluginInFirefox},
    {"no INSTALLDIR property: said so, and no copy is tried",
     [](Scene& s) {
         // With the property left out, the phase logs that INSTALLDIR was not found and never
         // tries the copy.
         s.passInstallDir = false;
         s.Register();
         s.WithPluginsFolder();
     },
     PostPayloadInstall,
     [](const Scene&) {
         return Lines{"In PostPayloadInstallProc"} + kInstallOpen +
                Lines{P + "SharedProcs::GetQL_FFPluginDIR", P + "GetQL_FFPluginDIR->INSTALLDIR property not found"} +
                kFound + kSupported + kNotCopied + kNotInstalled;
     },
     [](const Scene& s) { EXPECT_TRUE(s.machine.List(s.Plugins()).empty()); }},
    {"an empty INSTALLDIR: the source would lie below the drive's root, so no copy is tried",
     [](Scene& s) {
         // The source then is kSubPath alone, a path from the drive's root; the phase tries no
         // copy.
         s.installDir = u"";
         s.Register();
         s.WithPluginsFolder();
     },
     PostPayloadInstall, NotCopiedRun, ExpectNoPluginInFirefox},
    {"a relative INSTALLDIR: the source would lie below the current folder, so no copy is tried",
     [](Scene& s) {
         // A path without a drive, which would be resolved below the current folder; the phase
         // tries no copy.
         s.installDir = u"Program Files\\Corvane";
         s.Register();
         s.WithPluginsFolder();
     },
     PostPayloadInstall, NotCopiedRun, ExpectNoPluginInFirefox},
    {"Firefox is running during a reinstall, its plug-in loaded: deleting it is denied, writing over it is a "
     "sharing violation, nothing changes; once Firefox has closed the reinstall goes through",
     [](Scene& s) {
         s.Register();
         s.WithOldPluginLibrary();
         s.WithExtension();
         s.WithSourcePlugin();
         // Loads the plug-in as Firefox would, so deleting is denied and writing over it is
         // refused while loaded.
         s.machine.LoadAsLibrary(s.PluginInFirefox());
     },
     [](Scene& s) { HeldThenFreed(s, s.machine.ReadFile(s.PluginInFirefox())); }, HeldThenFreedReinstalls,
     ExpectTheNewPluginAndNoExtension},
    {"another program holds the plug-in open during a reinstall (a virus scanner, sharing reading only): nothing "
     "changes; once it has let go the reinstall goes through",
     [](Scene& s) {
         s.Register();
         s.WithOldPlugin();
         s.WithExtension();
         s.WithSourcePlugin();
         // Held with HoldOpen's default access and sharing, which the scenario's expected lines
         // treat as blocking both delete and copy.
         s.machine.HoldOpen(s.PluginInFirefox());
     },
     [](Scene& s) { HeldThenFreed(s, std::string("old plug-in")); }, HeldThenFreedReinstalls,
     ExpectTheNewPluginAndNoExtension},
    {"a file held open inside the old extension folder: the plug-in goes, the held file and its folders stay",
     [](Scene& s) {
         s.Register();
         s.WithOldPlugin();
         s.WithExtension();
         // The held file stops the extension's removal part way; the plug-in deleted earlier stays
         // deleted.
         s.machine.HoldOpen(s.Extension() + u"\\chrome\\overlay.jar");
     },
     PrePayloadInstall,
     [](const Scene& s) { return PrePayload("Install", s.SourceLine(), kDeleted + kExtnNotDeleted + kNotUninstalled); },
     [](const Scene& s) {
         EXPECT_FALSE(s.machine.Exists(s.PluginInFirefox()));
         EXPECT_EQ(s.machine.ReadFile(s.Extension() + u"\\chrome\\overlay.jar"), "jar");
     }},
    {"a read-only plug-in cannot be deleted: the uninstall stops there",
     [](Scene& s) {
         s.Register();
         s.WithOldPlugin();
         // Read-only blocks the delete, so the uninstall stops there and the file keeps its text.
         s.machine.SetReadOnly(s.PluginInFirefox());
     },
     PrePayloadUninstall,
     [](const Scene& s) { return PrePayload("Uninstall", s.SourceLine(), kNotDeleted + kNotUninstalled); },
     [](const Scene& s) { EXPECT_EQ(s.machine.ReadFile(s.PluginInFirefox()), "old plug-in"); }},
    {"an install from a read-only source: the copy in Firefox is writable, so a repair writes over it and the "
     "uninstall removes it",
     [](Scene& s) {
         s.Register();
         s.WithPluginsFolder();
         s.WithSourcePlugin();
         // Read-only on the source only; the copy's attribute is checked separately during run.
         s.machine.SetReadOnly(s.SourceFolder() + u"\\npQuillet.dll");
     },
     [](Scene& s) {
         PostPayloadInstall(s);
         EXPECT_EQ(s.machine.ReadFile(s.PluginInFirefox()), "new plug-in");
         // The copy must not keep the source's read-only attribute, or the later repair and
         // uninstall could not write over or delete it.
         EXPECT_EQ(platform::FileAttributesOf(s.PluginInFirefox().c_str()) & platform::kFileAttributeReadOnly, 0u);
         // A second post-payload over an existing copy, as when a pre-payload did not delete it;
         // it must still succeed.
         PostPayloadInstall(s);  // a repair whose pre-payload could not delete it
         Reinstall(s);
         PrePayloadUninstall(s);
     },
     [](const Scene& s) {
         return InstalledRun(s) + InstalledRun(s) +
                PrePayload("Reinstall", s.SourceLine(), kDeleted + kExtnNotDeleted + kNotUninstalled) +
                PostPayload("Reinstall", s.SourceLine(), kCopied + kInstalled) +
                PrePayload("Uninstall", s.SourceLine(), kDeleted + kUninstalled);
     },
     [](const Scene& s) {
         // The uninstall empties Firefox's plugins folder yet leaves the read-only source in
         // place.
         EXPECT_TRUE(s.machine.List(s.Plugins()).empty());
         EXPECT_EQ(s.machine.ReadFile(s.SourceFolder() + u"\\npQuillet.dll"), "new plug-in");
     }},
    {"App Paths Path and INSTALLDIR in capitals find the folders on disk",
     [](Scene& s) {
         s.Register();
         s.machine.SetString(kAppPaths, u"Path", Capitals(s.firefox));
         s.WithOldPlugin();
         s.WithExtension();
         s.WithSourcePlugin();
         // Both the registry path and INSTALLDIR now differ from the on-disk folders only in ASCII
         // case.
         s.installDir = Capitals(s.product);
     },
     Install,
     [](const Scene& s) {
         return PrePayload("Install", s.SourceLine(), kDeleted + kExtnDeleted + kUninstalled) + InstalledRun(s);
     },
     [](const Scene& s) {
         // One file under its original case, so the copy wrote onto the existing name rather than
         // a capitalized one.
         EXPECT_EQ(s.machine.List(s.Plugins()), std::vector<std::u16string>{u"npQuillet.dll"});
         ExpectTheNewPlugin(s);
         EXPECT_FALSE(s.machine.Exists(s.Extension()));
         // Only the two original folders at the top, so no capitalized duplicate folder was
         // created.
         EXPECT_EQ(s.machine.List(s.machine.Folder()), (std::vector<std::u16string>{u"Mozilla Firefox", u"Product"}));
     }},
    // The 255-byte read limit decides: a Firefox folder of 126 characters is
    // found and served, one of 127 is not.
    {"a Firefox folder of 126 characters is read within the 255-byte limit and served",
     [](Scene& s) {
         // 126 UTF-16 units plus the terminator take 254 bytes, within the 255-byte read.
         s.firefox = FirefoxOfLength(s, 126);
         s.Register();
         s.WithOldPlugin();
     },
     PrePayloadUninstall, UninstalledRun, ExpectThePluginGone},
    {"a Firefox folder of 127 characters is beyond the 255-byte limit and not read",
     [](Scene& s) {
         // 127 units plus the terminator take 256 bytes, one past the 255-byte read, so Path is
         // not read.
         s.firefox = FirefoxOfLength(s, 127);
         s.Register();
         s.WithOldPlugin();
     },
     PrePayloadUninstall,
     [](const Scene& s) {
         return Lines{"In PrePayloadUninstallProc"} + kUninstallOpen + Source(s.SourceLine()) + kNoPath +
                kNotUninstalled;
     },
     [](const Scene& s) { EXPECT_TRUE(s.machine.Exists(s.PluginInFirefox())); }},
};

// Test names and failure messages show the scenario's sentence, not its bytes.
void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

// Parameterized over Scenario rows; PrintTo makes gtest show the row's sentence.
class Scenarios : public ::testing::TestWithParam<Scenario> {};

TEST_P(Scenarios, LogAndFilesAreExactlyAsExpected) {
    const Scenario& scenario = GetParam();
    // LogRecorder is shared across tests, so it is cleared before each scenario's first phase.
    LogRecorder::Clear();
    Scene scene;
    scenario.setUp(scene);
    scenario.run(scene);
    // The whole record is compared, so an extra, missing or reordered line fails.
    EXPECT_EQ(LogRecorder::Lines(), scenario.expected(scene));
    scenario.check(scene);
}

// The dry run of each phase predicts its lines exactly and changes nothing.
// teskhost takes the user's locale: so does this test, for both to render
// INSTALLDIR alike.
TEST_P(Scenarios, EachPhaseIsPredictedByADryRunThatChangesNothing) {
    const Scenario& scenario = GetParam();
    // Copied into a string because setlocale's result can be overwritten by the next setlocale
    // call.
    const std::string locale = std::setlocale(LC_ALL, nullptr);
    (void)std::setlocale(LC_ALL, "");
    LogRecorder::Clear();
    {
        Scene scene;
        // Set before setUp and run, so every phase Run executes goes through its dry run first.
        scene.dryRunFirst = true;
        scenario.setUp(scene);
        scenario.run(scene);
        // The same expected lines as the direct test: dry runs add nothing to the record, only the
        // real phases do.
        EXPECT_EQ(LogRecorder::Lines(), scenario.expected(scene));
        scenario.check(scene);
    }
    (void)std::setlocale(LC_ALL, locale.c_str());
}

std::string NameOf(const ::testing::TestParamInfo<Scenario>& info) {
    std::string name;
    // Keeps ASCII letters and digits, turns each run of other characters into one underscore,
    // never leads with one, and stops at 60 characters.
    for (const char* c = info.param.name; *c != '\0' && name.size() < 60; ++c) {
        if ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9'))
            name += *c;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    // The index keeps names unique even if two truncated sentences match: row 2 becomes
    // "2_no_Firefox_registered_six_lines_and_nothing_changes".
    return std::to_string(info.index) + "_" + name;
}

// Every row of kScenarios runs under both test bodies, named by NameOf.
INSTANTIATE_TEST_SUITE_P(Machine, Scenarios, ::testing::ValuesIn(kScenarios), NameOf);

}  // namespace
