// Threads.cpp - the calling thread's identity, whether a thread still runs, and a pause, from the kernel.
#include <errno.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "Platform.h"

namespace platform {

uint64_t CurrentThreadToken() { return static_cast<uint64_t>(syscall(SYS_gettid)); }

bool ThreadIsRunning(uint64_t token) {
    const int error = errno;
    const bool running = syscall(SYS_tgkill, getpid(), static_cast<pid_t>(token), 0) == 0 || errno != ESRCH;
    errno = error;
    return running;
}

// The kernel tells whether a thread of the process still runs without asking its leave.
CallMutex TakeCallMutex(bool) { return CallMutex::kNone; }

void ReleaseCallMutex() {}

void SleepFor(uint32_t milliseconds) {
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    timespec pause{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) != 0) {}
}

bool CallerHoldsLoaderLock() { return false; }  // the dynamic linker's lock is not visible

uintptr_t ThreadStackHolding(uintptr_t) { return 0; }  // a makecontext stack looks like any other memory

int32_t CallWithUnwindNotice(int32_t (*body)(void*), void* argument, void (*)()) { return body(argument); }

bool LinkedUnwindNoticeIntact() { return false; }

void ForgetCallsAtUnload() {}

}  // namespace platform
