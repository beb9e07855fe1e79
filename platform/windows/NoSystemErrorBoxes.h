// NoSystemErrorBoxes.h - keeps Windows from asking anybody to insert a disk while the hook works on files.
#pragma once

#include "windows/WindowsSupport.h"

namespace platform {

// For its lifetime, the calling thread's error mode also holds
// SEM_FAILCRITICALERRORS and SEM_NOOPENFILEERRORBOX: a file call on a
// removable drive without its medium then fails with an error instead of
// showing the system's "no disk" box, which would stop an unattended install
// for good. Only this thread changes, and only for the guard's lifetime;
// the process's error mode, the host's own, is never touched. The thread's
// mode and last error are as before when the guard ends.
//
// The thread error mode came with Windows 7; where the system lacks it
// (Windows XP, Vista) the guard does nothing. Its two functions are looked up
// once (PrepareFileCalls in Platform.h): a guard never waits for the loader
// lock after that.
class NoSystemErrorBoxes {
public:
    static constexpr DWORD kModes = SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX;

    NoSystemErrorBoxes();
    ~NoSystemErrorBoxes();
    NoSystemErrorBoxes(const NoSystemErrorBoxes&) = delete;
    NoSystemErrorBoxes& operator=(const NoSystemErrorBoxes&) = delete;

    // Whether the thread's mode was changed, and so will be put back.
    bool Active() const { return setMode_ != nullptr; }

private:
    using SetThreadErrorModeCall = BOOL(WINAPI*)(DWORD mode, DWORD* previous);

    SetThreadErrorModeCall setMode_ = nullptr;
    DWORD previousMode_ = 0;
};

}  // namespace platform
