// Threads.cpp - the calling thread's identity, whether a thread still runs, the call mutex, a pause, the loader
// lock, the thread's stack, and a notice of unwinding, from Win32.
#include <atomic>

#include "Platform.h"
#include "windows/Owned.h"

namespace platform {

namespace {

// The low half of when the thread began, as the system records it: with its
// id, it tells most threads with the same id apart. The system may advance
// that time only at its clock tick (about 15.6 ms on Windows), and reuses ids
// soon, so a thread may match one that ended: where there is a call mutex,
// owning it decides (the call lock asks).
bool ThreadBegan(HANDLE thread, uint32_t* began) {
    FILETIME creation, exit, kernel, user;  // written by GetThreadTimes, read only when it succeeds
    if (!GetThreadTimes(thread, &creation, &exit, &kernel, &user)) return false;
    *began = creation.dwLowDateTime;
    return true;
}

}  // namespace

uint64_t CurrentThreadToken() {
    uint32_t began = 0;
    ThreadBegan(GetCurrentThread(), &began);
    return (static_cast<uint64_t>(GetCurrentThreadId()) << 32) | began;
}

namespace {

// Whether the thread with the token's id is the token's thread and still
// runs. Its handle closes here, before the caller puts its last error back.
bool OpenedThreadIsRunning(uint64_t token) noexcept {
    const windows::UniqueHandle thread(
        OpenThread(SYNCHRONIZE | THREAD_QUERY_INFORMATION, FALSE, static_cast<DWORD>(token >> 32)));
    // No thread has that id any more; any other refusal tells nothing.
    if (!thread) return GetLastError() != ERROR_INVALID_PARAMETER;
    uint32_t began = 0;
    const bool same = !ThreadBegan(thread.get(), &began) || began == static_cast<uint32_t>(token);
    const bool ended = WaitForSingleObject(thread.get(), 0) == WAIT_OBJECT_0;
    return same && !ended;
}

}  // namespace

bool ThreadIsRunning(uint64_t token) {
    const DWORD error = GetLastError();
    const bool running = OpenedThreadIsRunning(token);
    SetLastError(error);
    return running;
}

namespace {

// The call mutex's handle; 0 until the first phase call of this load makes
// it, kNoCallMutex where the system could not. Constant-initialized: a new
// load starts without one.
std::atomic<uintptr_t> callMutex{0};
constexpr uintptr_t kNoCallMutex = 1;  // handles are multiples of 4

// The call mutex, made at the first call. Threads that make one at once
// keep the first published, the others close theirs. What the first finds
// stands for the whole load, so that either every call owns the mutex or
// none does.
HANDLE CallMutexHandle() {
    uintptr_t mutex = callMutex.load(std::memory_order_acquire);
    if (mutex == 0) {
        windows::UniqueHandle made(CreateMutexW(nullptr, FALSE, nullptr));
        const uintptr_t mine = made ? reinterpret_cast<uintptr_t>(made.get()) : kNoCallMutex;
        if (callMutex.compare_exchange_strong(mutex, mine, std::memory_order_acq_rel)) {
            mutex = mine;
            made.release();  // published: CloseCallMutex closes it at FreeLibrary
        }
    }
    return mutex == kNoCallMutex ? nullptr : reinterpret_cast<HANDLE>(mutex);
}

void ForgetNoticeOfEndedThread();

}  // namespace

CallMutex TakeCallMutex(bool wait) {
    const DWORD error = GetLastError();
    const HANDLE mutex = CallMutexHandle();
    const DWORD waited = mutex == nullptr ? WAIT_FAILED : WaitForSingleObject(mutex, wait ? INFINITE : 0);
    SetLastError(error);
    if (waited == WAIT_OBJECT_0) return CallMutex::kOwned;
    if (waited == WAIT_TIMEOUT) return CallMutex::kOwnedByAnotherThread;
    if (waited != WAIT_ABANDONED) return CallMutex::kNone;
    // A notice that the ended owner's call left linked went with its chain.
    ForgetNoticeOfEndedThread();
    return CallMutex::kOwnedAbandoned;
}

namespace {

// At FreeLibrary: the next load makes its own. The handle is kept bare, not
// in an owner: a static owner would close it at process exit.
void CloseCallMutex() {
    const uintptr_t mutex = callMutex.exchange(0, std::memory_order_acq_rel);
    if (mutex != 0 && mutex != kNoCallMutex) CloseHandle(reinterpret_cast<HANDLE>(mutex));
}

}  // namespace

void ReleaseCallMutex() {
    const uintptr_t mutex = callMutex.load(std::memory_order_acquire);
    if (mutex == 0 || mutex == kNoCallMutex) return;
    const DWORD error = GetLastError();
    ReleaseMutex(reinterpret_cast<HANDLE>(mutex));  // fails, changing nothing, where another thread owns it
    SetLastError(error);
}

void SleepFor(uint32_t milliseconds) { Sleep(milliseconds); }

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

// The notice that CallWithUnwindNotice has linked and not yet unlinked, and
// the head of the chain beneath it, as it was: its own copy may be
// overwritten once a jump has left its frame. Only the call that holds the
// call lock changes them.
Registration* linkedNotice = nullptr;
Registration* beneathLinkedNotice = nullptr;
void (*linkedUnwound)() = nullptr;
// The thread whose chain holds it (CurrentThreadToken).
uint64_t linkingThread = 0;

extern "C" EXCEPTION_DISPOSITION __cdecl NoticeUnwinding(EXCEPTION_RECORD* exception, void* frame, CONTEXT*, void*) {
    if ((exception->ExceptionFlags & (kUnwinding | kExitUnwinding)) != 0) {
        if (frame == linkedNotice) linkedNotice = nullptr;  // the unwinding unlinks it
        static_cast<Registration*>(frame)->unwound();
    }
    return ExceptionContinueSearch;  // the host's handlers decide
}

Registration* FirstRegistration() {
    Registration* first = nullptr;
    __asm__ volatile("movl %%fs:0, %0" : "=r"(first));
    return first;
}

void SetFirstRegistration(Registration* first) { __asm__ volatile("movl %0, %%fs:0" : : "r"(first) : "memory"); }

uintptr_t ThreadStackBase() {
    uintptr_t base = 0;
    __asm__("movl %%fs:4, %0" : "=r"(base));  // NT_TIB::StackBase
    return base;
}

}  // namespace

uintptr_t ThreadStackHolding(uintptr_t address) {
    uintptr_t limit = 0;
    __asm__("movl %%fs:8, %0" : "=r"(limit));  // NT_TIB::StackLimit, the lowest committed address
    const uintptr_t base = ThreadStackBase();
    return address >= limit && address < base ? base : 0;
}

namespace {

void ForgetNoticeOfEndedThread() { linkedNotice = nullptr; }

}  // namespace

bool LinkedUnwindNoticeIntact() {
    return linkedNotice != nullptr && linkedNotice->next == beneathLinkedNotice &&
           linkedNotice->handler == reinterpret_cast<void*>(&NoticeUnwinding) && linkedNotice->unwound == linkedUnwound;
}

namespace {

// A notice still linked on the thread `self` (its CurrentThreadToken) when
// it links another or unloads the library was left by a jump that unwound
// nothing: unlinked. Where the host has linked handlers of its own since,
// they lie above it in the chain, in frames that still live: between this
// frame and the stack's base. The one that links to the left notice links
// past it instead. A notice of another thread's is that thread's: a thread
// that ended inside its call took its chain with it.
void UnlinkNoticeLeftOn(uint64_t self) {
    if (linkedNotice == nullptr || linkingThread != self) return;
    Registration* const left = linkedNotice;
    linkedNotice = nullptr;
    if (FirstRegistration() == left) {
        SetFirstRegistration(beneathLinkedNotice);
        return;
    }
    const auto live = reinterpret_cast<uintptr_t>(&left);
    const uintptr_t base = ThreadStackBase();
    constexpr int kMostHandlersAbove = 4096;
    Registration* record = FirstRegistration();
    for (int walked = 0; walked < kMostHandlersAbove; ++walked) {
        const auto at = reinterpret_cast<uintptr_t>(record);
        if (at < live || at + sizeof(Registration) > base || at % alignof(Registration) != 0) return;
        if (record->next == left) {
            record->next = beneathLinkedNotice;
            return;
        }
        record = record->next;
    }
}

}  // namespace

int32_t CallWithUnwindNotice(int32_t (*body)(void*), void* argument, void (*unwound)()) {
    const uint64_t self = CurrentThreadToken();
    UnlinkNoticeLeftOn(self);
    Registration registration{FirstRegistration(), reinterpret_cast<void*>(&NoticeUnwinding), unwound};
    // The system's dispatcher refuses the whole chain once one record lies
    // outside the thread's recorded stack: there the call runs unnoticed.
    const auto at = reinterpret_cast<uintptr_t>(&registration);
    if (at + sizeof registration > ThreadStackHolding(at)) return body(argument);
    SetFirstRegistration(&registration);
    linkedNotice = &registration;
    beneathLinkedNotice = registration.next;
    linkedUnwound = unwound;
    linkingThread = self;
    const int32_t result = body(argument);
    SetFirstRegistration(registration.next);
    linkedNotice = nullptr;
    return result;
}

void ForgetCallsAtUnload() {
    CloseCallMutex();
    UnlinkNoticeLeftOn(CurrentThreadToken());
}

#else

bool CallerHoldsLoaderLock() { return false; }  // the DLL is 32-bit: other layouts are not read

uintptr_t ThreadStackHolding(uintptr_t) { return 0; }

// Other Windows handle exceptions by tables, not by a chain on the stack.
int32_t CallWithUnwindNotice(int32_t (*body)(void*), void* argument, void (*)()) { return body(argument); }

bool LinkedUnwindNoticeIntact() { return false; }

namespace {

void ForgetNoticeOfEndedThread() {}

}  // namespace

void ForgetCallsAtUnload() { CloseCallMutex(); }

#endif

}  // namespace platform
