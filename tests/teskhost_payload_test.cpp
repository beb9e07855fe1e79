// teskhost_payload_test.cpp - the payload checked before the first call as each of its files will be copied: what
// would stop a copy half-way, after pre-payload has removed the old plug-in, is a usage error, dry and real.
//
// Each case is run dry, then for real, on one machine (DryThenReal.h): both
// must agree, and where the payload is refused neither may change anything,
// so that Firefox keeps its plug-in. Under Wine, which takes paths that
// Windows refuses for their length, the runs go through, and agree.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "DryThenReal.h"
#include "HookLines.h"
#include "PayloadMachine.h"
#include "Teskhost.h"
#include "TestMachine.h"
#include "WineDeviations.h"

namespace {

namespace fs = std::filesystem;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The plug-in's source below INSTALLDIR, as the hook names it.
const std::u16string kPluginBelowInstallDir = hook_lines::kSubPath + u"\\npQuillet.dll";

// An INSTALLDIR in the test's folder, in folders of 50 letters, long enough
// that the plug-in's source below it is 260 characters or more (MAX_PATH),
// as "C:\" and four such folders make it.
std::u16string LongInstallDir(const TestMachine& machine) {
    std::u16string folder = machine.Folder();
    for (char16_t letter = u'a'; folder.size() + kPluginBelowInstallDir.size() < 260; ++letter) {
        folder += u"\\" + std::u16string(50, letter);
    }
    return folder;
}

// Makes the file at `link` (a Windows path of the machine) another name of the file at `file`.
void HardLink(const TestMachine& machine, const std::u16string& file, const std::u16string& link) {
    const fs::path linked = fs::u8path(machine.HostPathOf(link));
    fs::remove(linked);
    fs::create_hard_link(fs::u8path(machine.HostPathOf(file)), linked);
}

}  // namespace

// INSTALLDIR is "C:\" and four folders of 50 letters, so the plug-in's
// source is 260 characters or more. Windows' file calls refuse such a path
// where long paths are not enabled: the payload's copy of the plug-in would
// fail half-way, after pre-payload has deleted the old one, and so would
// post-payload's copy from it, with or without the payload's own. Both are
// refused before the first call, dry and real; Firefox keeps its plug-in.
// Wine takes such paths: there both runs lay the payload down, and agree.
TEST(TeskhostPayload, APathOfMaxPathOrMoreIsRefusedBeforeTheFirstCallDryAndReal) {
    struct Case {
        const char* what;
        bool payloadHasThePlugin;
        const char* said;  // natively: why it is refused
    };
    const Case cases[] = {
        {"the payload lays the plug-in down there", true, "FirefoxPlugin\\npQuillet.dll cannot be made: "},
        {"the payload has no plug-in: post-payload would read it there", false, "makes the plug-in's source "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PayloadMachine m;
        std::u16string payload = m.payload;
        if (!c.payloadHasThePlugin) {
            payload = m.machine.Folder() + u"\\payload-without-plugin";
            m.machine.CreateFolder(payload + u"\\Corvane Quillet Tesk5.1");
            m.machine.WriteFile(payload + u"\\Corvane Quillet Tesk5.1\\quillet.exe", "exe");
        }
        const std::u16string installDir = LongInstallDir(m.machine);
        ASSERT_GE((installDir + kPluginBelowInstallDir).size(), 260u);
        const Args run = {"--detailed-exitcode",
                          "--payload",
                          m.machine.HostPathOf(payload),
                          "--property",
                          "INSTALLDIR=" + Utf8Of(installDir),
                          "install"};
        const std::optional<std::string> oldPlugin = m.machine.ReadFile(m.pluginInFirefox);
        const std::string before = m.machine.Snapshot();
        const DryAndReal runs = DryThenReal(m.machine, run);
        if (WineDeviates(platform::wine::kTakesLongPaths)) {
            EXPECT_NE(runs.real.run.exitStatus, 2) << runs.real.run.standardError;
            if (c.payloadHasThePlugin) {
                EXPECT_EQ(runs.real.run.exitStatus, 10) << runs.real.run.standardError;
                EXPECT_EQ(m.machine.ReadFile(m.pluginInFirefox), m.machine.ReadFile(m.payloadPlugin));
            }
            continue;
        }
        for (const Reported* reported : {&runs.dry, &runs.real}) {
            EXPECT_EQ(reported->run.exitStatus, 2) << reported->run.standardError;
            EXPECT_EQ(reported->run.standardOutput, "");  // not one phase ran
            EXPECT_TRUE(Has(reported->run.standardError, c.said)) << reported->run.standardError;
            EXPECT_TRUE(Has(reported->run.standardError,
                            "ERROR_PATH_NOT_FOUND (3): the path is 260 characters or more (MAX_PATH)"))
                << reported->run.standardError;
        }
        EXPECT_EQ(m.machine.Snapshot(), before);
        EXPECT_EQ(m.machine.ReadFile(m.pluginInFirefox), oldPlugin);
    }
}

// A payload file that is a file of the product's by another name (a hard
// link: a payload made from an installed tree, with cp -al). Copied onto
// itself, CopyFileW refuses it half-way; copied onto another product file,
// that copy would change the payload as it is laid down, and what is laid
// down after it. Either is refused before the first call, dry and real, and
// the product, Firefox and the payload stay as they were.
TEST(TeskhostPayload, APayloadFileThatIsAProductFileByAnotherNameIsRefusedBeforeTheFirstCall) {
    struct Case {
        const char* what;
        std::u16string payloadFile;  // below the payload folder, made a name of the product's plug-in
        const char* said;
    };
    const Case cases[] = {
        {"the payload's plug-in is the product's plug-in", kPluginBelowInstallDir,
         "npQuillet.dll cannot be written over: ERROR_SHARING_VIOLATION (32): the source is the file there, by "
         "another name (a hard link)"},
        {"the payload's program is the product's plug-in", u"\\Corvane Quillet Tesk5.1\\quillet.exe",
         "npQuillet.dll is the payload's file 'Corvane Quillet Tesk5.1/quillet.exe' by another name (a hard link)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PayloadMachine m;
        m.machine.WriteFile(m.payload + u"\\Corvane Quillet Tesk5.1\\quillet.exe", "the product's program");
        ASSERT_EQ(Teskhost(m.WholeRun("install")).exitStatus, 0);
        const std::u16string installedPlugin = m.product + kPluginBelowInstallDir;
        HardLink(m.machine, installedPlugin, m.payload + c.payloadFile);
        const std::string before = m.machine.Snapshot();  // the payload lies in the machine's folder
        const DryAndReal runs = DryThenReal(m.machine, With({"--detailed-exitcode"}, m.WholeRun("reinstall")));
        for (const Reported* reported : {&runs.dry, &runs.real}) {
            EXPECT_EQ(reported->run.exitStatus, 2) << reported->run.standardError;
            EXPECT_EQ(reported->run.standardOutput, "");  // not one phase ran
            EXPECT_TRUE(Has(reported->run.standardError, c.said)) << reported->run.standardError;
        }
        EXPECT_EQ(m.machine.Snapshot(), before);
    }
}

// A folder name of INSTALLDIR that no folder can have: one of a device's
// (Windows takes "CON" or "nul.d" for the device, in any folder), or one
// longer than the file system takes (natively NAME_MAX, 255 bytes of UTF-8,
// so that 90 letters of three bytes each are too many; Windows takes 255
// UTF-16 units). The folders are made only after pre-payload has deleted the
// old plug-in: each is refused before the first call, dry and real, and
// Firefox keeps its plug-in. Where the name is only too long in bytes,
// Windows takes it, and both runs lay the payload down and agree. (A payload
// name is checked so too, where the payload's file system takes longer names
// than the machine's.)
TEST(TeskhostPayload, AnInstallDirNameNoFolderCanHaveIsRefusedBeforeTheFirstCallDryAndReal) {
    struct Case {
        const char* what;
        std::u16string installDirBelow;  // below the test's folder
        bool refusedOnWindows;
        const char* said;
    };
    const std::u16string euros(90, u'\u20ac');  // 90 UTF-16 units, 270 bytes of UTF-8
    const Case cases[] = {
        {"INSTALLDIR names a device", u"\\CON\\Corvane", true, "'CON', which Windows takes for a device"},
        {"INSTALLDIR names a device with an extension", u"\\nul.d\\Corvane", true,
         "'nul.d', which Windows takes for a device"},
        {"INSTALLDIR has a name of 256 letters", u"\\" + std::u16string(256, u'n'), true,
         "which no folder can have: ERROR_INVALID_NAME (123)"},
        {"INSTALLDIR has a name of 90 letters of three bytes", u"\\New\\" + euros, false,
         "which no folder can have: ERROR_INVALID_NAME (123): the name is 270 bytes long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PayloadMachine m;
        const Args run = {"--detailed-exitcode",
                          "--payload",
                          m.machine.HostPathOf(m.payload),
                          "--property",
                          "INSTALLDIR=" + Utf8Of(m.machine.Folder() + c.installDirBelow),
                          "install"};
        const std::optional<std::string> oldPlugin = m.machine.ReadFile(m.pluginInFirefox);
        const std::string before = m.machine.Snapshot();
        const DryAndReal runs = DryThenReal(m.machine, run);
        if (UnderWine() && !c.refusedOnWindows) {
            EXPECT_EQ(runs.real.run.exitStatus, 10) << runs.real.run.standardError;
            continue;
        }
        for (const Reported* reported : {&runs.dry, &runs.real}) {
            EXPECT_EQ(reported->run.exitStatus, 2) << reported->run.standardError;
            EXPECT_EQ(reported->run.standardOutput, "");  // not one phase ran
            EXPECT_TRUE(Has(reported->run.standardError, c.said)) << reported->run.standardError;
        }
        EXPECT_EQ(m.machine.Snapshot(), before);
        EXPECT_EQ(m.machine.ReadFile(m.pluginInFirefox), oldPlugin);
    }
}
