// call_lock_host.cpp - a hostile host of the shipped DLL: threads nobody may open, switched stacks, an unload.
//
// Each run does one case, named by its argument, and says what it saw on
// standard output as "name: value" lines, for call_lock_test:
//   ended-worker exit-thread|terminate-thread
//       a worker created with an empty DACL (no other thread may open it)
//       ends inside its call, its handle kept open; then another thread's
//       call is timed, and its callback calls a phase;
//   ended-worker exit-thread without-mutex [nobody-may-open]
//       the same where the system makes the hook no mutex (its CreateMutexW
//       import answers "not enough memory"), with a worker that others may
//       open, or not; a later call still waiting after 5 s is waited for
//       again once the worker's handle is closed;
//   exit-while-inside
//       such a worker is inside its log callback when the process exits; the
//       host's own DLL calls a phase from its DLL_PROCESS_DETACH;
//   switched-stack coroutine|fiber
//       a log callback calls a phase on another stack: one of its own above
//       the thread's, to which it moves the stack pointer and which the
//       thread's stack bounds do not cover (as coroutine libraries do), or
//       another fiber's; then it lets another thread call one;
//   same-token
//       the hook's GetThreadTimes says that every thread began at the same
//       moment; a worker ends inside its call, and threads are started until
//       one gets its id, which calls a phase whose callback lets another
//       thread call one;
//   exception-off-stack above|below [callback-leaves]
//       a thread moves its stack pointer to a stack of its own above or below
//       its bounds and calls a phase there whose log callback raises an
//       exception that the host's handler, linked on the thread's stack,
//       takes and goes on after; or the callback leaves the call by the C
//       runtime's longjmp to the thread's stack, and the thread then calls a
//       phase there; another thread calls one while that thread lives on,
//       then it ends;
//   jump-then-reload
//       a log callback leaves its call by a jump that unwinds nothing; the
//       host unloads and loads the DLL again, calls a phase, and raises an
//       exception that its own handler takes.
// The host links dllmain_forwarder.dll, so its DLL_PROCESS_DETACH at process
// exit comes after the hook's. The hook's RegOpenKeyExW answers "not found",
// so every phase is a pre-payload install that logs its 7 lines up to the
// registry and changes nothing on the machine.
#include <windows.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "windows/Owned.h"
#include "windows/ReplacedImport.h"
#include "qlffhook.h"

extern "C" __declspec(dllimport) int QlffTestForwarderLinked(void);

namespace {

// ------------------------------------------------------------ the report

void Say(const char* name, const char* value) {
    char text[300];
    const int length = std::snprintf(text, sizeof text, "%s: %s\n", name, value);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(length), &written, nullptr);
}

void Say(const char* name, long value) {
    char text[32];
    (void)std::snprintf(text, sizeof text, "%ld", value);  // always fits
    Say(name, text);
}

void Say(const char* name, bool value) { Say(name, value ? "yes" : "no"); }

// ------------------------------------------------------------- the hook

using platform::windows::UniqueHandle;
using Proc = int32_t(QLFFHOOK_CALL*)(const PropertyEntry*, int32_t, int32_t, uintptr_t, LogCallback);
Proc gProc = nullptr;

LSTATUS WINAPI NoRegistryKey(HKEY, LPCWSTR, DWORD, REGSAM, PHKEY key) {
    *key = nullptr;
    return ERROR_FILE_NOT_FOUND;
}

// Loads the hook, with its registry reads answered "not found" for as long as it stays loaded.
HMODULE LoadHook() {
    const HMODULE hook = LoadLibraryA("qlffhook.dll");
    if (hook == nullptr) return nullptr;
    gProc = reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(hook, "TeskInstallerCustomHookProc")));
    const auto* registry = new ReplacedImport(hook, "advapi32.dll", "RegOpenKeyExW",
                                              reinterpret_cast<void*>(NoRegistryKey));  // dropped with the image
    return gProc != nullptr && registry->Original() != nullptr ? hook : nullptr;
}

long Phase(LogCallback callback) {
    static const PropertyEntry kProperties[] = {{"INSTALLDIR", "C:\\Program Files\\Corvane"}, {nullptr, nullptr}};
    return gProc(kProperties, EntryMode_PrePayload, InstallMode_Install, 0, callback);
}

constexpr long kPhaseLines = 7;

// A phase call's result and lines, on a thread of its own.
struct Call {
    long result = -1;
    LONG lines = 0;
};

Call gLater;
long gCallInsideLater = -1;
void QLFFHOOK_CALL Nothing(const char*) {}
void QLFFHOOK_CALL CountLater(const char*) {
    if (InterlockedIncrement(&gLater.lines) == 1) gCallInsideLater = Phase(Nothing);
}
DWORD WINAPI CallLater(void*) {
    gLater.result = Phase(CountLater);
    return 0;
}

// ------------------------------------------ workers that nobody may open

enum class End { kExitThread, kTerminateThread, kStayInside };
End gEnd = End::kExitThread;
HANDLE gWorkerInside = nullptr;

void QLFFHOOK_CALL EndTheWorker(const char*) {
    switch (gEnd) {
        case End::kExitThread:
            ExitThread(0);
        case End::kTerminateThread:
            TerminateThread(GetCurrentThread(), 0);
            break;
        case End::kStayInside:
            SetEvent(gWorkerInside);
            Sleep(INFINITE);
    }
}

DWORD WINAPI WorkerCalls(void*) {
    Phase(EndTheWorker);
    return 7;  // never reached
}

// Starts a worker whose security descriptor has an empty DACL, as a hardened
// host does: no thread may open it, and only its creator's handle reaches it.
// Or, with `othersMayOpen`, one with the process's default security.
HANDLE StartWorker(DWORD* id, bool othersMayOpen = false) {
    static SECURITY_DESCRIPTOR descriptor;
    static ACL empty;
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    InitializeAcl(&empty, sizeof empty, ACL_REVISION);
    SetSecurityDescriptorDacl(&descriptor, TRUE, &empty, FALSE);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
    return CreateThread(othersMayOpen ? nullptr : &attributes, 0, WorkerCalls, nullptr, 0, id);
}

// The hook's CreateMutexW, where the system makes it no mutex.
LONG gMutexesRefused = 0;
HANDLE WINAPI NoMutex(LPSECURITY_ATTRIBUTES, BOOL, LPCWSTR) {
    InterlockedIncrement(&gMutexesRefused);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

void SayWhetherOthersMayOpen(DWORD id) {
    const UniqueHandle opened(OpenThread(SYNCHRONIZE | THREAD_QUERY_INFORMATION, FALSE, id));
    Say("worker opened by another thread", opened.get() != nullptr);
}

int EndedWorker(End end, bool withoutMutex, bool othersMayOpen) {
    gEnd = end;
    if (withoutMutex) {
        const auto* refusal = new ReplacedImport(GetModuleHandleA("qlffhook.dll"), "kernel32.dll", "CreateMutexW",
                                                 reinterpret_cast<void*>(NoMutex));  // never undone
        if (refusal->Original() == nullptr) return 2;
    }
    DWORD id = 0;
    UniqueHandle worker(StartWorker(&id, othersMayOpen));
    if (!worker) return 2;
    const bool ended = WaitForSingleObject(worker.get(), 30000) == WAIT_OBJECT_0;
    Say("worker ended", ended);
    DWORD code = 0;
    GetExitCodeThread(worker.get(), &code);
    Say("worker's call returned", code == 7);
    // The worker's handle stays open, as a host keeps it until it cleans up.
    const DWORD started = GetTickCount();
    const UniqueHandle later(CreateThread(nullptr, 0, CallLater, nullptr, 0, nullptr));
    const bool inTime = WaitForSingleObject(later.get(), 5000) == WAIT_OBJECT_0;
    Say("later call ended within 5 s with the worker's handle open", inTime);
    if (!inTime) {
        worker.reset();
        Say("later call ended once the worker's handle was closed",
            WaitForSingleObject(later.get(), 30000) == WAIT_OBJECT_0);
    }
    Say("later call ms", static_cast<long>(GetTickCount() - started));
    Say("later call", gLater.result);
    Say("later call lines", static_cast<long>(gLater.lines));
    Say("call from inside the later call's callback", gCallInsideLater);
    Say("mutexes the system refused the hook", static_cast<long>(gMutexesRefused));
    SayWhetherOthersMayOpen(id);  // the ended worker: whether the case tested anything
    return 0;
}

// The call that the host's own DLL makes at process exit.
bool gCallAtExit = false;
Call gAtExit;
void QLFFHOOK_CALL CountAtExit(const char*) { ++gAtExit.lines; }

int ExitWhileInside() {
    gEnd = End::kStayInside;
    gWorkerInside = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD id = 0;
    const HANDLE worker = StartWorker(&id);
    if (worker == nullptr) return 2;
    Say("worker inside its callback", WaitForSingleObject(gWorkerInside, 30000) == WAIT_OBJECT_0);
    SayWhetherOthersMayOpen(id);
    gCallAtExit = true;
    return 0;  // the process exits with the worker inside its call, its handle open
}

// ------------------------------------------------------ a switched stack

// Each line of the two calls gets the next number, so their order shows.
LONG gLineNumber = 0;
struct Numbered {
    LONG first = 0;
    LONG last = 0;
    LONG lines = 0;
};
Numbered gOuter;
Numbered gOther;
Call gInner;
HANDLE gOtherThread = nullptr;
bool gOtherEndedWhileTheCallRan = false;

enum class Switch { kCoroutine, kFiber };
Switch gSwitch = Switch::kCoroutine;
// Whether the inner call ran on the stack the case means: a coroutine's
// above the thread's, or another fiber's.
bool gInnerOnTheSwitchedStack = false;

void Number(Numbered* call) {
    const LONG number = InterlockedIncrement(&gLineNumber);
    if (call->first == 0) call->first = number;
    call->last = number;
    ++call->lines;
}

void QLFFHOOK_CALL NumberOther(const char*) { Number(&gOther); }

long gOtherResult = -1;
DWORD WINAPI OtherCalls(void*) {
    gOtherResult = Phase(NumberOther);
    return 0;
}

// Inside a call: another thread calls a phase, and is given a second to end.
void LetAnotherThreadCall() {
    gOtherThread = CreateThread(nullptr, 0, OtherCalls, nullptr, 0, nullptr);
    gOtherEndedWhileTheCallRan = WaitForSingleObject(gOtherThread, 1000) == WAIT_OBJECT_0;
}

// Says how the call named `name` went (its result and lines), and how the
// other thread's call, started inside it, went beside it: whether it ended
// while that call ran, and whether its first line came after that call's
// last. 2 when the other thread does not end.
int SayTheCallAndTheOtherBesideIt(const std::string& name, long result, const Numbered& call) {
    Say(name.c_str(), result);
    Say((name + " lines").c_str(), static_cast<long>(call.lines));
    Say(("other call ended while the " + name + " ran").c_str(), gOtherEndedWhileTheCallRan);
    if (gOtherThread == nullptr || WaitForSingleObject(gOtherThread, 30000) != WAIT_OBJECT_0) return 2;
    Say("other call", gOtherResult);
    Say("other call lines", static_cast<long>(gOther.lines));
    Say(("other call's first line after the " + name + "'s last").c_str(), gOther.first > call.last);
    return 0;
}

void QLFFHOOK_CALL CountInner(const char*) { ++gInner.lines; }

int32_t CallInner() { return static_cast<int32_t>(Phase(CountInner)); }

// Runs `function` with the stack pointer at `top`, as a coroutine's switch does: the thread's stack bounds stay.
__attribute__((noinline)) int32_t CallOnStack(void* top, int32_t (*function)()) {
    int32_t result = 0;
    __asm__ volatile(
        "movl %%esp, %%esi\n\t"
        "movl %[top], %%esp\n\t"
        "call *%[function]\n\t"
        "movl %%esi, %%esp"
        : "=a"(result)
        : [top] "r"(top), [function] "r"(function)
        : "esi", "ecx", "edx", "memory", "cc");
    return result;
}

unsigned char* StackBaseInTheThreadInformationBlock() {
    unsigned char* base = nullptr;
    __asm__ volatile("movl %%fs:4, %0" : "=r"(base));  // NT_TIB::StackBase
    return base;
}

void CallOnACoroutinesStack() {
    constexpr SIZE_T kStack = 1 << 20;
    auto* stack = static_cast<unsigned char*>(
        VirtualAlloc(nullptr, kStack, MEM_RESERVE | MEM_COMMIT | MEM_TOP_DOWN, PAGE_READWRITE));
    if (stack == nullptr) return;
    gInnerOnTheSwitchedStack = stack > StackBaseInTheThreadInformationBlock();
    gInner.result = CallOnStack(stack + kStack - 64, CallInner);
}

unsigned char* gThreadsStackBase = nullptr;

void WINAPI CallOnThisFiber(void* back) {
    gInnerOnTheSwitchedStack = StackBaseInTheThreadInformationBlock() != gThreadsStackBase;
    gInner.result = CallInner();
    SwitchToFiber(back);
}

void CallOnAnotherFiber() {
    gThreadsStackBase = StackBaseInTheThreadInformationBlock();
    void* const thread = ConvertThreadToFiber(nullptr);
    void* const fiber = thread == nullptr ? nullptr : CreateFiber(0, CallOnThisFiber, thread);
    if (fiber != nullptr) {
        SwitchToFiber(fiber);
        DeleteFiber(fiber);
    }
    if (thread != nullptr) ConvertFiberToThread();
}

void QLFFHOOK_CALL SwitchStacksAtTheFirstLine(const char*) {
    Number(&gOuter);
    if (gOuter.lines != 1) return;
    if (gSwitch == Switch::kCoroutine) {
        CallOnACoroutinesStack();
    } else {
        CallOnAnotherFiber();
    }
    // Back on the thread's stack, still inside the outer call: another thread calls.
    LetAnotherThreadCall();
}

int SwitchedStack(Switch to) {
    gSwitch = to;
    const long outer = Phase(SwitchStacksAtTheFirstLine);
    Say("inner call on the switched stack", gInnerOnTheSwitchedStack);
    Say("inner call", gInner.result);
    Say("inner call lines", static_cast<long>(gInner.lines));
    return SayTheCallAndTheOtherBesideIt("outer call", outer, gOuter);
}

// --------------------------- a thread that looks like one that ended

// The hook's GetThreadTimes: every thread began at the same moment, as
// threads begun within one tick of the system's clock may be recorded.
BOOL WINAPI SameBeginning(HANDLE, FILETIME* creation, FILETIME* exit, FILETIME* kernel, FILETIME* user) {
    *creation = FILETIME{0x5EC0DD00, 0x01D00000};
    *exit = *kernel = *user = FILETIME{0, 0};
    return TRUE;
}

DWORD gEndedWorkersId = 0;
bool gSameIdCalled = false;
Numbered gSameId;

void QLFFHOOK_CALL LetAnotherThreadCallAtTheFirstLine(const char*) {
    Number(&gSameId);
    if (gSameId.lines != 1) return;
    LetAnotherThreadCall();
}

Call gSameIdCall;
DWORD WINAPI CallIfItHasTheEndedWorkersId(void*) {
    if (GetCurrentThreadId() != gEndedWorkersId) return 0;
    gSameIdCalled = true;
    gSameIdCall.result = Phase(LetAnotherThreadCallAtTheFirstLine);
    return 0;
}

int SameToken() {
    const auto* times = new ReplacedImport(GetModuleHandleA("qlffhook.dll"), "kernel32.dll", "GetThreadTimes",
                                           reinterpret_cast<void*>(SameBeginning));  // never undone
    if (times->Original() == nullptr) return 2;
    gEnd = End::kExitThread;
    UniqueHandle worker(StartWorker(&gEndedWorkersId, true));
    if (!worker || WaitForSingleObject(worker.get(), 30000) != WAIT_OBJECT_0) return 2;
    worker.reset();  // its id may go to the next thread
    constexpr int kThreadsTried = 1000;
    for (int tried = 0; tried < kThreadsTried && !gSameIdCalled; ++tried) {
        const UniqueHandle thread(CreateThread(nullptr, 0, CallIfItHasTheEndedWorkersId, nullptr, 0, nullptr));
        if (!thread || WaitForSingleObject(thread.get(), 30000) != WAIT_OBJECT_0) return 2;
    }
    Say("a later thread got the ended worker's id", gSameIdCalled);
    if (!gSameIdCalled) return 0;
    return SayTheCallAndTheOtherBesideIt("same-id call", gSameIdCall.result, gSameId);
}

// ------------------------------------------ a jump, then an unload

constexpr DWORD kHostsException = 0xE0514C46;
bool gHostsHandlerGotIt = false;

// The host's own structured exception handler: it takes its exception and goes on after RaiseException.
extern "C" EXCEPTION_DISPOSITION __cdecl HostsHandler(EXCEPTION_RECORD* exception, void*, CONTEXT*, void*) {
    if (exception->ExceptionCode != kHostsException || (exception->ExceptionFlags & EXCEPTION_UNWINDING) != 0) {
        return ExceptionContinueSearch;
    }
    gHostsHandlerGotIt = true;
    return ExceptionContinueExecution;
}

struct Registration {
    void* next;
    void* handler;
};

void* ExceptionChainHead() {
    void* head = nullptr;
    __asm__ volatile("movl %%fs:0, %0" : "=r"(head));
    return head;
}

void SetExceptionChainHead(void* head) { __asm__ volatile("movl %0, %%fs:0" : : "r"(head) : "memory"); }

void* gEscape[5];
long gJumpedLines = 0;
void QLFFHOOK_CALL JumpOut(const char*) {
    if (++gJumpedLines == 3) __builtin_longjmp(gEscape, 1);
}

__attribute__((noinline)) bool CallAndJumpOut() {
    if (__builtin_setjmp(gEscape) == 0) {
        Phase(JumpOut);
        return false;
    }
    return true;
}

Call gReloaded;
void QLFFHOOK_CALL CountReloaded(const char*) { ++gReloaded.lines; }

int JumpThenReload() {
    Registration hosts{ExceptionChainHead(), reinterpret_cast<void*>(&HostsHandler)};
    SetExceptionChainHead(&hosts);
    HMODULE hook = LoadHook();
    if (hook == nullptr) return 2;
    Say("jumped out of the call", CallAndJumpOut());
    Say("chain head left at the hook's record", ExceptionChainHead() != &hosts);
    FreeLibrary(hook);
    Say("unloaded", GetModuleHandleA("qlffhook.dll") == nullptr);
    Say("chain head after the unload is the host's", ExceptionChainHead() == &hosts);
    hook = LoadHook();
    if (hook == nullptr) return 2;
    gReloaded.result = Phase(CountReloaded);
    Say("call after the reload", gReloaded.result);
    Say("call after the reload lines", static_cast<long>(gReloaded.lines));
    RaiseException(kHostsException, 0, 0, nullptr);
    Say("host's handler got the exception", gHostsHandlerGotIt);
    SetExceptionChainHead(hosts.next);
    return 0;
}

// ------------------- an exception on a stack outside the thread's bounds

// Where the callback leaves the call: by the C runtime's longjmp, which
// unwinds the chain of handlers down to its setjmp (RtlUnwind), as a jump
// out of an exception handler would.
bool gCallbackLeaves = false;
jmp_buf gLeave;

Call gOffStack;
void QLFFHOOK_CALL RaiseAtTheFirstLine(const char*) {
    if (++gOffStack.lines != 1) return;
    if (gCallbackLeaves) longjmp(gLeave, 1);
    RaiseException(kHostsException, 0, 0, nullptr);
}
int32_t CallRaising() { return static_cast<int32_t>(Phase(RaiseAtTheFirstLine)); }

unsigned char* StackLimitInTheThreadInformationBlock() {
    unsigned char* limit = nullptr;
    __asm__ volatile("movl %%fs:8, %0" : "=r"(limit));  // NT_TIB::StackLimit
    return limit;
}

// A stack of 64 KiB above the thread's stack, or below it (found by trying
// places from the bottom of the address space up).
unsigned char* StackOutsideTheThreads(bool below) {
    constexpr SIZE_T kSize = 64 * 1024;
    if (!below) {
        auto* stack = static_cast<unsigned char*>(
            VirtualAlloc(nullptr, kSize, MEM_RESERVE | MEM_COMMIT | MEM_TOP_DOWN, PAGE_READWRITE));
        return stack != nullptr && stack > StackBaseInTheThreadInformationBlock() ? stack + kSize : nullptr;
    }
    for (uintptr_t at = 0x10000; at + kSize <= reinterpret_cast<uintptr_t>(StackLimitInTheThreadInformationBlock());
         at += 0x10000) {
        void* const stack = VirtualAlloc(reinterpret_cast<void*>(at), kSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        if (stack != nullptr) return static_cast<unsigned char*>(stack) + kSize;
    }
    return nullptr;
}

Call gNextOnThatThread;
bool gOffStackCallLeft = false;
HANDLE gOffStackDone = nullptr;
HANDLE gMayEnd = nullptr;

// On a thread of its own, which ends after it: a phase on the stack outside
// its bounds whose callback raises the host's exception or leaves, then
// (where it left) the thread's next call, on its own stack.
DWORD WINAPI CallRaisingOffStack(void* below) {
    unsigned char* const top = StackOutsideTheThreads(below != nullptr);
    if (top == nullptr) return 2;
    Registration hosts{ExceptionChainHead(), reinterpret_cast<void*>(&HostsHandler)};
    SetExceptionChainHead(&hosts);
    if (setjmp(gLeave) == 0) {
        gOffStack.result = CallOnStack(top - 64, CallRaising);
    } else {
        gOffStackCallLeft = true;
    }
    SetExceptionChainHead(hosts.next);
    if (gOffStackCallLeft) gNextOnThatThread.result = Phase(Nothing);
    SetEvent(gOffStackDone);
    WaitForSingleObject(gMayEnd, INFINITE);
    return 0;
}

int ExceptionOffStack(bool below, bool callbackLeaves) {
    gCallbackLeaves = callbackLeaves;
    gOffStackDone = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    gMayEnd = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const HANDLE thread = CreateThread(nullptr, 0, CallRaisingOffStack, below ? &gCallbackLeaves : nullptr, 0, nullptr);
    if (thread == nullptr || WaitForSingleObject(gOffStackDone, 30000) != WAIT_OBJECT_0) return 2;
    Say("host's handler got the exception", gHostsHandlerGotIt);
    Say("call left by the callback's longjmp", gOffStackCallLeft);
    Say("call on the stack outside the thread's", gOffStack.result);
    Say("call on the stack outside the thread's lines", static_cast<long>(gOffStack.lines));
    if (gOffStackCallLeft) Say("next call on that thread", gNextOnThatThread.result);
    // That thread lives on, outside any call of its own; then it ends.
    const HANDLE other = CreateThread(nullptr, 0, CallLater, nullptr, 0, nullptr);
    Say("another thread's call ended while that thread lived", WaitForSingleObject(other, 1000) == WAIT_OBJECT_0);
    SetEvent(gMayEnd);
    if (WaitForSingleObject(thread, 30000) != WAIT_OBJECT_0) return 2;
    Say("another thread's call ended", WaitForSingleObject(other, 30000) == WAIT_OBJECT_0);
    Say("another thread's call", gLater.result);
    Say("another thread's call lines", static_cast<long>(gLater.lines));
    return 0;
}

}  // namespace

extern "C" __declspec(dllexport) void QlffTestDllMain(DWORD reason, void* reserved) {
    if (reason != DLL_PROCESS_DETACH || reserved == nullptr || !gCallAtExit) return;
    gAtExit.result = Phase(CountAtExit);
    Say("exit call", gAtExit.result);
    Say("exit call lines", static_cast<long>(gAtExit.lines));
}

namespace {

int RunCase(const char* scenario, const char* way, const char* mutex, const char* security) {
    if (std::strcmp(scenario, "jump-then-reload") == 0) return JumpThenReload();
    if (LoadHook() == nullptr) return 2;
    const bool withoutMutex = std::strcmp(mutex, "without-mutex") == 0;
    // Without a mutex the worker may be opened, unless the case says otherwise.
    const bool othersMayOpen = withoutMutex && std::strcmp(security, "nobody-may-open") != 0;
    if (std::strcmp(scenario, "ended-worker") == 0 && std::strcmp(way, "exit-thread") == 0) {
        return EndedWorker(End::kExitThread, withoutMutex, othersMayOpen);
    }
    if (std::strcmp(scenario, "ended-worker") == 0 && std::strcmp(way, "terminate-thread") == 0) {
        return EndedWorker(End::kTerminateThread, withoutMutex, othersMayOpen);
    }
    if (std::strcmp(scenario, "exit-while-inside") == 0) return ExitWhileInside();
    if (std::strcmp(scenario, "switched-stack") == 0 && std::strcmp(way, "coroutine") == 0) {
        return SwitchedStack(Switch::kCoroutine);
    }
    if (std::strcmp(scenario, "switched-stack") == 0 && std::strcmp(way, "fiber") == 0) {
        return SwitchedStack(Switch::kFiber);
    }
    if (std::strcmp(scenario, "same-token") == 0) return SameToken();
    if (std::strcmp(scenario, "exception-off-stack") == 0) {
        return ExceptionOffStack(std::strcmp(way, "below") == 0, std::strcmp(mutex, "callback-leaves") == 0);
    }
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    QlffTestForwarderLinked();
    if (argc < 2) return 2;
    const int status = RunCase(argv[1], argc > 2 ? argv[2] : "", argc > 3 ? argv[3] : "", argc > 4 ? argv[4] : "");
    Say("case ended", true);
    return status;
}
