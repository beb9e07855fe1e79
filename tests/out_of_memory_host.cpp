// out_of_memory_host.cpp - a host that runs out of memory, then calls the shipped DLL.
//
// It loads qlffhook.dll as an installer does, takes every block of its
// address space that it can, and calls pre-payload with an INSTALLDIR of
// 16 MiB: the hook cannot convert it. The phase must log "Phase abandoned:
// out of memory.", answer 0, and leave the host able to go on: after freeing
// its memory the host runs a phase again and expects it to finish as usual.
//
//   out_of_memory_host                   plain
//   out_of_memory_host --load-libgcc     loads MinGW's shared libgcc_s_dw2-1.dll first
//   out_of_memory_host --linked-libgcc   built against it: it must already be loaded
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

}  // namespace

int main(int argc, char** argv) {
    const bool loadLibgcc = argc > 1 && std::strcmp(argv[1], "--load-libgcc") == 0;
    const bool linkedLibgcc = argc > 1 && std::strcmp(argv[1], "--linked-libgcc") == 0;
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

    const HMODULE hook = LoadLibraryA("qlffhook.dll");
    Expect(hook != nullptr, "qlffhook.dll loads");
    if (hook == nullptr) return 1;
    using Proc = int32_t(QLFFHOOK_CALL*)(const PropertyEntry*, int32_t, int32_t, uintptr_t, LogCallback);
    const Proc proc =
        reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(hook, "TeskInstallerCustomHookProc")));
    Expect(proc != nullptr, "TeskInstallerCustomHookProc is exported");
    if (proc == nullptr) return 1;

    static char installDir[16 << 20];
    std::memset(installDir, 'p', sizeof installDir - 1);
    installDir[0] = 'C';
    installDir[1] = ':';
    installDir[2] = '\\';
    const PropertyEntry properties[] = {{"INSTALLDIR", installDir}, {nullptr, nullptr}};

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
    if (failures == 0) std::printf("out_of_memory_host: contained, and the host went on\n");
    return failures == 0 ? 0 : 1;
}
