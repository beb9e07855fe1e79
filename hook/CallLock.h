// CallLock.h - phase calls run one after another, whichever threads the host makes them from.
//
// A phase hands directories from one step to the next through process-wide
// strings, and the DLL's C++ exception state belongs to the call in
// progress, so two phase calls must never overlap. An installer cannot always
// promise that (worker pools, a second installer thread), so the phase entry
// point holds this lock for the whole call.
#pragma once

#include <cstdint>

class CallLock {
public:
    // Waits until no other thread's phase call runs, then holds the lock.
    // Nothing is allocated, and nothing can fail: the lock is one word of the
    // DLL's data. A call whose thread ended inside it (ExitThread,
    // TerminateThread, the process ending) is over: the lock passes on. On a
    // thread whose own phase call is still running (a call made from inside
    // its log callback) it is not taken, since waiting would never end.
    CallLock() noexcept;
    ~CallLock();
    CallLock(const CallLock&) = delete;
    CallLock& operator=(const CallLock&) = delete;

    // False on a thread whose own phase call is still running.
    bool Held() const { return held_; }

    // Gives the lock up if this thread holds it: for a call whose stack the
    // host's exception handling unwinds, so that its destructor never runs.
    static void ReleaseHeldByThisThread() noexcept;

    // Which call holds the lock, or held it last: a number that changes with
    // every call. What a call leaves behind and no later call may see (the
    // exception state) is recognised by it.
    static uint32_t CurrentCall() noexcept;

private:
    bool held_ = false;
};
