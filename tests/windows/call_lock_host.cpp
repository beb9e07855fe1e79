// call_lock_host.cpp - a hostile host of the shipped DLL: nested calls on every kind of stack, threads that end
// inside their calls, a process that exits from a callback, no mutex, a jump that unwinds nothing.
//
// Each run does one case, named by its arguments, and says what it saw on
// standard output as "name: value" lines, for call_lock_test:
//   nested WAY
//       a log callback calls a phase at the outer call's first line, then
//       lets another thread call one. WAY is where the inner call runs:
//       thread-stack      on the thread's stack, as any callback;
//       above-the-call    on a buffer of the thread's own stack that lies
//                         above the outer call's frames (in the frame of the
//                         function that made the outer call through a deeper
//                         one), the stack pointer moved there;
//       below-the-call    on a buffer carved below the callback's frame;
//       heap              on a stack allocated from the heap, the thread's
//                         stack bounds left as they were (as coroutine
//                         libraries do);
//       heap-with-bounds  the same with the thread's stack bounds set to it;
//       above-the-bounds  on a stack of its own above the thread's bounds;
//       fiber             on another fiber;
//   ended-worker exit-thread|terminate-thread
//       a worker created with an empty DACL (no other thread may open it)
//       ends inside its call, its handle kept open; the host's DLL calls a
//       phase from the worker's DLL_THREAD_DETACH; then another thread's call
//       is timed, and its callback calls a phase;
//   exit-while-inside
//       such a worker is inside its log callback when the process exits; the
//       host's own DLL calls a phase from its DLL_PROCESS_DETACH;
//   exit-from-callback
//       a log callback calls ExitProcess; the host's own DLL calls a phase
//       from its DLL_PROCESS_DETACH, on that thread;
//   no-mutex
//       the hook's CreateMutexW answers "not enough memory": a phase on this
//       thread and one on another; then it makes mutexes again, recorded,
//       and a phase runs whose callback calls a phase;
//   same-id
//       a worker ends inside its call, and threads are started until one gets
//       its id, which calls a phase whose callback lets another thread call;
//   off-the-bounds above|below quiet|raises|leaves
//       a thread moves its stack pointer to a stack of its own above or below
//       its stack bounds and calls a phase there whose log callback raises
//       nothing, or raises an exception that the host's handler, linked on
//       the thread's stack, takes and goes on after, or leaves the call by
//       the C runtime's longjmp to the thread's stack; another thread calls a
//       phase while the call runs;
//   jump-then-reload
//       a log callback leaves its call by a jump that unwinds nothing; the
//       thread calls a phase again; the host puts back the head of its
//       chain of exception handlers, unloads and loads the DLL again, calls
//       a phase, and raises an exception that its own handler takes.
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

// A phase call's result and lines.
struct Call {
    long result = -1;
    LONG lines = 0;
};

void QLFFHOOK_CALL Nothing(const char*) {}

Call gLater;
long gCallInsideLater = -1;
void QLFFHOOK_CALL CountLater(const char*) {
    if (InterlockedIncrement(&gLater.lines) == 1) gCallInsideLater = Phase(Nothing);
}
DWORD WINAPI CallLater(void*) {
    gLater.result = Phase(CountLater);
    return 0;
}

// ------------------------------------------- a call and another beside it

// Each line of the two calls gets the next number, so their order shows.
LONG gLineNumber = 0;
struct Numbered {
    LONG first = 0;
    LONG last = 0;
    LONG lines = 0;
};
Numbered gOther;
HANDLE gOtherThread = nullptr;
bool gOtherEndedWhileTheCallRan = false;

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

// ---------------------------------------------------- the thread's stacks

unsigned char* StackBaseInTheThreadInformationBlock() {
    unsigned char* base = nullptr;
    __asm__ volatile("movl %%fs:4, %0" : "=r"(base));  // NT_TIB::StackBase
    return base;
}

unsigned char* StackLimitInTheThreadInformationBlock() {
    unsigned char* limit = nullptr;
    __asm__ volatile("movl %%fs:8, %0" : "=r"(limit));  // NT_TIB::StackLimit
    return limit;
}

void SetStackBounds(unsigned char* limit, unsigned char* base) {
    __asm__ volatile("movl %0, %%fs:8\n\tmovl %1, %%fs:4" : : "r"(limit), "r"(base) : "memory");
}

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

// A stack of 64 KiB above the thread's stack, or below it (found by trying
// places from the bottom of the address space up); its top.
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

// ------------------------------------------------------------ nested calls

Numbered gOuter;
Call gInner;

enum class Way { kThreadStack, kAboveTheCall, kBelowTheCall, kHeap, kHeapWithBounds, kAboveTheBounds, kFiber };
Way gWay = Way::kThreadStack;

constexpr size_t kBuffer = 64 * 1024;
unsigned char* gAboveTheCall = nullptr;  // the buffer in the frame that made the outer call
const unsigned char* gCallbacksFrame = nullptr;
// Where the inner call's frame lay, and the thread's stack bounds there.
const unsigned char* gInnerAt = nullptr;
const unsigned char* gInnerStackBase = nullptr;
const unsigned char* gInnerStackLimit = nullptr;

void QLFFHOOK_CALL CountInner(const char*) { ++gInner.lines; }

__attribute__((noinline)) int32_t CallInner() {
    volatile unsigned char here = 0;
    gInnerAt = const_cast<const unsigned char*>(&here);
    gInnerStackBase = StackBaseInTheThreadInformationBlock();
    gInnerStackLimit = StackLimitInTheThreadInformationBlock();
    return static_cast<int32_t>(Phase(CountInner));
}

// A stack that the inner call runs on, where the way gives it one of its own.
struct Buffer {
    unsigned char* bottom = nullptr;
    unsigned char* top = nullptr;
};

// Runs CallInner on `stack`, with the thread's stack bounds set to it meanwhile.
int32_t CallOnStackWithItsBounds(const Buffer& stack) {
    unsigned char* const limit = StackLimitInTheThreadInformationBlock();
    unsigned char* const base = StackBaseInTheThreadInformationBlock();
    SetStackBounds(stack.bottom, stack.top);
    const int32_t result = CallOnStack(stack.top - 64, CallInner);
    SetStackBounds(limit, base);
    return result;
}

void* gThreadsFiber = nullptr;
void WINAPI CallOnThisFiber(void*) {
    gInner.result = CallInner();
    SwitchToFiber(gThreadsFiber);
}

void CallOnAnotherFiber() {
    gThreadsFiber = ConvertThreadToFiber(nullptr);
    void* const fiber = gThreadsFiber == nullptr ? nullptr : CreateFiber(0, CallOnThisFiber, nullptr);
    if (fiber != nullptr) {
        SwitchToFiber(fiber);
        DeleteFiber(fiber);
    }
    if (gThreadsFiber != nullptr) ConvertFiberToThread();
}

// Whether the inner call ran where the way means, seen from its frame.
bool InnerRanWhereMeant(const Buffer& stack, const unsigned char* threadsBase) {
    const bool inBuffer = gInnerAt >= stack.bottom && gInnerAt < stack.top;
    const bool onThreadsStack = gInnerStackBase == threadsBase;
    switch (gWay) {
        case Way::kThreadStack:
            return onThreadsStack && gInnerAt < gCallbacksFrame;
        case Way::kAboveTheCall:
            return onThreadsStack && inBuffer && gInnerAt > gCallbacksFrame;
        case Way::kBelowTheCall:
            return onThreadsStack && inBuffer && gInnerAt < gCallbacksFrame;
        case Way::kHeap:
            return onThreadsStack && inBuffer;
        case Way::kHeapWithBounds:
            return inBuffer && gInnerStackBase == stack.top && gInnerStackLimit == stack.bottom;
        case Way::kAboveTheBounds:
            return onThreadsStack && inBuffer && gInnerAt > threadsBase;
        case Way::kFiber:
            return !onThreadsStack && gInnerAt < gInnerStackBase && gInnerAt >= gInnerStackLimit;
    }
    return false;
}

bool gInnerWhereMeant = false;

void CallInnerTheWayMeant() {
    unsigned char* const threadsBase = StackBaseInTheThreadInformationBlock();
    Buffer stack;
    switch (gWay) {
        case Way::kThreadStack:
            gInner.result = CallInner();
            break;
        case Way::kAboveTheCall:
            stack = Buffer{gAboveTheCall, gAboveTheCall + kBuffer};
            gInner.result = CallOnStack(stack.top - 64, CallInner);
            break;
        case Way::kBelowTheCall: {
            auto* const carved = static_cast<unsigned char*>(__builtin_alloca(kBuffer));
            stack = Buffer{carved, carved + kBuffer};
            gInner.result = CallOnStack(carved + kBuffer / 2, CallInner);
            break;
        }
        case Way::kHeap:
        case Way::kHeapWithBounds: {
            // Left allocated: the process ends with the case.
            auto* const heap = static_cast<unsigned char*>(HeapAlloc(GetProcessHeap(), 0, 4 * kBuffer));
            if (heap == nullptr) return;
            stack = Buffer{heap, heap + 4 * kBuffer};
            gInner.result =
                gWay == Way::kHeap ? CallOnStack(stack.top - 64, CallInner) : CallOnStackWithItsBounds(stack);
            break;
        }
        case Way::kAboveTheBounds: {
            unsigned char* const top = StackOutsideTheThreads(false);
            if (top == nullptr) return;
            stack = Buffer{top - kBuffer, top};
            gInner.result = CallOnStack(top - 64, CallInner);
            break;
        }
        case Way::kFiber:
            CallOnAnotherFiber();
            break;
    }
    gInnerWhereMeant = InnerRanWhereMeant(stack, threadsBase);
}

void QLFFHOOK_CALL CallInsideAtTheFirstLine(const char*) {
    volatile unsigned char here = 0;
    gCallbacksFrame = const_cast<const unsigned char*>(&here);
    Number(&gOuter);
    if (gOuter.lines != 1) return;
    CallInnerTheWayMeant();
    // Back on the thread's stack, still inside the outer call: another thread calls.
    LetAnotherThreadCall();
}

// The outer call, made through a frame deeper than the one that holds the buffer above it.
__attribute__((noinline)) long CallOuterFromDeeper() {
    volatile unsigned char frame[256];
    frame[0] = 0;
    return Phase(CallInsideAtTheFirstLine) + frame[0];
}

int Nested(Way way) {
    gWay = way;
    unsigned char aboveTheCall[kBuffer];
    gAboveTheCall = aboveTheCall;
    __asm__ volatile("" : : "r"(aboveTheCall) : "memory");  // the buffer is the stack's, used through the pointer
    const long outer = CallOuterFromDeeper();
    Say("inner call where the case means", gInnerWhereMeant);
    Say("inner call", gInner.result);
    Say("inner call lines", static_cast<long>(gInner.lines));
    return SayTheCallAndTheOtherBesideIt("outer call", outer, gOuter);
}

// ------------------------------------------ workers that nobody may open

enum class End { kExitThread, kTerminateThread, kStayInside, kExitProcess };
End gEnd = End::kExitThread;
HANDLE gWorkerInside = nullptr;
DWORD gWorkerId = 0;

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
            break;
        case End::kExitProcess:
            ExitProcess(0);
    }
}

DWORD WINAPI WorkerCalls(void*) {
    gWorkerId = GetCurrentThreadId();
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

void SayWhetherOthersMayOpen(DWORD id) {
    const UniqueHandle opened(OpenThread(SYNCHRONIZE | THREAD_QUERY_INFORMATION, FALSE, id));
    Say("worker opened by another thread", opened.get() != nullptr);
}

// The call that the host's own DLL makes from the ended worker's DLL_THREAD_DETACH.
Call gAtWorkersDetach;
bool gWorkersDetachCalled = false;
void QLFFHOOK_CALL CountAtWorkersDetach(const char*) { ++gAtWorkersDetach.lines; }

int EndedWorker(End end) {
    gEnd = end;
    DWORD id = 0;
    UniqueHandle worker(StartWorker(&id));
    if (!worker) return 2;
    const bool ended = WaitForSingleObject(worker.get(), 30000) == WAIT_OBJECT_0;
    Say("worker ended", ended);
    DWORD code = 0;
    GetExitCodeThread(worker.get(), &code);
    Say("worker's call returned", code == 7);
    if (gWorkersDetachCalled) {
        Say("call from the worker's thread detach", gAtWorkersDetach.result);
        Say("call from the worker's thread detach lines", static_cast<long>(gAtWorkersDetach.lines));
    }
    // The worker's handle stays open, as a host keeps it until it cleans up.
    const DWORD started = GetTickCount();
    const UniqueHandle later(CreateThread(nullptr, 0, CallLater, nullptr, 0, nullptr));
    Say("later call ended within 5 s with the worker's handle open",
        WaitForSingleObject(later.get(), 5000) == WAIT_OBJECT_0);
    Say("later call ms", static_cast<long>(GetTickCount() - started));
    Say("later call", gLater.result);
    Say("later call lines", static_cast<long>(gLater.lines));
    Say("call from inside the later call's callback", gCallInsideLater);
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

// The process exits from inside this thread's call; "case ended" is said at the exit call.
int ExitFromCallback() {
    gEnd = End::kExitProcess;
    gCallAtExit = true;
    Phase(EndTheWorker);
    return 2;  // never reached
}

// ------------------------------------------------------------ no mutex

// The hook's CreateMutexW, where the system makes it no mutex.
LONG gMutexesRefused = 0;
HANDLE WINAPI NoMutex(LPSECURITY_ATTRIBUTES, BOOL, LPCWSTR) {
    InterlockedIncrement(&gMutexesRefused);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

// The hook's CreateMutexW once the system makes mutexes again: each counted, and each name it gives.
using CreateMutex = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, BOOL, LPCWSTR);
CreateMutex gCreateMutex = nullptr;
LONG gMutexesMade = 0;
LONG gMutexesNamed = 0;
HANDLE WINAPI RecordedMutex(LPSECURITY_ATTRIBUTES attributes, BOOL owned, LPCWSTR name) {
    InterlockedIncrement(&gMutexesMade);
    if (name != nullptr) InterlockedIncrement(&gMutexesNamed);
    return gCreateMutex(attributes, owned, name);
}

Call gWithout;
void QLFFHOOK_CALL CountWithout(const char*) { ++gWithout.lines; }
Call gOtherWithout;
void QLFFHOOK_CALL CountOtherWithout(const char*) { ++gOtherWithout.lines; }
DWORD WINAPI CallWithoutMutex(void*) {
    gOtherWithout.result = Phase(CountOtherWithout);
    return 0;
}

int NoMutexMade() {
    const HMODULE hook = GetModuleHandleA("qlffhook.dll");
    {
        const ReplacedImport refusal(hook, "kernel32.dll", "CreateMutexW", reinterpret_cast<void*>(NoMutex));
        if (refusal.Original() == nullptr) return 2;
        gWithout.result = Phase(CountWithout);
        const UniqueHandle other(CreateThread(nullptr, 0, CallWithoutMutex, nullptr, 0, nullptr));
        if (!other || WaitForSingleObject(other.get(), 30000) != WAIT_OBJECT_0) return 2;
    }
    Say("mutexes the system refused the hook", static_cast<long>(gMutexesRefused));
    Say("call without a mutex", gWithout.result);
    Say("call without a mutex lines", static_cast<long>(gWithout.lines));
    Say("other thread's call without a mutex", gOtherWithout.result);
    Say("other thread's call without a mutex lines", static_cast<long>(gOtherWithout.lines));
    const ReplacedImport recorder(hook, "kernel32.dll", "CreateMutexW", reinterpret_cast<void*>(RecordedMutex));
    gCreateMutex = reinterpret_cast<CreateMutex>(recorder.Original());
    gLater.result = Phase(CountLater);
    Say("call once mutexes are made", gLater.result);
    Say("call once mutexes are made lines", static_cast<long>(gLater.lines));
    Say("call from inside that call's callback", gCallInsideLater);
    Say("mutexes made", static_cast<long>(gMutexesMade));
    Say("mutexes made with a name", static_cast<long>(gMutexesNamed));
    return 0;
}

// --------------------------- a thread with the id of one that ended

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

int SameId() {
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

// ------------------------------------------ the chain of exception handlers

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

// --------------------------------------------- a jump, then an unload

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
    void* const left = ExceptionChainHead();
    Say("chain head left at the hook's record", left != &hosts);
    Say("next call on that thread", Phase(Nothing));
    Say("chain head as the jump left it", ExceptionChainHead() == left);
    SetExceptionChainHead(&hosts);  // the head the chain had before the call
    FreeLibrary(hook);
    Say("unloaded", GetModuleHandleA("qlffhook.dll") == nullptr);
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

// ------------------- a call on a stack outside the thread's bounds

// What the log callback does at its first line there.
enum class OffTheBounds { kQuiet, kRaises, kLeaves };
OffTheBounds gOffTheBounds = OffTheBounds::kQuiet;
jmp_buf gLeave;

Numbered gOffStack;
void QLFFHOOK_CALL ActAtTheFirstLine(const char*) {
    Number(&gOffStack);
    if (gOffStack.lines != 1) return;
    Say("callback on the stack outside the thread's bounds", true);
    switch (gOffTheBounds) {
        case OffTheBounds::kQuiet:
            LetAnotherThreadCall();
            break;
        case OffTheBounds::kRaises:
            RaiseException(kHostsException, 0, 0, nullptr);
            Say("host's handler got the exception", gHostsHandlerGotIt);
            break;
        case OffTheBounds::kLeaves:
            longjmp(gLeave, 1);
    }
}
int32_t CallActing() { return static_cast<int32_t>(Phase(ActAtTheFirstLine)); }

int OffTheThreadsBounds(bool below, OffTheBounds act) {
    gOffTheBounds = act;
    unsigned char* const top = StackOutsideTheThreads(below);
    if (top == nullptr) return 2;
    Registration hosts{ExceptionChainHead(), reinterpret_cast<void*>(&HostsHandler)};
    SetExceptionChainHead(&hosts);
    long result = -1;
    if (setjmp(gLeave) == 0) {
        result = CallOnStack(top - 64, CallActing);
    } else {
        Say("call left by the callback's longjmp", true);
    }
    SetExceptionChainHead(hosts.next);
    return SayTheCallAndTheOtherBesideIt("off-bounds call", result, gOffStack);
}

}  // namespace

extern "C" __declspec(dllexport) void QlffTestDllMain(DWORD reason, void* reserved) {
    if (reason == DLL_THREAD_DETACH && gWorkerId != 0 && GetCurrentThreadId() == gWorkerId) {
        gWorkersDetachCalled = true;
        gAtWorkersDetach.result = Phase(CountAtWorkersDetach);
    }
    if (reason != DLL_PROCESS_DETACH || reserved == nullptr || !gCallAtExit) return;
    gAtExit.result = Phase(CountAtExit);
    Say("exit call", gAtExit.result);
    Say("exit call lines", static_cast<long>(gAtExit.lines));
    if (gEnd == End::kExitProcess) Say("case ended", true);
}

namespace {

struct NamedWay {
    const char* name;
    Way way;
};
constexpr NamedWay kWays[] = {
    {"thread-stack", Way::kThreadStack},
    {"above-the-call", Way::kAboveTheCall},
    {"below-the-call", Way::kBelowTheCall},
    {"heap", Way::kHeap},
    {"heap-with-bounds", Way::kHeapWithBounds},
    {"above-the-bounds", Way::kAboveTheBounds},
    {"fiber", Way::kFiber},
};

struct NamedAct {
    const char* name;
    OffTheBounds act;
};
constexpr NamedAct kActs[] = {
    {"quiet", OffTheBounds::kQuiet}, {"raises", OffTheBounds::kRaises}, {"leaves", OffTheBounds::kLeaves}};

bool Is(const char* text, const char* name) { return std::strcmp(text, name) == 0; }

int RunCase(const char* scenario, const char* way, const char* act) {
    if (Is(scenario, "jump-then-reload")) return JumpThenReload();
    if (LoadHook() == nullptr) return 2;
    if (Is(scenario, "nested")) {
        for (const NamedWay& named : kWays) {
            if (Is(way, named.name)) return Nested(named.way);
        }
    }
    if (Is(scenario, "ended-worker") && Is(way, "exit-thread")) return EndedWorker(End::kExitThread);
    if (Is(scenario, "ended-worker") && Is(way, "terminate-thread")) return EndedWorker(End::kTerminateThread);
    if (Is(scenario, "exit-while-inside")) return ExitWhileInside();
    if (Is(scenario, "exit-from-callback")) return ExitFromCallback();
    if (Is(scenario, "no-mutex")) return NoMutexMade();
    if (Is(scenario, "same-id")) return SameId();
    if (Is(scenario, "off-the-bounds") && (Is(way, "above") || Is(way, "below"))) {
        for (const NamedAct& named : kActs) {
            if (Is(act, named.name)) return OffTheThreadsBounds(Is(way, "below"), named.act);
        }
    }
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    QlffTestForwarderLinked();
    if (argc < 2) return 2;
    const int status = RunCase(argv[1], argc > 2 ? argv[2] : "", argc > 3 ? argv[3] : "");
    Say("case ended", true);
    return status;
}
