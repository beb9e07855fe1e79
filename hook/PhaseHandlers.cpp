// PhaseHandlers.cpp - the fifteen phase handlers and the table that chooses among them.
//
// Every handler logs "In " and its own name, runs its add-on sequence if it
// has one, and returns 0: plug-in work never fails a phase.
#include "PhaseHandlers.h"

#include "SharedProcs.h"

namespace {

using Sequence = AddonSequence;

struct PhaseHandler {
    const char* line;  // "In " and the handler's name
    Sequence sequence;
};

// A handler's line is made from its name, so that the two never differ.
#define QLFF_PHASE_HANDLER(name, sequence) constexpr PhaseHandler name{"In " #name, Sequence::sequence};

QLFF_PHASE_HANDLER(InstallPreSystemCheckProc, kNone)
QLFF_PHASE_HANDLER(PrePayloadInstallProc, kUninstallWithExtension)
QLFF_PHASE_HANDLER(PostPayloadInstallProc, kInstall)
QLFF_PHASE_HANDLER(InstallSessionOpenProc, kNone)
QLFF_PHASE_HANDLER(InstallSessionCloseProc, kNone)
QLFF_PHASE_HANDLER(ReinstallPreSystemCheckProc, kNone)
QLFF_PHASE_HANDLER(PrePayloadReinstallProc, kUninstallWithExtension)
QLFF_PHASE_HANDLER(PostPayloadReinstallProc, kInstall)
QLFF_PHASE_HANDLER(ReinstallSessionOpenProc, kNone)
QLFF_PHASE_HANDLER(ReinstallSessionCloseProc, kNone)
QLFF_PHASE_HANDLER(UninstallPreSystemCheckProc, kNone)
QLFF_PHASE_HANDLER(PrePayloadUninstallProc, kUninstallWithoutExtension)
QLFF_PHASE_HANDLER(PostPayloadUninstallProc, kNone)
QLFF_PHASE_HANDLER(UninstallSessionOpenProc, kNone)
QLFF_PHASE_HANDLER(UninstallSessionCloseProc, kNone)

#undef QLFF_PHASE_HANDLER

constexpr uint32_t kPhaseCount = 5;

// Rows by install mode (install, reinstall, uninstall), columns by phase.
constexpr PhaseHandler kHandlers[3][kPhaseCount] = {
    {InstallPreSystemCheckProc, PrePayloadInstallProc, PostPayloadInstallProc, InstallSessionOpenProc,
     InstallSessionCloseProc},
    {ReinstallPreSystemCheckProc, PrePayloadReinstallProc, PostPayloadReinstallProc, ReinstallSessionOpenProc,
     ReinstallSessionCloseProc},
    {UninstallPreSystemCheckProc, PrePayloadUninstallProc, PostPayloadUninstallProc, UninstallSessionOpenProc,
     UninstallSessionCloseProc},
};

int32_t RunHandler(const HookContext& context, const PhaseHandler& handler) {
    context.Log(handler.line);
    switch (handler.sequence) {
        case Sequence::kUninstallWithExtension:
            SharedProcs::UninstallFirefoxAddons(context, true);
            break;
        case Sequence::kUninstallWithoutExtension:
            SharedProcs::UninstallFirefoxAddons(context, false);
            break;
        case Sequence::kInstall:
            SharedProcs::InstallFirefoxAddons(context);
            break;
        case Sequence::kNone:
            break;
    }
    return 0;
}

}  // namespace

AddonSequence SequenceOfPhase(int32_t installMode, int32_t entryMode) {
    const bool known = installMode >= InstallMode_Install && installMode <= InstallMode_Uninstall &&
                       static_cast<uint32_t>(entryMode) < kPhaseCount;
    return known ? kHandlers[installMode][entryMode].sequence : AddonSequence::kNone;
}

int32_t DispatchPhase(const HookContext& context) {
    const int32_t mode = context.InstallMode;
    if (mode != InstallMode_Install && mode != InstallMode_Reinstall && mode != InstallMode_Uninstall) {
        // A callback that throws here must not turn the answer into 0.
        LogContained(context, "Unsupported install mode specified.");
        return HookResult_UnsupportedInstallMode;
    }
    // As an unsigned number every negative phase is above 4 too.
    const uint32_t phase = static_cast<uint32_t>(context.EntryMode);
    if (phase >= kPhaseCount) {
        LogContained(context, "Unsupported entry mode specified.");
        return HookResult_UnsupportedEntryMode;
    }
    return RunHandler(context, kHandlers[mode][phase]);
}
