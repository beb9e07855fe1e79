// microsoft_abi_host.cpp - a host built to the Microsoft C++ ABI whose log callback leaves the call by its own
// exception handling.
//
// Most installers are built with Microsoft's compilers. Their C++ exceptions
// and __try/__except are structured exceptions, which pass through the hook's
// frames to the host's handler. Built with clang for i686-pc-windows-msvc
// against msvcrt.dll's own exception support, it uses no headers: it declares
// the little it calls. Its callback throws a C++ exception at the third line
// of a phase, which the host catches around the call; then it faults at the
// third line of another, which the host's __except survives. After each, the
// hook must answer the next call on the same thread and one from another
// thread as usual. Exits 0 only when every expectation held.
typedef unsigned long DWORD;
typedef void* HANDLE;

extern "C" {
__declspec(dllimport) void* __stdcall LoadLibraryA(const char* name);
__declspec(dllimport) void* __stdcall GetProcAddress(void* module, const char* name);
__declspec(dllimport) HANDLE __stdcall CreateThread(void* attributes, unsigned stack, DWORD(__stdcall* start)(void*),
                                                    void* argument, DWORD flags, DWORD* id);
__declspec(dllimport) DWORD __stdcall WaitForSingleObject(HANDLE handle, DWORD milliseconds);
int printf(const char* format, ...);
}

// The virtual table of type_info, which the descriptor of every thrown type
// names. Matching a catch to a throw compares the descriptors' names and
// never calls through it; msvcrt.dll exports it only as data (Wine's not at
// all), which a type descriptor cannot refer to.
asm(".data\n.globl \"??_7type_info@@6B@\"\n\"??_7type_info@@6B@\":\n.long 0,0,0\n.text\n");

// What the callback throws.
struct HostError {
    int line;
};

namespace {

struct PropertyEntry {
    const char* Name;
    const char* Value;
};
using LogCallback = void(__cdecl*)(const char*);
using Proc = int(__cdecl*)(const PropertyEntry*, int, int, unsigned, LogCallback);

const int kPrePayload = 1;
const int kInstall = 0;
const PropertyEntry kNoProperties[] = {{nullptr, nullptr}};

Proc proc;
int lines;
int failures;

void Expect(bool ok, const char* what) {
    if (!ok) {
        printf("microsoft_abi_host: FAILED: %s\n", what);
        ++failures;
    }
}

void __cdecl ThrowAtTheThirdLine(const char*) {
    if (++lines == 3) throw HostError{lines};
}

void __cdecl FaultAtTheThirdLine(const char*) {
    if (++lines == 3) *static_cast<volatile int*>(nullptr) = 1;
}

void __cdecl Count(const char*) { ++lines; }

int Phase(LogCallback callback) {
    lines = 0;
    return proc(kNoProperties, kPrePayload, kInstall, 0, callback);
}

volatile int otherThreadResult = -1;

DWORD __stdcall PhaseOnAnotherThread(void*) {
    otherThreadResult = proc(kNoProperties, kPrePayload, kInstall, 0, Count);
    return 0;
}

// The hook goes on as usual: on this thread, then on another within 30 seconds.
void ExpectTheHookGoesOn(const char* after) {
    printf("after %s:\n", after);
    const int result = Phase(Count);
    printf("  the next call on the same thread: result %d, %d lines\n", result, lines);
    Expect(result == 0 && lines > 3, "the next call on the same thread runs its whole phase");
    otherThreadResult = -1;
    HANDLE thread = CreateThread(nullptr, 0, PhaseOnAnotherThread, nullptr, 0, nullptr);
    const bool ended = thread != nullptr && WaitForSingleObject(thread, 30000) == 0;
    printf("  a call from another thread: %s, result %d\n", ended ? "returned" : "did not return in 30 s",
           otherThreadResult);
    Expect(ended && otherThreadResult == 0, "a call from another thread runs");
}

// The callback's C++ exception, caught around the call. (A function cannot
// hold both try and __try.)
bool CallAndCatchTheCallbacksException() {
    try {
        Phase(ThrowAtTheThirdLine);
    } catch (const HostError& error) {
        return error.line == 3;
    }
    return false;
}

// The callback's fault, survived by __except around the call.
bool CallAndSurviveTheCallbacksFault() {
    __try {
        Phase(FaultAtTheThirdLine);
    } __except (1) {
        return lines == 3;
    }
    return false;
}

}  // namespace

int main() {
    void* hook = LoadLibraryA("qlffhook.dll");
    proc = hook != nullptr ? reinterpret_cast<Proc>(GetProcAddress(hook, "TeskInstallerCustomHookProc")) : nullptr;
    Expect(proc != nullptr, "qlffhook.dll loads and exports its phase entry point");
    if (proc == nullptr) return 1;

    Expect(CallAndCatchTheCallbacksException(), "the host catches its callback's exception around the call");
    ExpectTheHookGoesOn("a C++ exception from the callback");

    Expect(CallAndSurviveTheCallbacksFault(), "the host's __except survives its callback's fault");
    ExpectTheHookGoesOn("a fault in the callback");

    if (failures == 0) printf("microsoft_abi_host: every expectation held\n");
    return failures == 0 ? 0 : 1;
}
