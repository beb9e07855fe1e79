// Watchdog.h - ends the test program, failing, when what it watches has not ended in time.
//
// A case that can deadlock through the loader lock cannot count on the run's
// end: a thread that holds the loader lock and never gives it up keeps the
// process from exiting, and ctest would wait for ever. The watchdog's own
// thread ends the process with TerminateProcess, which waits for no lock of
// the process, after saying what did not end.
#pragma once

#include "windows/Owned.h"

class Watchdog {
public:
    // Watches from now on: after `milliseconds` the process ends with exit code 3.
    Watchdog(DWORD milliseconds, const char* what);
    // Stops watching; ends the process as well when the watchdog's thread
    // cannot end within 10 seconds (a thread of the case holds the loader lock).
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    static constexpr DWORD kEndLimitMs = 10000;

    static DWORD WINAPI Watch(void* watchdog);
    static void End(const char* what, const char* why);

    DWORD milliseconds_;
    const char* what_;
    platform::windows::UniqueHandle done_;
    platform::windows::UniqueHandle thread_;
};
