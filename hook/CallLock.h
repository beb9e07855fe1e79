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
    // Why the lock was not taken.
    enum class Refusal {
        kNone,
        // This thread's own phase call still runs (a call from inside its log
        // callback, on whatever stack or fiber), or a jump that unwound
        // nothing left it: waiting would never end.
        kOwnCallRunning,
        // This thread holds the loader lock, and another thread's call runs,
        // which may wait for the loader lock (anything that loads or looks up
        // a library does): waiting might never end.
        kLoaderLockHeld,
        // The system could not make the call mutex: nothing keeps this call
        // apart from others.
        kNoCallMutex,
    };

    // Waits until no other thread's phase call runs, then holds the lock: the
    // call mutex (platform::TakeCallMutex), which the system lets go of when
    // its owner's thread ends, however it ends, and hands to the next call.
    // Refused at once for the reasons above. Nothing is allocated.
    CallLock() noexcept;
    ~CallLock();
    CallLock(const CallLock&) = delete;
    CallLock& operator=(const CallLock&) = delete;

    Refusal Why() const { return refusal_; }

    // Gives the lock up if this thread holds it: for a call whose stack the
    // host's exception handling unwinds, so that its destructor never runs.
    static void ReleaseHeldByThisThread() noexcept;

private:
    Refusal refusal_ = Refusal::kNone;
};
