// out_of_memory_host.cpp - a host that runs out of memory, then calls the shipped DLL or starts a thread beside it.
//
// It loads qlffhook.dll as an installer does and takes every block of its
// address space that it can. Then, by default, it calls pre-payload with an
// INSTALLDIR of 16 MiB: the hook cannot convert it. The phase must log
// "Phase abandoned: out of memory.", answer 0, and leave the host able to go
// on: after freeing its memory the host runs a phase again and expects it to
// finish as usual.
//
//   --load-libgcc     loads MinGW's shared libgcc_s_dw2-1.dll first
//   --linked-libgcc   built against it: it must already be loaded
//   --thread=main     the phases run on the thread that loads the DLL (the default)
//   --thread=before   ... on a thread the host started before it loaded the DLL
//   --thread=after    ... on a thread the host started after it loaded the DLL
//   --thread=starts   no phase while memory is short: the host starts a thread
//                     that has nothing to do with the hook, which must end
//                     normally, and the host must go on
//
// Exits 0 only when every expectation holds; says which failed otherwise.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qlffhook.h"

#ifdef QLFF_HOST_LINKS_SHARED_LIBGCC
// Named here so that the link takes the unwinder from libgcc_s_dw2-1.dll's
// import library, as a host built with MinGW's shared libgcc does.
extern "C" void _Unwind_Resume(void*);
void (*volatile sharedUnwinder)(void*) = _Unwind_Resume;
#endif

namespace {

const char kSharedLibgcc[] = "libgcc_s_dw2-1.dll";

using Proc = int32_t(QLFFHOOK_CALL*)(const PropertyEntry*, int32_t, int32_t, uintptr_t, LogCallback);

// The lines of one phase, without allocating: the host has no memory left.
char lines[64][160];
int lineCount = 0;

void QLFFHOOK_CALL RecordLine(const char* line) {
    if (lineCount < 64) std::snprintf(lines[lineCount], sizeof lines[0], "%s", line);
    ++lineCount;
}

// Every block that the heap gives, largest first, down to the smallest the
// hook could use; kept to be freed again.
void* blocks[1 << 20];
int blockCount = 0;

void ExhaustMemory() {
    for (std::size_t size = 64u << 20; size >= 8; size /= 2) {
        while (blockCount < static_cast<int>(sizeof blocks / sizeof blocks[0])) {
            void* block = std::malloc(size);
            if (block == nullptr) break;
            blocks[blockCount++] = block;
        }
    }
}

void FreeMemory() {
    while (blockCount > 0) std::free(blocks[--blockCount]);
}

int failures = 0;

void Expect(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "out_of_memory_host: FAILED: %s\n", what);
        ++failures;
    }
}

// A pre-payload starved of memory, then an ordinary phase.
void RunStarvedThenOrdinaryPhase(Proc proc) {
    static char installDir[16 << 20];
    std::memset(installDir, 'p', sizeof installDir - 1);
    installDir[0] = 'C';
    installDir[1] = ':';
    installDir[2] = '\\';
    const PropertyEntry properties[] = {{"INSTALLDIR", installDir}, {nullptr, nullptr}};

    lineCount = 0;
    ExhaustMemory();
    const int32_t starved = proc(properties, EntryMode_PrePayload, InstallMode_Install, 0, RecordLine);
    FreeMemory();
    std::printf("out of memory: %d lines, result %d, last line \"%s\"\n", lineCount, static_cast<int>(starved),
                lineCount > 0 ? lines[lineCount - 1] : "");
    Expect(starved == 0, "the starved phase answers 0");
    Expect(lineCount > 0 && std::strcmp(lines[lineCount - 1], "Phase abandoned: out of memory.") == 0,
           "the starved phase ends with \"Phase abandoned: out of memory.\"");

    // The next phase runs a whole sequence and changes nothing on this
    // machine: without INSTALLDIR no copy is tried.
    lineCount = 0;
    const PropertyEntry noInstallDir[] = {{nullptr, nullptr}};
    Expect(proc(noInstallDir, EntryMode_PostPayload, InstallMode_Install, 0, RecordLine) == 0,
           "the next phase answers 0");
    Expect(lineCount > 0 && std::strstr(lines[lineCount - 1], "InstallFirefoxAddons->") != nullptr,
           "the next phase runs to its closing line");
}

// A thread of the host's that runs the phases once it is told to.
struct PhaseThread {
    HANDLE running = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE start = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    Proc proc = nullptr;
    HANDLE thread = nullptr;

    static DWORD WINAPI Main(void* self) {
        auto* phases = static_cast<PhaseThread*>(self);
        SetEvent(phases->running);
        WaitForSingleObject(phases->start, INFINITE);
        RunStarvedThenOrdinaryPhase(phases->proc);
        return 0;
    }
    // Returns once the thread runs: a thread is attached to the DLLs loaded
    // when it first runs, not when it is created.
    void Start() {
        thread = CreateThread(nullptr, 0, Main, this, 0, nullptr);
        Expect(thread != nullptr && WaitForSingleObject(running, 60000) == WAIT_OBJECT_0, "the host's thread runs");
    }
    void RunPhases(Proc loaded) {
        proc = loaded;
        SetEvent(start);
        Expect(WaitForSingleObject(thread, 120000) == WAIT_OBJECT_0, "the host's thread ran the phases");
    }
};

DWORD WINAPI NothingToDoWithTheHook(void*) { return 7; }

// The host's shared runtime must not have been given the DLL's unwind tables:
// the DLL registers nothing anywhere, so nothing of it is left behind there
// when it unloads (and the DLL's own unwinder never needed it).
void ExpectSharedRuntimeDoesNotKnowTheDll(HMODULE hook) {
    using FindEntry = const void* (*)(void* pc, void* bases);
    const auto find = reinterpret_cast<FindEntry>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA(kSharedLibgcc), "_Unwind_Find_FDE")));
    void* bases[3] = {};
    void* code = reinterpret_cast<void*>(GetProcAddress(hook, "TeskInstallerCustomHookProc"));
    Expect(find != nullptr && code != nullptr, "libgcc_s_dw2-1.dll and the DLL name their functions");
    if (find != nullptr && code != nullptr) {
        Expect(find(code, bases) == nullptr, "the shared runtime was not given the DLL's unwind tables");
    }
}

// Starts a thread while the heap has nothing left. The thread is created
// beforehand, suspended: its stack needs address space that an exhausted
// process no longer has. It starts running, and so is attached to the
// process's DLLs, only when it is resumed.
void StartThreadWhileStarved() {
    HANDLE thread = CreateThread(nullptr, 64 << 10, NothingToDoWithTheHook, nullptr,
                                 CREATE_SUSPENDED | STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    Expect(thread != nullptr, "the thread is created");
    if (thread == nullptr) return;
    ExhaustMemory();
    Expect(std::malloc(8) == nullptr, "the heap is exhausted");
    ResumeThread(thread);
    DWORD code = 0;
    const bool ended = WaitForSingleObject(thread, 60000) == WAIT_OBJECT_0 && GetExitCodeThread(thread, &code);
    FreeMemory();
    std::printf("a thread started while the heap was exhausted: %s, exit code %lu\n", ended ? "ended" : "did not end",
                static_cast<unsigned long>(code));
    Expect(ended && code == 7, "the thread ends normally");
}

}  // namespace

int main(int argc, char** argv) {
    bool loadLibgcc = false;
    bool linkedLibgcc = false;
    const char* thread = "main";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--load-libgcc") == 0) {
            loadLibgcc = true;
        } else if (std::strcmp(argv[i], "--linked-libgcc") == 0) {
            linkedLibgcc = true;
        } else if (std::strncmp(argv[i], "--thread=", 9) == 0) {
            thread = argv[i] + 9;
        } else {
            std::fprintf(stderr, "out_of_memory_host: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
#ifdef QLFF_HOST_LINKS_SHARED_LIBGCC
    // A throw of the host's own makes it use the shared runtime it is built against.
    try {
        throw 1;
    } catch (int) {}
#endif
    if (loadLibgcc) Expect(LoadLibraryA(kSharedLibgcc) != nullptr, "libgcc_s_dw2-1.dll loads");
    if (linkedLibgcc) Expect(GetModuleHandleA(kSharedLibgcc) != nullptr, "the host runs with libgcc_s_dw2-1.dll");
    if (!loadLibgcc && !linkedLibgcc) Expect(GetModuleHandleA(kSharedLibgcc) == nullptr, "no shared libgcc");

    PhaseThread phaseThread;
    if (std::strcmp(thread, "before") == 0) phaseThread.Start();

    const HMODULE hook = LoadLibraryA("qlffhook.dll");
    Expect(hook != nullptr, "qlffhook.dll loads");
    if (hook == nullptr) return 1;
    const Proc proc =
        reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(hook, "TeskInstallerCustomHookProc")));
    Expect(proc != nullptr, "TeskInstallerCustomHookProc is exported");
    if (proc == nullptr) return 1;
    if (loadLibgcc || linkedLibgcc) ExpectSharedRuntimeDoesNotKnowTheDll(hook);

    if (std::strcmp(thread, "main") == 0) {
        RunStarvedThenOrdinaryPhase(proc);
    } else if (std::strcmp(thread, "before") == 0) {
        phaseThread.RunPhases(proc);
    } else if (std::strcmp(thread, "after") == 0) {
        phaseThread.Start();
        phaseThread.RunPhases(proc);
    } else if (std::strcmp(thread, "starts") == 0) {
        StartThreadWhileStarved();
        lineCount = 0;
        const PropertyEntry noInstallDir[] = {{nullptr, nullptr}};
        Expect(proc(noInstallDir, EntryMode_PostPayload, InstallMode_Install, 0, RecordLine) == 0,
               "a phase afterwards answers 0");
    } else {
        std::fprintf(stderr, "out_of_memory_host: unknown thread %s\n", thread);
        return 2;
    }
    if (failures == 0) std::printf("out_of_memory_host: every expectation held, and the host went on\n");
    return failures == 0 ? 0 : 1;
}
