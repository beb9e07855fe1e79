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
    // Waits until no other thread's phase call runs, then holds the lock.
    // Nothing is allocated or created, and nothing can fail: the lock is one
    // word of the DLL's data. On a thread whose own phase call is still
    // running (a call made from inside its log callback) it is not taken,
    // since waiting would never end.
    CallLock() noexcept;
    ~CallLock();
    CallLock(const CallLock&) = delete;
    CallLock& operator=(const CallLock&) = delete;

    // False on a thread whose own phase call is still running.
    bool Held() const { return held_; }

private:
    bool held_ = false;
};
