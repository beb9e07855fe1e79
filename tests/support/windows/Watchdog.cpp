// Watchdog.cpp - a thread that waits for the watched case to end, and ends the process when it does not.
#include "windows/Watchdog.h"

#include <cstring>
#include <initializer_list>

Watchdog::Watchdog(DWORD milliseconds, const char* what)
    : milliseconds_(milliseconds),
      what_(what),
      done_(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      thread_(CreateThread(nullptr, 0, Watch, this, 0, nullptr)) {}

Watchdog::~Watchdog() {
    SetEvent(done_.get());
    // A thread ends only with the loader lock: when the watchdog's cannot,
    // a thread of the case holds it for good, and the process could not end.
    if (WaitForSingleObject(thread_.get(), kEndLimitMs) != WAIT_OBJECT_0) End(what_, "its threads cannot end");
}

void Watchdog::End(const char* what, const char* why) {
    // Straight to the handle: the C runtime's stream may be locked by a thread that never returns.
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 0;
    for (const char* text : {"watchdog: ", why, ", ended: ", what, "\n"}) {
        WriteFile(error, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
    }
    TerminateProcess(GetCurrentProcess(), 3);
}

DWORD WINAPI Watchdog::Watch(void* watchdog) {
    const auto* self = static_cast<const Watchdog*>(watchdog);
    if (WaitForSingleObject(self->done_.get(), self->milliseconds_) != WAIT_OBJECT_0) {
        End(self->what_, "still running after its time");
    }
    return 0;
}
