// CallLock.cpp - the lock of the phase calls: the call mutex, which knows the thread that owns it.
#include "CallLock.h"

#include "CallNumber.h"
#include "Platform.h"

namespace {

CallLock::Refusal Take() {
    // A thread that holds the loader lock looks at once, and never waits.
    switch (platform::TakeCallMutex(!platform::CallerHoldsLoaderLock())) {
        case platform::CallMutex::kTaken:
            call_number::Advance();
            return CallLock::Refusal::kNone;
        case platform::CallMutex::kOwnedByThisThread:
            return CallLock::Refusal::kOwnCallRunning;
        case platform::CallMutex::kOwnedByAnotherThread:
            return CallLock::Refusal::kLoaderLockHeld;
        case platform::CallMutex::kNone:
            break;
    }
    return CallLock::Refusal::kNoCallMutex;
}

}  // namespace

CallLock::CallLock() noexcept : refusal_(Take()) {}

CallLock::~CallLock() {
    if (refusal_ == Refusal::kNone) platform::ReleaseCallMutex();
}

void CallLock::ReleaseHeldByThisThread() noexcept { platform::ReleaseCallMutex(); }
