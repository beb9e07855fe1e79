// CallLock.cpp - the lock of the phase calls: one word, the id of the thread whose call runs.
#include "CallLock.h"

#include <atomic>
#include <cstdint>

#include "Platform.h"

namespace {

// The thread whose phase call runs, or 0. Constant-initialized: loading and
// unloading the library do nothing to it.
std::atomic<uint32_t> callingThread{0};
static_assert(std::atomic<uint32_t>::is_always_lock_free, "the lock must be one interlocked word");

// A phase copies and deletes files, so a waiting thread sleeps soon.
constexpr uint32_t kYieldsBeforeSleeping = 64;

}  // namespace

CallLock::CallLock() noexcept {
    const uint32_t self = platform::CurrentThreadId();
    for (uint32_t attempt = 0;; ++attempt) {
        uint32_t running = 0;
        if (callingThread.compare_exchange_strong(running, self, std::memory_order_acquire)) {
            held_ = true;
            return;
        }
        if (running == self) return;
        platform::SleepFor(attempt < kYieldsBeforeSleeping ? 0 : 1);
    }
}

CallLock::~CallLock() {
    if (held_) callingThread.store(0, std::memory_order_release);
}
