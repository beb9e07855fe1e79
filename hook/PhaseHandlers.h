// PhaseHandlers.h - the dispatch of an install mode and phase to one of fifteen handlers.
#pragma once

#include <cstdint>

#include "HookContext.h"

// The add-on sequence that a phase handler runs after its line (SharedProcs.h).
enum class AddonSequence : uint8_t { kNone, kUninstallWithExtension, kUninstallWithoutExtension, kInstall };

// The sequence that the handler of an install mode and phase runs: kNone
// for a handler that runs none, and for a mode or phase that has no handler.
AddonSequence SequenceOfPhase(int32_t installMode, int32_t entryMode);

// Logs and returns 3 for an unsupported install mode, 4 for an unsupported
// phase; otherwise runs the handler for the pair and returns its result (0).
int32_t DispatchPhase(const HookContext& context);
