// callback_exception_test.cpp - an exception thrown by the host's log callback never leaves the phase call.
//
// A callback that throws is the one way for a host to raise, inside a phase,
// anything other than running out of memory (out_of_memory_test): the entry
// point contains it too, and answers as the phase would have answered.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "LogRecorder.h"
#include "qlffhook.h"

namespace {

using Lines = std::vector<std::string>;

const PropertyEntry kProperties[] = {{"INSTALLDIR", "C:\\Program Files\\Corvane"}, {nullptr, nullptr}};

TEST(ThrowingCallback, AnyExceptionOtherThanOutOfMemoryIsContained) {
    struct Throwing {
        static void QLFFHOOK_CALL Callback(const char* line) {
            if (std::strncmp(line, "In ", 3) == 0) throw 42;
            LogRecorder::Callback(line);
        }
    };
    LogRecorder::Clear();
    EXPECT_EQ(
        TeskInstallerCustomHookProc(kProperties, EntryMode_SessionOpen, InstallMode_Install, 0, Throwing::Callback), 0);
    EXPECT_EQ(LogRecorder::Lines(), Lines{"Phase abandoned: internal error."});
}

TEST(ThrowingCallback, LeavesTheUnsupportedResults) {
    struct Throwing {
        static void QLFFHOOK_CALL Callback(const char* line) {
            LogRecorder::Callback(line);
            throw 42;
        }
    };
    struct Case {
        int32_t installMode;
        int32_t entryMode;
        int32_t result;
        const char* line;
    };
    const Case cases[] = {
        {3, EntryMode_PrePayload, HookResult_UnsupportedInstallMode, "Unsupported install mode specified."},
        {-1, 9, HookResult_UnsupportedInstallMode, "Unsupported install mode specified."},
        {InstallMode_Install, 5, HookResult_UnsupportedEntryMode, "Unsupported entry mode specified."},
        {InstallMode_Uninstall, -1, HookResult_UnsupportedEntryMode, "Unsupported entry mode specified."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.installMode) + " phase " + std::to_string(c.entryMode));
        LogRecorder::Clear();
        EXPECT_EQ(TeskInstallerCustomHookProc(kProperties, c.entryMode, c.installMode, 0, Throwing::Callback),
                  c.result);
        EXPECT_EQ(LogRecorder::Lines(), Lines{c.line});
    }
}

}  // namespace
