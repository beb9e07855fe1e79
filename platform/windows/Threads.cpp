// Threads.cpp - the call mutex, the loader lock, and a notice of unwinding, from Win32.
#include <atomic>

#include "Platform.h"
#include "windows/Owned.h"

namespace platform {

namespace {

// The call mutex's handle; 0 until a phase call of this load makes it.
// Constant-initialized: a new load starts without one.
std::atomic<uintptr_t> callMutex{0};

// The id of the thread that owns the call mutex, or 0. Only the owner writes
// it: its own id once it has taken the mutex, 0 before it lets it go. A
// thread that ends owning the mutex leaves its id here, and the next owner,
// which takes the mutex abandoned, writes its own.
std::atomic<DWORD> callMutexOwner{0};

// The call mutex, made where there is none yet; null where the system could
// not make it. Threads that make one at once keep the first published, the
// others close theirs.
HANDLE CallMutexHandle() {
    uintptr_t mutex = callMutex.load(std::memory_order_acquire);
    if (mutex != 0) return reinterpret_cast<HANDLE>(mutex);
    windows::UniqueHandle made(CreateMutexW(nullptr, FALSE, nullptr));
    if (!made) return nullptr;
    if (callMutex.compare_exchange_strong(mutex, reinterpret_cast<uintptr_t>(made.get()), std::memory_order_acq_rel)) {
        return made.release();  // published: CloseCallMutex closes it
    }
    return reinterpret_cast<HANDLE>(mutex);
}

// After a wait that gave the calling thread the mutex: whether it owned it
// already. An owner's wait succeeds at once and counts one take more, which
// is given back. Any other thread's WAIT_OBJECT_0 finds the word 0 (the last
// owner cleared it before its release); where an owner ended, the word still
// names it, with this thread's id too (ids come back soon), but the wait
// answers WAIT_ABANDONED.
CallMutex TakenOrOwnedAlready(HANDLE mutex, DWORD waited) {
    const DWORD self = GetCurrentThreadId();
    if (waited == WAIT_OBJECT_0 && callMutexOwner.load(std::memory_order_relaxed) == self) {
        ReleaseMutex(mutex);
        return CallMutex::kOwnedByThisThread;
    }
    callMutexOwner.store(self, std::memory_order_relaxed);
    return CallMutex::kTaken;
}

}  // namespace

CallMutex TakeCallMutex(bool wait) {
    const DWORD error = GetLastError();
    const HANDLE mutex = CallMutexHandle();
    const DWORD waited = mutex == nullptr ? WAIT_FAILED : WaitForSingleObject(mutex, wait ? INFINITE : 0);
    CallMutex found = CallMutex::kNone;
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) found = TakenOrOwnedAlready(mutex, waited);
    if (waited == WAIT_TIMEOUT) found = CallMutex::kOwnedByAnotherThread;
    SetLastError(error);
    return found;
}

void ReleaseCallMutex() {
    const uintptr_t mutex = callMutex.load(std::memory_order_acquire);
    if (mutex == 0 || callMutexOwner.load(std::memory_order_relaxed) != GetCurrentThreadId()) return;
    callMutexOwner.store(0, std::memory_order_relaxed);
    const DWORD error = GetLastError();
    ReleaseMutex(reinterpret_cast<HANDLE>(mutex));
    SetLastError(error);
}

// The handle is kept bare, not in an owner: a static owner would close it at
// process exit.
void CloseCallMutex() {
    const uintptr_t mutex = callMutex.exchange(0, std::memory_order_acq_rel);
    if (mutex != 0) CloseHandle(reinterpret_cast<HANDLE>(mutex));
}

#if defined(__i386__)

namespace {

// Where the 32-bit process environment block keeps its pointer to the
// loader's critical section (the same from Windows XP on, and in Wine).
constexpr unsigned kLoaderLockInEnvironmentBlock = 0xA0;

const unsigned char* ProcessEnvironmentBlock() {
    const unsigned char* block = nullptr;
    __asm__("movl %%fs:0x30, %0" : "=r"(block));
    return block;
}

}  // namespace

// Only this thread can make its own id the owner, and it clears it before it
// lets go: an unlocked read is exact for the question of whether it is ours.
bool CallerHoldsLoaderLock() {
    const auto* loaderLock =
        *reinterpret_cast<CRITICAL_SECTION* const*>(ProcessEnvironmentBlock() + kLoaderLockInEnvironmentBlock);
    return loaderLock != nullptr && loaderLock->OwningThread == ULongToHandle(GetCurrentThreadId());
}

namespace {

// An exception registration record of 32-bit Windows: a link in the chain of
// handlers that starts at fs:[0], which structured exception handling walks,
// and calls again with an unwinding flag as it unwinds past each.
struct Registration {
    Registration* next;
    void* handler;
    void (*unwound)();
};

constexpr DWORD kUnwinding = 0x2;      // EXCEPTION_UNWINDING
constexpr DWORD kExitUnwinding = 0x4;  // EXCEPTION_EXIT_UNWIND

extern "C" EXCEPTION_DISPOSITION __cdecl NoticeUnwinding(EXCEPTION_RECORD* exception, void* frame, CONTEXT*, void*) {
    if ((exception->ExceptionFlags & (kUnwinding | kExitUnwinding)) != 0) static_cast<Registration*>(frame)->unwound();
    return ExceptionContinueSearch;  // the host's handlers decide
}

Registration* FirstRegistration() {
    Registration* first = nullptr;
    __asm__ volatile("movl %%fs:0, %0" : "=r"(first));
    return first;
}

void SetFirstRegistration(Registration* first) { __asm__ volatile("movl %0, %%fs:0" : : "r"(first) : "memory"); }

}  // namespace

int32_t CallWithUnwindNotice(int32_t (*body)(void*), void* argument, void (*unwound)()) {
    Registration registration{FirstRegistration(), reinterpret_cast<void*>(&NoticeUnwinding), unwound};
    SetFirstRegistration(&registration);
    const int32_t result = body(argument);
    SetFirstRegistration(registration.next);
    return result;
}

#else

bool CallerHoldsLoaderLock() { return false; }  // the DLL is 32-bit: other layouts are not read

// Other Windows handle exceptions by tables, not by a chain on the stack.
int32_t CallWithUnwindNotice(int32_t (*body)(void*), void* argument, void (*)()) { return body(argument); }

#endif

}  // namespace platform
