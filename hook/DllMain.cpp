// DllMain.cpp - the Windows load and unload notification: the DLL's unwind tables go to its own runtime.
//
// The process-wide directory strings are ordinary C++ globals; the runtime
// constructs them before this runs and destroys them after the last detach.
//
// The DLL links its C++ runtime, the unwinder included, statically. MinGW's
// start-up code (crtbegin.o) registers the DLL's unwind tables with
// libgcc_s_dw2-1.dll instead whenever the process has that shared runtime
// loaded, as hosts built the default MinGW way do. The DLL's own unwinder
// then knows none of its frames, and an exception thrown inside the hook
// (memory exhaustion) finds no handler and ends the host in terminate. So on
// load, when the DLL's own unwinder cannot find the DLL's code, the tables
// are registered with it as well, and withdrawn again on unload.
//
// The runtime keeps each thread's exception state in emulated thread-local
// storage, allocated at the thread's first throw; if that allocation fails,
// the runtime aborts the process. So each thread gets it here, as it
// attaches, while memory is still to be had: the loading thread and every
// thread started later. A phase that then runs out of memory altogether
// still throws, and is contained.
#include <windows.h>

#include <cxxabi.h>

extern "C" {
// Where the DLL's unwind tables begin (UnwindTablesBegin.cpp).
extern char qlffUnwindTablesBegin[];

// The statically linked unwinder's registry (libgcc's unwind-dw2-fde).
struct UnwindBases {
    void* text;
    void* data;
    void* function;
};
const void* _Unwind_Find_FDE(void* pc, UnwindBases* bases);
void __register_frame(void* begin);
void __deregister_frame(void* begin);
}

namespace {

bool registeredWithOwnUnwinder = false;

// The calling thread's exception state, allocated now if it is not yet.
void PrepareThreadForExceptions() {
    static_cast<void>(*static_cast<void* volatile*>(static_cast<void*>(__cxxabiv1::__cxa_get_globals())));
}

// Any address inside the DLL's own code.
void* CodeOfThisDll() { return reinterpret_cast<void*>(&CodeOfThisDll); }

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        UnwindBases bases;
        if (_Unwind_Find_FDE(CodeOfThisDll(), &bases) == nullptr) {
            __register_frame(qlffUnwindTablesBegin);
            registeredWithOwnUnwinder = true;
        }
        PrepareThreadForExceptions();
    } else if (reason == DLL_THREAD_ATTACH) {
        PrepareThreadForExceptions();
    } else if (reason == DLL_PROCESS_DETACH && registeredWithOwnUnwinder) {
        __deregister_frame(qlffUnwindTablesBegin);
        registeredWithOwnUnwinder = false;
    }
    return TRUE;
}
