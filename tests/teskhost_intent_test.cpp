// teskhost_intent_test.cpp - what the sequences that a run ran intend for the plug-in (host/Verdict.h), read from the
// hook's own table of phase handlers.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "RunModel.h"
#include "Verdict.h"
#include "qlffhook.h"

namespace {

// A phase call of `entryMode` that returned `result`.
CallRecord PhaseCall(int32_t entryMode, int32_t result = 0) {
    CallRecord call;
    call.call.kind = HostCall::Kind::Phase;
    call.call.entryMode = entryMode;
    call.result = result;
    return call;
}

CallRecord SessionCall(HostCall::Kind kind) {
    CallRecord call;
    call.call.kind = kind;
    call.result = 0;
    return call;
}

std::vector<CallRecord> WholeRun() {
    std::vector<CallRecord> calls = {SessionCall(HostCall::Kind::InitSession)};
    for (int32_t phase = 0; phase <= 4; ++phase) calls.push_back(PhaseCall(phase));
    calls.push_back(SessionCall(HostCall::Kind::CloseSession));
    return calls;
}

}  // namespace

// The last sequence that ran decides what is intended for the plug-in; the
// old extension's removal counts where a sequence that removes it ran. A
// phase that returned nonzero ran none of the hook's work.
TEST(TeskhostIntent, TheLastSequenceThatRanDecides) {
    struct Case {
        const char* what;
        int32_t mode;
        std::vector<CallRecord> calls;
        Intent intent;
        bool extensionRemoval;
    };
    const Case cases[] = {
        {"a whole install", InstallMode_Install, WholeRun(), Intent::kPluginInstalled, true},
        {"a whole reinstall", InstallMode_Reinstall, WholeRun(), Intent::kPluginInstalled, true},
        {"a whole uninstall", InstallMode_Uninstall, WholeRun(), Intent::kPluginRemoved, false},
        {"an install's pre-payload alone", InstallMode_Install, {PhaseCall(1)}, Intent::kPluginRemoved, true},
        {"an install's post-payload alone", InstallMode_Install, {PhaseCall(2)}, Intent::kPluginInstalled, false},
        {"post-payload, then pre-payload",
         InstallMode_Reinstall,
         {PhaseCall(2), PhaseCall(1)},
         Intent::kPluginRemoved,
         true},
        {"an uninstall's post-payload alone", InstallMode_Uninstall, {PhaseCall(2)}, Intent::kNone, false},
        {"phases without a sequence",
         InstallMode_Install,
         {PhaseCall(0), PhaseCall(3), PhaseCall(4)},
         Intent::kNone,
         false},
        {"a pre-payload that returned nonzero", InstallMode_Install, {PhaseCall(1, 7)}, Intent::kNone, false},
        {"an unsupported mode", 3, {PhaseCall(1)}, Intent::kNone, false},
        {"an unsupported phase", InstallMode_Install, {PhaseCall(-1), PhaseCall(5)}, Intent::kNone, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const IntendedWork work = IntendedWorkOf(c.mode, c.calls);
        EXPECT_EQ(work.intent, c.intent);
        EXPECT_EQ(work.extensionRemoval, c.extensionRemoval);
    }
}
