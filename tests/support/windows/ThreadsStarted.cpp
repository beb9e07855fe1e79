// ThreadsStarted.cpp - a test program ends only once each of its threads has started.
//
// GoogleTest on Windows starts a thread of its own at a program's first
// SCOPED_TRACE, to watch the main thread's per-thread values. When the
// program ends while that thread is still being set up, 32-bit Wine 8.0 can
// crash the whole process (SIGSEGV inside ntdll.so, exit status 139) after
// every case has passed: one such case in about 250 under load. So, after
// the last case, the run waits until every thread of the process has
// attached (the program's TLS callback counts them). Linked into every test
// program of the Windows build.
#include "windows/Owned.h"

#include <tlhelp32.h>

#include <gtest/gtest.h>

namespace {

// Threads other than the first that have attached and not yet detached.
volatile LONG attachedThreads = 0;

void NTAPI CountAttachedThreads(PVOID, DWORD reason, PVOID) {
    if (reason == DLL_THREAD_ATTACH) {
        InterlockedIncrement(&attachedThreads);
    } else if (reason == DLL_THREAD_DETACH) {
        InterlockedDecrement(&attachedThreads);
    }
}

// The threads of this process that exist now, starting or not; -1 if unknown.
LONG ThreadsOfThisProcess() {
    const platform::windows::UniqueFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!snapshot) return -1;
    LONG count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) {
            ++count;
        }
    }
    return count;
}

class EveryThreadStarted : public ::testing::Environment {
public:
    void TearDown() override {
        // Bounded: a thread that never attaches costs this much, not a hang.
        const DWORD kLimitMs = 10000;
        const DWORD start = GetTickCount();
        while (ThreadsOfThisProcess() > 1 + attachedThreads && GetTickCount() - start < kLimitMs) {
            Sleep(1);
        }
    }
};

const ::testing::Environment* const kEveryThreadStarted = ::testing::AddGlobalTestEnvironment(new EveryThreadStarted);

}  // namespace

// The loader calls the program's TLS callbacks, this one among them, as each
// thread attaches and detaches. _tls_used is referenced so that the program
// has its TLS directory whatever else it links.
extern "C" {
extern const IMAGE_TLS_DIRECTORY _tls_used;
__attribute__((section(".CRT$XLF"), used)) const PIMAGE_TLS_CALLBACK qlffCountAttachedThreads = CountAttachedThreads;
__attribute__((used)) const void* const qlffTlsDirectory = &_tls_used;
}
