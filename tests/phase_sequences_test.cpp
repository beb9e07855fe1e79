// phase_sequences_test.cpp - the hook's table of which phase runs which add-on sequence, as data, against what each
// phase handler runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FixedTexts.h"
#include "PhaseHandlers.h"
#include "RecordingPlatform.h"
#include "qlffhook.h"

namespace {

const std::string P = SharedProcs::LogPrefix;

void QLFFHOOK_CALL Record(const char* line) { recording::LogIntoCalls(line); }

// The lines of the phase of `installMode` and `entryMode` over a machine where every step succeeds.
std::vector<std::string> LinesOfPhase(int32_t installMode, int32_t entryMode) {
    recording::Reset();
    recording::SetText(SharedProcs::text::kAppPathsKey, u"Path", u"C:\\Firefox");
    recording::SetText(SharedProcs::text::kMozillaKey, u"CurrentVersion", u"3.6.13 (en-US)");
    static const PropertyEntry kMap[] = {{"INSTALLDIR", "C:\\Product"}, {nullptr, nullptr}};
    (void)TeskInstallerCustomHookProc(kMap, entryMode, installMode, 0, Record);
    std::vector<std::string> lines;
    for (const recording::Call& call : recording::State().calls) {
        if (call.function == "Log") lines.push_back(call.line);
    }
    return lines;
}

bool Logs(const std::vector<std::string>& lines, const char* message) {
    return std::find(lines.begin(), lines.end(), P + message) != lines.end();
}

}  // namespace

// What SequenceOfPhase says of each mode and phase is what its handler runs:
// the install sequence, the uninstall sequence with or without the old
// extension's step, or none; and none for a mode or phase without a handler.
TEST(PhaseSequences, TheTableSaysWhatEachHandlerRuns) {
    for (int32_t mode = -1; mode <= 3; ++mode) {
        for (int32_t phase = -1; phase <= 5; ++phase) {
            SCOPED_TRACE("mode " + std::to_string(mode) + ", phase " + std::to_string(phase));
            const std::vector<std::string> lines = LinesOfPhase(mode, phase);
            const bool installs = Logs(lines, SharedProcs::text::kInstallEntry);
            const bool removes = Logs(lines, SharedProcs::text::kUninstallEntry);
            const bool removesExtension = Logs(lines, SharedProcs::text::kExtnEntry);
            switch (SequenceOfPhase(mode, phase)) {
                case AddonSequence::kInstall:
                    EXPECT_TRUE(installs && !removes);
                    break;
                case AddonSequence::kUninstallWithExtension:
                    EXPECT_TRUE(removes && removesExtension && !installs);
                    break;
                case AddonSequence::kUninstallWithoutExtension:
                    EXPECT_TRUE(removes && !removesExtension && !installs);
                    break;
                case AddonSequence::kNone:
                    EXPECT_FALSE(installs || removes);
                    break;
            }
        }
    }
    // The sequences' phases, as the installer's modes run them.
    EXPECT_EQ(SequenceOfPhase(InstallMode_Install, EntryMode_PrePayload), AddonSequence::kUninstallWithExtension);
    EXPECT_EQ(SequenceOfPhase(InstallMode_Reinstall, EntryMode_PostPayload), AddonSequence::kInstall);
    EXPECT_EQ(SequenceOfPhase(InstallMode_Uninstall, EntryMode_PrePayload), AddonSequence::kUninstallWithoutExtension);
}
