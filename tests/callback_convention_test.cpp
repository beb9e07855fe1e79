// callback_convention_test.cpp - a host whose log callback is __stdcall runs as well as one whose callback is __cdecl.
//
// On 32-bit Windows a __stdcall callback pops its own argument; the hook must
// come back from every line with its stack intact. Elsewhere both callbacks
// are the same kind of function, and the test checks the plain run.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TestMachine.h"
#include "qlffhook.h"

#if defined(_WIN32) && defined(__i386__)
#define HOST_STDCALL __stdcall
#else
#define HOST_STDCALL
#endif

namespace {

using Lines = std::vector<std::string>;

Lines gLines;

void QLFFHOOK_CALL CdeclCallback(const char* line) { gLines.emplace_back(line); }

// What a host declaring its callback WINAPI passes in. The cast is what such a
// host's author writes to satisfy the header's type.
void HOST_STDCALL StdcallCallback(const char* line) { gLines.emplace_back(line); }

const std::u16string kAppPaths = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\firefox.exe";
const std::u16string kMozilla = u"SOFTWARE\\Mozilla\\Mozilla Firefox";

// A machine with Firefox 3.6, an older plug-in, the old extension and the
// product's plug-in ready to be laid down.
struct Firefox36 {
    TestMachine machine;
    std::u16string firefox = machine.Folder() + u"\\Mozilla Firefox";
    std::u16string product = machine.Folder() + u"\\Corvane";
    std::u16string pluginInFirefox = firefox + u"\\plugins\\npQuillet.dll";
    std::u16string extension = firefox + u"\\extensions\\{5D3B7E21-9A4F-4C08-B6E2-3F71C0A94D58}";
    std::u16string source = product + u"\\Corvane Quillet Tesk5.1\\Plugins\\FirefoxPlugin";

    Firefox36() {
        machine.SetString(kAppPaths, u"Path", firefox);
        machine.SetString(kMozilla, u"CurrentVersion", u"3.6.13 (en-US)");
        machine.CreateFolder(firefox + u"\\plugins");
        machine.WriteFile(pluginInFirefox, "old plug-in");
        machine.CreateFolder(extension + u"\\chrome");
        machine.WriteFile(extension + u"\\install.rdf", "rdf");
    }

    // The phases of one mode in the installer's order; an install lays the
    // payload down between pre-payload and post-payload.
    void RunMode(int32_t installMode, LogCallback callback) {
        const std::string installDir = Utf8Of(product);
        const PropertyEntry properties[] = {{"INSTALLDIR", installDir.c_str()}, {nullptr, nullptr}};
        EXPECT_EQ(TeskInstallerCustomHookInitSession(), 0);
        for (int32_t phase : {EntryMode_SessionOpen, EntryMode_PreSystemCheck, EntryMode_PrePayload}) {
            EXPECT_EQ(TeskInstallerCustomHookProc(properties, phase, installMode, 0, callback), 0);
        }
        if (installMode != InstallMode_Uninstall) {
            machine.CreateFolder(source);
            machine.WriteFile(source + u"\\npQuillet.dll", "new plug-in");
        }
        for (int32_t phase : {EntryMode_PostPayload, EntryMode_SessionClose}) {
            EXPECT_EQ(TeskInstallerCustomHookProc(properties, phase, installMode, 0, callback), 0);
        }
        EXPECT_EQ(TeskInstallerCustomHookCloseSession(), 0);
        // Unsupported calls answer through the same callback as well.
        EXPECT_EQ(TeskInstallerCustomHookProc(properties, EntryMode_PrePayload, 7, 0, callback),
                  HookResult_UnsupportedInstallMode);
        EXPECT_EQ(TeskInstallerCustomHookProc(properties, 9, installMode, 0, callback),
                  HookResult_UnsupportedEntryMode);
    }
};

struct RunLines {
    Lines install;
    Lines uninstall;
};

// A whole install, then a whole uninstall, with one callback; the files are
// checked after each.
RunLines InstallThenUninstall(LogCallback callback) {
    Firefox36 machine;
    RunLines run;
    gLines.clear();
    machine.RunMode(InstallMode_Install, callback);
    run.install = gLines;
    EXPECT_EQ(machine.machine.ReadFile(machine.pluginInFirefox), "new plug-in");
    EXPECT_FALSE(machine.machine.Exists(machine.extension));

    gLines.clear();
    machine.RunMode(InstallMode_Uninstall, callback);
    run.uninstall = gLines;
    EXPECT_FALSE(machine.machine.Exists(machine.pluginInFirefox));
    return run;
}

TEST(CallbackConvention, AStdcallCallbackGetsTheSameLinesAndFilesAsACdeclOne) {
    const RunLines withCdecl = InstallThenUninstall(CdeclCallback);
    const RunLines withStdcall = InstallThenUninstall(reinterpret_cast<LogCallback>(StdcallCallback));

    const std::string prefix = "QL FF Plugin Custom Hook: ";
    ASSERT_GE(withCdecl.install.size(), 4u);
    EXPECT_EQ(withCdecl.install.front(), "In InstallSessionOpenProc");
    EXPECT_NE(std::find(withCdecl.install.begin(), withCdecl.install.end(),
                        prefix + "InstallFirefoxAddons->Firefox addons were installed successfully"),
              withCdecl.install.end());
    EXPECT_NE(std::find(withCdecl.uninstall.begin(), withCdecl.uninstall.end(),
                        prefix + "UninstallFirefoxAddons->Firefox addons were uninstalled successfully"),
              withCdecl.uninstall.end());
    EXPECT_EQ(withCdecl.install.back(), "Unsupported entry mode specified.");

    // The two machines differ only in their folder, which the source line shows.
    ASSERT_EQ(withStdcall.install.size(), withCdecl.install.size());
    ASSERT_EQ(withStdcall.uninstall.size(), withCdecl.uninstall.size());
    for (std::size_t i = 0; i < withCdecl.install.size(); ++i) {
        if (withCdecl.install[i].find("Source Files are at:") == std::string::npos) {
            EXPECT_EQ(withStdcall.install[i], withCdecl.install[i]) << "install line " << i;
        }
    }
    for (std::size_t i = 0; i < withCdecl.uninstall.size(); ++i) {
        if (withCdecl.uninstall[i].find("Source Files are at:") == std::string::npos) {
            EXPECT_EQ(withStdcall.uninstall[i], withCdecl.uninstall[i]) << "uninstall line " << i;
        }
    }
}

}  // namespace
