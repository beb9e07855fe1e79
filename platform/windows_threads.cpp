// windows_threads.cpp - the calling thread's id and a pause, from Win32.
#include "Platform.h"
#include "WindowsSupport.h"

namespace platform {

uint32_t CurrentThreadId() { return GetCurrentThreadId(); }

void SleepFor(uint32_t milliseconds) { Sleep(milliseconds); }

}  // namespace platform
