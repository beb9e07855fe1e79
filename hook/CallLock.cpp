// CallLock.cpp - the lock of the phase calls: one word naming the thread whose call runs.
#include "CallLock.h"

#include <atomic>

#include "Platform.h"

namespace {

// The thread whose phase call runs (platform::CurrentThreadToken), or 0.
// Constant-initialized: loading and unloading the library do nothing to it.
std::atomic<uint64_t> callingThread{0};
static_assert(std::atomic<uint64_t>::is_always_lock_free, "the lock must be one interlocked word");

// Counts the calls that took the lock.
std::atomic<uint32_t> calls{0};

// Where the call that holds the lock has its lock: the stack
// (platform::CurrentStack) and the address on it. Written by the call that
// takes the lock, read only on its own thread: every later frame of the call
// lies below it on that stack.
std::atomic<uintptr_t> holdersStack{0};
std::atomic<uintptr_t> holdersPlace{0};

// A phase copies and deletes files, so a waiting thread sleeps soon; now and
// then it looks whether the thread it waits for is still there.
constexpr uint32_t kYieldsBeforeSleeping = 64;
constexpr uint32_t kSleepsBetweenLooks = 32;

void BecomeHolder(uintptr_t place) {
    holdersStack.store(platform::CurrentStack(), std::memory_order_relaxed);
    holdersPlace.store(place, std::memory_order_relaxed);
    calls.fetch_add(1, std::memory_order_relaxed);
}

bool Take(uint64_t expected, uint64_t self, uintptr_t place) {
    if (!callingThread.compare_exchange_strong(expected, self, std::memory_order_acquire)) return false;
    BecomeHolder(place);
    return true;
}

// On the holder's own thread: whether its call is over, its frame left by a
// jump that unwound nothing. A call made from inside it lies deeper on the
// same stack, with the call's unwind notice whole above it. One made after
// the jump lies no deeper, or deeper with the notice written over. One on
// another fiber's stack cannot tell, and counts as inside.
bool HoldersCallWasLeft(uintptr_t place) {
    const uintptr_t stack = platform::CurrentStack();
    if (stack == 0 || stack != holdersStack.load(std::memory_order_relaxed)) return false;
    return place >= holdersPlace.load(std::memory_order_relaxed) || !platform::LinkedUnwindNoticeIntact();
}

}  // namespace

CallLock::CallLock() noexcept {
    const uint64_t self = platform::CurrentThreadToken();
    const auto place = reinterpret_cast<uintptr_t>(this);
    // A thread that holds the loader lock looks at once, and never waits.
    const bool mustNotWait = platform::CallerHoldsLoaderLock();
    for (uint32_t attempt = 0;; ++attempt) {
        const uint64_t running = callingThread.load(std::memory_order_relaxed);
        if (running == self) {
            if (HoldersCallWasLeft(place)) {
                BecomeHolder(place);
                endedAJumpedCall_ = true;
            } else {
                refusal_ = Refusal::kOwnCallRunning;
            }
            return;
        }
        const bool look = running != 0 && (mustNotWait || attempt % kSleepsBetweenLooks == kSleepsBetweenLooks - 1);
        const bool runningEnded = look && !platform::ThreadIsRunning(running);
        // Free, or left by a thread that ended inside its call.
        if ((running == 0 || runningEnded) && Take(running, self, place)) return;
        // Another thread's call runs (or took the lock just now).
        if (mustNotWait && running != 0 && !runningEnded) {
            refusal_ = Refusal::kLoaderLockHeld;
            return;
        }
        if (!mustNotWait) platform::SleepFor(attempt < kYieldsBeforeSleeping ? 0 : 1);
    }
}

CallLock::~CallLock() {
    if (Held()) callingThread.store(0, std::memory_order_release);
}

void CallLock::ReleaseHeldByThisThread() noexcept {
    uint64_t self = platform::CurrentThreadToken();
    callingThread.compare_exchange_strong(self, 0, std::memory_order_release);
}

uint32_t CallLock::CurrentCall() noexcept { return calls.load(std::memory_order_relaxed); }
