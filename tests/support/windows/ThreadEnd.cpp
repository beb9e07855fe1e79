// ThreadEnd.cpp - a thread that ends in the middle of what it runs, from Win32.
#include "ThreadEnd.h"

#include "windows/Owned.h"

namespace {

DWORD WINAPI Run(void* call) {
    (*static_cast<void (**)()>(call))();
    return 0;
}

}  // namespace

void RunOnAThreadOfItsOwn(void (*call)()) {
    const platform::windows::UniqueHandle thread(CreateThread(nullptr, 0, Run, &call, 0, nullptr));
    if (thread) WaitForSingleObject(thread.get(), INFINITE);
}

void EndThisThread() { ExitThread(0); }
