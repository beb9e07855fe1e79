// CallLock.h - phase calls run one after another, whichever threads the host makes them from.
//
// A phase hands directories from one step to the next through process-wide
// strings, and the DLL's C++ exception state belongs to the call in
// progress, so two phase calls must never overlap. An installer cannot always
// promise that (worker pools, a second installer thread), so the phase entry
// point holds this lock for the whole call.
#pragma once

class CallLock {
public:
    // Why the lock was not taken: waiting would never end.
    enum class Refusal {
        kNone,
        // This thread's own phase call still runs: a call made from inside its
        // log callback, or one that cannot tell (made on a stack that the
        // system does not know as the thread's, or after a call made on one).
        kOwnCallRunning,
        // This thread holds the loader lock, and another thread's call runs,
        // which may wait for the loader lock (anything that loads or looks up
        // a library does).
        kLoaderLockHeld,
    };

    // Waits until no other thread's phase call runs, then holds the lock.
    // The holder owns the call mutex (platform::TakeCallMutex), made by the
    // first call of each load; the system lets go of it when the holder's
    // thread ends, however it ends (ExitThread, TerminateThread, the process
    // ending), and whoever may open that thread: that call is over, and the
    // lock passes on. So is a call of this thread that a jump which unwinds
    // nothing left (__builtin_longjmp): this thread's stack, as the system
    // records it, has come back above that call's frame. It is refused at
    // once where waiting would never end (Refusal). Nothing is allocated,
    // and nothing can fail: where the system could make no call mutex, the
    // lock is one word of the DLL's data, and a holder's end is seen where
    // its thread can be opened.
    CallLock() noexcept;
    ~CallLock();
    CallLock(const CallLock&) = delete;
    CallLock& operator=(const CallLock&) = delete;

    bool Held() const { return refusal_ == Refusal::kNone; }
    Refusal Why() const { return refusal_; }

    // Gives the lock up if this thread holds it: for a call whose stack the
    // host's exception handling unwinds, so that its destructor never runs.
    static void ReleaseHeldByThisThread() noexcept;

private:
    Refusal refusal_ = Refusal::kNone;
};
