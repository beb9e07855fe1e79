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

// A phase copies and deletes files, so a waiting thread sleeps soon; now and
// then it looks whether the thread it waits for is still there.
constexpr uint32_t kYieldsBeforeSleeping = 64;
constexpr uint32_t kSleepsBetweenLooks = 32;

bool Take(uint64_t expected, uint64_t self) {
    if (!callingThread.compare_exchange_strong(expected, self, std::memory_order_acquire)) return false;
    calls.fetch_add(1, std::memory_order_relaxed);
    return true;
}

}  // namespace

CallLock::CallLock() noexcept {
    const uint64_t self = platform::CurrentThreadToken();
    // A thread that holds the loader lock looks at once, and never waits.
    const bool mustNotWait = platform::CallerHoldsLoaderLock();
    for (uint32_t attempt = 0;; ++attempt) {
        const uint64_t running = callingThread.load(std::memory_order_relaxed);
        if (running == self) {
            refusal_ = Refusal::kOwnCallRunning;
            return;
        }
        const bool look = running != 0 && (mustNotWait || attempt % kSleepsBetweenLooks == kSleepsBetweenLooks - 1);
        const bool runningEnded = look && !platform::ThreadIsRunning(running);
        // Free, or left by a thread that ended inside its call.
        if ((running == 0 || runningEnded) && Take(running, self)) return;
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
