// CallLock.cpp - the lock of the phase calls: the call mutex, and one word naming the thread whose call runs.
#include "CallLock.h"

#include <atomic>

#include "CallNumber.h"
#include "Platform.h"

namespace {

// The thread whose phase call runs (platform::CurrentThreadToken), or 0.
// Only the thread that owns the call mutex writes it, and clears it before
// it lets the mutex go; without a call mutex the word is the lock itself.
// Constant-initialized: loading and unloading the library do nothing to it.
std::atomic<uint64_t> callingThread{0};
static_assert(std::atomic<uint64_t>::is_always_lock_free, "the lock must be one interlocked word");

// Where the call that holds the lock has its lock: the stack, where the
// system knows it (platform::ThreadStackHolding; else 0), and the address on
// it. Written by the call that takes the lock, read only on its own thread:
// every later frame of the call on that stack lies below it.
std::atomic<uintptr_t> holdersStack{0};
std::atomic<uintptr_t> holdersPlace{0};

// Without a call mutex a waiting thread looks at the word: it yields at
// first, then sleeps, and now and then looks whether the thread it waits
// for is still there.
constexpr uint32_t kYieldsBeforeSleeping = 64;
constexpr uint32_t kSleepsBetweenLooks = 32;

void BecomeHolder(uint64_t self, uintptr_t place) {
    callingThread.store(self, std::memory_order_relaxed);
    holdersStack.store(platform::ThreadStackHolding(place), std::memory_order_relaxed);
    holdersPlace.store(place, std::memory_order_relaxed);
    call_number::Advance();
}

// On the holder's own thread: whether its call is over, its frame left by a
// jump that unwound nothing. Frames compare only on the stack that the
// system knows as the thread's: a call made from inside the running call
// lies deeper there, with the call's unwind notice whole above it; one made
// after the jump lies no deeper, or deeper with the notice written over. A
// call on any other stack (another fiber's, or one that a coroutine library
// switched to) cannot tell, and counts as inside; so does every call of a
// holder whose own call ran on such a stack.
bool HoldersCallWasLeft(uintptr_t place) {
    const uintptr_t stack = platform::ThreadStackHolding(place);
    if (stack == 0 || stack != holdersStack.load(std::memory_order_relaxed)) return false;
    return place >= holdersPlace.load(std::memory_order_relaxed) || !platform::LinkedUnwindNoticeIntact();
}

// Where the system could make no call mutex: the word alone is the lock, and
// a holder's end is seen by looking at its thread (platform::ThreadIsRunning).
CallLock::Refusal TakeTheWord(uint64_t self, bool mustNotWait) {
    for (uint32_t attempt = 0;; ++attempt) {
        uint64_t running = callingThread.load(std::memory_order_relaxed);
        const bool look = running != 0 && (mustNotWait || attempt % kSleepsBetweenLooks == kSleepsBetweenLooks - 1);
        const bool runningEnded = look && !platform::ThreadIsRunning(running);
        // Free, or left by a thread that ended inside its call.
        if ((running == 0 || runningEnded) &&
            callingThread.compare_exchange_strong(running, self, std::memory_order_acquire)) {
            return CallLock::Refusal::kNone;
        }
        // Another thread's call runs (or took the lock just now).
        if (mustNotWait && running != 0 && !runningEnded) return CallLock::Refusal::kLoaderLockHeld;
        if (!mustNotWait) platform::SleepFor(attempt < kYieldsBeforeSleeping ? 0 : 1);
    }
}

// Takes the lock for the thread `self`, whose lock lies at `place`, or says why not.
CallLock::Refusal Take(uint64_t self, uintptr_t place) {
    // The word names this thread: its own call holds the lock, where it owns
    // the call mutex too (taken over, never taken twice); else the word names
    // a thread that ended inside its call with the same token. The mutex is
    // never free while the word names a thread: the word is cleared before
    // the mutex is let go, and an owner that ends leaves it abandoned.
    if (callingThread.load(std::memory_order_relaxed) == self) {
        switch (platform::TakeCallMutex(false)) {
            case platform::CallMutex::kOwned:
                platform::ReleaseCallMutex();  // owned already: the extra take given back
                [[fallthrough]];
            case platform::CallMutex::kNone:
                return HoldersCallWasLeft(place) ? CallLock::Refusal::kNone : CallLock::Refusal::kOwnCallRunning;
            case platform::CallMutex::kOwnedAbandoned:
                return CallLock::Refusal::kNone;  // by the thread that ended
            case platform::CallMutex::kOwnedByAnotherThread:
                break;  // taken since that thread ended: waited for as any other
        }
    }
    // A thread that holds the loader lock looks at once, and never waits.
    const bool mustNotWait = platform::CallerHoldsLoaderLock();
    switch (platform::TakeCallMutex(!mustNotWait)) {
        case platform::CallMutex::kOwned:
        case platform::CallMutex::kOwnedAbandoned:
            return CallLock::Refusal::kNone;  // the call before returned, or its thread ended inside it
        case platform::CallMutex::kOwnedByAnotherThread:
            return CallLock::Refusal::kLoaderLockHeld;
        case platform::CallMutex::kNone:
            break;
    }
    return TakeTheWord(self, mustNotWait);
}

}  // namespace

CallLock::CallLock() noexcept {
    const uint64_t self = platform::CurrentThreadToken();
    const auto place = reinterpret_cast<uintptr_t>(this);
    refusal_ = Take(self, place);
    if (Held()) BecomeHolder(self, place);
}

CallLock::~CallLock() {
    if (!Held()) return;
    callingThread.store(0, std::memory_order_release);
    platform::ReleaseCallMutex();
}

void CallLock::ReleaseHeldByThisThread() noexcept {
    uint64_t self = platform::CurrentThreadToken();
    if (callingThread.compare_exchange_strong(self, 0, std::memory_order_release)) platform::ReleaseCallMutex();
}
