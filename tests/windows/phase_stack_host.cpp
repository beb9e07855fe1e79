// phase_stack_host.cpp - how much stack the shipped DLL's phases take, and whether a phase runs with what the header
// states left.
//
//   phase_stack_host INSTALLDIR used
//       says "stated stack need: BYTES" (QLFFHOOK_STACK_BYTES), then runs
//       each phase that does work (a pre-system-check, pre-payload and
//       post-payload install, then a pre-payload uninstall) on a thread of its
//       own; before each, 1 MiB of the stack below the caller is painted with
//       one byte, and afterwards the bytes below the caller that changed are
//       counted: "stack used by NAME: BYTES" and "NAME: RESULT, LINES lines";
//   phase_stack_host INSTALLDIR left KIB
//       on a thread of a 1 MiB reservation, recurses until KIB KiB of stack
//       are left above the lowest three pages of the reservation (the
//       system's guard), then runs a pre-payload install: "pre-payload
//       install with KIB KiB left: RESULT, LINES lines". A thread that runs
//       out of stack says nothing (under Wine it ends alone, and the
//       process may then hang as it exits).
// Then "case ended: yes".
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qlffhook.h"

namespace {

void Say(const char* text) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}

using Proc = int32_t(QLFFHOOK_CALL*)(const PropertyEntry*, int32_t, int32_t, uintptr_t, LogCallback);
Proc gProc = nullptr;
PropertyEntry gProperties[] = {{"INSTALLDIR", nullptr}, {nullptr, nullptr}};
LONG gLines = 0;
void QLFFHOOK_CALL CountLines(const char*) { InterlockedIncrement(&gLines); }

struct Phase {
    const char* name;
    int32_t entry;
    int32_t mode;
};
constexpr Phase kPhases[] = {
    {"pre-system-check install", EntryMode_PreSystemCheck, InstallMode_Install},
    {"pre-payload install", EntryMode_PrePayload, InstallMode_Install},
    {"post-payload install", EntryMode_PostPayload, InstallMode_Install},
    {"pre-payload uninstall", EntryMode_PrePayload, InstallMode_Uninstall},
};

__attribute__((noinline)) int32_t Run(const Phase& phase) {
    gLines = 0;
    return gProc(gProperties, phase.entry, phase.mode, 0, CountLines);
}

constexpr size_t kPainted = 1024 * 1024;
constexpr SIZE_T kMeasuringStack = 2 * kPainted;
constexpr unsigned char kPaint = 0xA5;
unsigned char* gPaintedLow = nullptr;

// Paints kPainted bytes below the caller's frame, in a frame that is gone once it returns.
__attribute__((noinline)) void PaintBelow() {
    auto* const low = static_cast<unsigned char*>(__builtin_alloca(kPainted));
    std::memset(low, kPaint, kPainted);
    gPaintedLow = low;
    __asm__ volatile("" : : "r"(low) : "memory");  // the paint is kept, though the frame goes
}

size_t ChangedBelow(const unsigned char* top) {
    for (const unsigned char* at = gPaintedLow; at < top; ++at) {
        if (*at != kPaint) return static_cast<size_t>(top - at);
    }
    return 0;
}

DWORD WINAPI MeasureEach(void*) {
    char text[160];
    std::snprintf(text, sizeof text, "stated stack need: %u\n", static_cast<unsigned>(QLFFHOOK_STACK_BYTES));
    Say(text);
    for (const Phase& phase : kPhases) {
        PaintBelow();
        const unsigned char* const top = gPaintedLow + kPainted;
        const int32_t result = Run(phase);
        std::snprintf(text, sizeof text, "stack used by %s: %u\n%s: %d, %ld lines\n", phase.name,
                      static_cast<unsigned>(ChangedBelow(top)), phase.name, static_cast<int>(result),
                      static_cast<long>(gLines));
        Say(text);
    }
    return 0;
}

unsigned gKibLeft = 0;
const unsigned char* gUsableBottom = nullptr;

__attribute__((noinline)) int32_t RunWithLittleLeft() {
    volatile unsigned char frame[512];
    frame[0] = 0;
    const auto* here = const_cast<const unsigned char*>(frame);
    if (static_cast<size_t>(here - gUsableBottom) > gKibLeft * 1024u) return RunWithLittleLeft() + frame[0];
    return Run(kPhases[1]);
}

DWORD WINAPI RunLeft(void*) {
    MEMORY_BASIC_INFORMATION region{};
    VirtualQuery(&region, &region, sizeof region);
    gUsableBottom = static_cast<const unsigned char*>(region.AllocationBase) + 3 * 4096;
    const int32_t result = RunWithLittleLeft();
    char text[120];
    std::snprintf(text, sizeof text, "pre-payload install with %u KiB left: %d, %ld lines\n", gKibLeft,
                  static_cast<int>(result), static_cast<long>(gLines));
    Say(text);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    gProperties[0].Value = argv[1];
    const HMODULE hook = LoadLibraryA("qlffhook.dll");
    if (hook == nullptr) return 2;
    gProc = reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(hook, "TeskInstallerCustomHookProc")));
    if (gProc == nullptr) return 2;
    const bool left = std::strcmp(argv[2], "left") == 0 && argc > 3;
    if (left) gKibLeft = static_cast<unsigned>(std::atoi(argv[3]));
    const HANDLE thread = CreateThread(nullptr, left ? 1 << 20 : kMeasuringStack, left ? RunLeft : MeasureEach, nullptr,
                                       STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr || WaitForSingleObject(thread, 60000) != WAIT_OBJECT_0) return 2;
    Say("case ended: yes\n");
    return 0;
}
