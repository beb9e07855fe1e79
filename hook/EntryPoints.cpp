// EntryPoints.cpp - the library's three exports: a thin shell around the phase dispatch.
//
// The host calls the session entry points once per session and the phase
// entry point once per phase. No C++ exception ever leaves this file, and
// phase calls never overlap: each holds the call lock from its first step to
// its last, and gives it up as it returns, as the host's exception handling
// unwinds it, or as its thread ends. Whatever may wait for the loader
// lock is looked up before the lock is taken. The session entry points touch
// nothing and need no lock.
#include <cxxabi.h>

#include <new>

#include "CallLock.h"
#include "HookContext.h"
#include "PhaseHandlers.h"
#include "Platform.h"
#include "qlffhook.h"

namespace {

// The phase, with every C++ exception contained. Only a supported mode and
// phase reach a handler, so a contained failure still answers 0: plug-in work
// never fails a phase.
int32_t RunPhase(void* call) {
    const HookContext& context = *static_cast<const HookContext*>(call);
    try {
        return DispatchPhase(context);
    } catch (abi::__forced_unwind&) {
        throw;  // a POSIX thread ending (pthread_exit, cancellation) in the callback goes on ending
    } catch (const std::bad_alloc&) {
        LogContained(context, "Phase abandoned: out of memory.");
    } catch (...) {
        LogContained(context, "Phase abandoned: internal error.");
    }
    return HookResult_Success;
}

}  // namespace

extern "C" {

QLFFHOOK_API int32_t QLFFHOOK_CALL TeskInstallerCustomHookInitSession(void) { return 0; }

QLFFHOOK_API int32_t QLFFHOOK_CALL TeskInstallerCustomHookCloseSession(void) { return 0; }

QLFFHOOK_API int32_t QLFFHOOK_CALL TeskInstallerCustomHookProc(const PropertyEntry* propertyMap, int32_t entryMode,
                                                               int32_t installMode, uintptr_t reserved,
                                                               LogCallback logCallback) {
    // Its lookup may wait for the loader lock, which a thread that waits for
    // this call may hold: done before the call lock is taken.
    platform::PrepareFileCalls();
    const CallLock lock;
    switch (lock.Why()) {
        case CallLock::Refusal::kNone:
            break;
        case CallLock::Refusal::kOwnCallRunning:
            return HookResult_CallInProgress;
        case CallLock::Refusal::kLoaderLockHeld:
            return HookResult_CallerHoldsLoaderLock;
        case CallLock::Refusal::kNoCallMutex:
            return HookResult_OutOfResources;
    }
    HookContext context{propertyMap, entryMode, installMode, reserved, logCallback};
    // A host whose callback leaves the call another way (its own exception
    // caught outside the call, longjmp) unwinds this frame without running
    // the lock's destructor: the lock is given up as that happens.
    return platform::CallWithUnwindNotice(RunPhase, &context, CallLock::ReleaseHeldByThisThread);
}

}  // extern "C"
