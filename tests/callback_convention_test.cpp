// callback_convention_test.cpp - a host whose log callback is __stdcall runs as well as one whose callback is __cdecl.
//
// On 32-bit Windows a __stdcall callback pops its own argument; the hook must
// come back from every line with its stack intact. Elsewhere both callbacks
// are the same kind of function, and the test checks the plain run.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "Firefox36Machine.h"
#include "HookLines.h"
#include "qlffhook.h"

#if defined(_WIN32) && defined(__i386__)
#define HOST_STDCALL __stdcall
#else
#define HOST_STDCALL
#endif

namespace {

using namespace hook_lines;

Lines gLines;

void QLFFHOOK_CALL CdeclCallback(const char* line) { gLines.emplace_back(line); }

// What a host declaring its callback WINAPI passes in. The cast is what such a
// host's author writes to satisfy the header's type.
void HOST_STDCALL StdcallCallback(const char* line) { gLines.emplace_back(line); }

// A machine with Firefox 3.6, an older plug-in, the old extension and the
// product's plug-in ready to be laid down.
struct Firefox36 : Firefox36Machine {
    Firefox36() : Firefox36Machine("old plug-in") {}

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

// The two calls that no mode or phase supports, after every whole run.
const Lines kUnsupportedCalls = {"Unsupported install mode specified.", "Unsupported entry mode specified."};

struct Convention {
    const char* name;
    LogCallback callback;
};

void PrintTo(const Convention& convention, std::ostream* out) { *out << convention.name; }

class CallbackConvention : public ::testing::TestWithParam<Convention> {};

// A whole install, then a whole uninstall: every line, in order, and the files.
TEST_P(CallbackConvention, EveryLineArrivesAndEveryPhaseAnswers) {
    Firefox36 machine;

    gLines.clear();
    machine.RunMode(InstallMode_Install, GetParam().callback);
    EXPECT_EQ(gLines, WholeInstall("Install", machine.sourceLine, true) + kUnsupportedCalls);
    EXPECT_EQ(machine.machine.ReadFile(machine.pluginInFirefox), "new plug-in");
    EXPECT_FALSE(machine.machine.Exists(machine.extension));

    gLines.clear();
    machine.RunMode(InstallMode_Uninstall, GetParam().callback);
    EXPECT_EQ(gLines, WholeUninstall(machine.sourceLine) + kUnsupportedCalls);
    EXPECT_FALSE(machine.machine.Exists(machine.pluginInFirefox));
}

INSTANTIATE_TEST_SUITE_P(Host, CallbackConvention,
                         ::testing::Values(Convention{"cdecl", CdeclCallback},
                                           Convention{"stdcall", reinterpret_cast<LogCallback>(StdcallCallback)}),
                         [](const ::testing::TestParamInfo<Convention>& info) { return std::string(info.param.name); });

}  // namespace
