// exit_call_host.cpp - a host whose own DLL calls a phase as the process exits, after the hook's notification.
//
// The host links dllmain_forwarder.dll, so the loader starts it before the
// hook, which the host loads with LoadLibrary, and stops it after the hook
// when the process exits: its DLL_PROCESS_DETACH, with the loader lock held
// and a non-null reserved argument, comes after the hook's. There it calls a
// phase. Every malloc, calloc, realloc and free of the hook goes through a
// tracker (its imports are replaced), and the hook reads no registry (its
// RegOpenKeyExW answers "not found"), so the phases change nothing on the
// machine. What the host saw goes to standard output as "name: value" lines,
// for exit_call_test.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "windows/ReplacedImport.h"
#include "qlffhook.h"

extern "C" __declspec(dllimport) int QlffTestForwarderLinked(void);

namespace {

// ------------------------------------------------------- the memory tracker
// Plain data only: the program's own C++ objects are destroyed before the
// DLLs are told that the process exits.

using Malloc = void*(__cdecl*)(size_t);
using Calloc = void*(__cdecl*)(size_t, size_t);
using Realloc = void*(__cdecl*)(void*, size_t);
using Free = void(__cdecl*)(void*);

struct Tracker {
    Malloc malloc;
    Calloc calloc;
    Realloc realloc;
    Free free;
    // Blocks freed and not handed out again since; a second free of one is
    // counted, and not passed on.
    void* freed[4096];
    unsigned freedCount;
    unsigned frees;
    unsigned freedTwice;
};
Tracker gTracker;

bool ForgetFreed(void* block) {
    for (unsigned i = 0; i < gTracker.freedCount; ++i) {
        if (gTracker.freed[i] == block) {
            gTracker.freed[i] = gTracker.freed[--gTracker.freedCount];
            return true;
        }
    }
    return false;
}

void NoteFreed(void* block) {
    ++gTracker.frees;
    if (gTracker.freedCount < sizeof gTracker.freed / sizeof gTracker.freed[0]) {
        gTracker.freed[gTracker.freedCount++] = block;
    }
}

// True, counted, when `block` was freed already.
bool FreedAlready(void* block) {
    for (unsigned i = 0; i < gTracker.freedCount; ++i) {
        if (gTracker.freed[i] == block) {
            ++gTracker.freedTwice;
            return true;
        }
    }
    return false;
}

void* __cdecl TrackedMalloc(size_t size) {
    void* block = gTracker.malloc(size);
    if (block != nullptr) ForgetFreed(block);
    return block;
}

void* __cdecl TrackedCalloc(size_t count, size_t size) {
    void* block = gTracker.calloc(count, size);
    if (block != nullptr) ForgetFreed(block);
    return block;
}

void* __cdecl TrackedRealloc(void* block, size_t size) {
    if (block != nullptr && FreedAlready(block)) return nullptr;
    void* moved = gTracker.realloc(block, size);
    if (moved == nullptr) return nullptr;
    ForgetFreed(moved);
    if (block != nullptr && moved != block) NoteFreed(block);
    return moved;
}

void __cdecl TrackedFree(void* block) {
    if (block == nullptr || FreedAlready(block)) return;
    NoteFreed(block);
    gTracker.free(block);
}

LSTATUS WINAPI NoRegistryKey(HKEY, LPCWSTR, DWORD, REGSAM, PHKEY key) {
    *key = nullptr;
    return ERROR_FILE_NOT_FOUND;
}

// Points the hook's import of `function` at `replacement`, for the rest of the process; the original.
void* Replace(HMODULE hook, const char* dll, const char* function, void* replacement) {
    const auto* import = new ReplacedImport(hook, dll, function, replacement);  // never undone
    return import->Original();
}

// ------------------------------------------------------------- the phases

using Proc = int32_t(QLFFHOOK_CALL*)(const PropertyEntry*, int32_t, int32_t, uintptr_t, LogCallback);

struct Phase {
    Proc proc;
    unsigned lines;
    char sourceLine[512];  // the line that names QL_FFPluginDIR
};
Phase gPhase;

void QLFFHOOK_CALL RecordLine(const char* line) {
    ++gPhase.lines;
    if (std::strstr(line, "Source Files are at:") != nullptr) {
        (void)std::snprintf(gPhase.sourceLine, sizeof gPhase.sourceLine, "%s", line);  // cut short at worst
    }
}

// The pre-payload phase of an install with `installDir`: it sets QL_FFPluginDIR, then finds no Firefox.
int32_t RunPhase(const char* installDir) {
    const PropertyEntry properties[] = {{"INSTALLDIR", installDir}, {nullptr, nullptr}};
    gPhase.lines = 0;
    gPhase.sourceLine[0] = '\0';
    return gPhase.proc(properties, EntryMode_PrePayload, InstallMode_Install, 0, RecordLine);
}

void Say(const char* name, const char* value) {
    char text[700];
    const int length = std::snprintf(text, sizeof text, "%s: %s\n", name, value);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(length), &written, nullptr);
}

void Say(const char* name, unsigned long value) {
    char text[32];
    (void)std::snprintf(text, sizeof text, "%lu", value);  // always fits
    Say(name, text);
}

// Long enough that the string lives on the heap.
const char kFirstInstallDir[] = "C:\\Program Files\\Corvane before the exit";
const char kExitInstallDir[] = "C:\\Program Files\\Corvane at the exit";

bool gCallAtExit = false;
unsigned gFreesWhenMainReturned = 0;

}  // namespace

extern "C" __declspec(dllexport) void QlffTestDllMain(DWORD reason, void* reserved) {
    if (reason != DLL_PROCESS_DETACH || reserved == nullptr || !gCallAtExit) return;
    Say("the hook's frees at process exit", gTracker.frees - gFreesWhenMainReturned);
    const unsigned freesBefore = gTracker.frees;
    Say("exit call", static_cast<unsigned long>(RunPhase(kExitInstallDir)));
    Say("exit call lines", gPhase.lines);
    Say("exit call source line", gPhase.sourceLine);
    Say("frees during the exit call", gTracker.frees - freesBefore);
    Say("freed twice", gTracker.freedTwice);
}

int main() {
    QlffTestForwarderLinked();
    const HMODULE hook = LoadLibraryA("qlffhook.dll");
    if (hook == nullptr) return 2;
    gPhase.proc = reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(hook, "TeskInstallerCustomHookProc")));
    gTracker.malloc =
        reinterpret_cast<Malloc>(Replace(hook, "msvcrt.dll", "malloc", reinterpret_cast<void*>(TrackedMalloc)));
    gTracker.calloc =
        reinterpret_cast<Calloc>(Replace(hook, "msvcrt.dll", "calloc", reinterpret_cast<void*>(TrackedCalloc)));
    gTracker.realloc =
        reinterpret_cast<Realloc>(Replace(hook, "msvcrt.dll", "realloc", reinterpret_cast<void*>(TrackedRealloc)));
    gTracker.free = reinterpret_cast<Free>(Replace(hook, "msvcrt.dll", "free", reinterpret_cast<void*>(TrackedFree)));
    const bool registryReplaced =
        Replace(hook, "advapi32.dll", "RegOpenKeyExW", reinterpret_cast<void*>(NoRegistryKey)) != nullptr;
    if (gPhase.proc == nullptr || gTracker.malloc == nullptr || gTracker.free == nullptr || !registryReplaced) return 2;

    Say("first call", static_cast<unsigned long>(RunPhase(kFirstInstallDir)));
    Say("first call lines", gPhase.lines);
    Say("first call source line", gPhase.sourceLine);
    gCallAtExit = true;
    gFreesWhenMainReturned = gTracker.frees;
    return 0;
}
