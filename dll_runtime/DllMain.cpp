// DllMain.cpp - the DLL's entry point, in place of the C runtime's: the C++ globals made at load, given back at
// FreeLibrary with what the phase calls left, left as they are when the process exits.
//
// The loader calls it, holding the loader lock, when the DLL is loaded, when a
// thread starts or ends, and when the DLL is unloaded. It runs the
// constructors of the DLL's C++ globals at load. When the DLL is unloaded by
// FreeLibrary (a null reserved argument) it closes the phase calls' mutex
// (platform::CloseCallMutex), then runs the globals' destructors. When the
// process exits (a non-null one) it leaves all of them as they are, as
// Microsoft's guidance for DLL_PROCESS_DETACH asks: another DLL may still
// call a phase after this DLL was told, and the process's memory goes with it
// anyway. It does nothing when a thread starts or ends. Nothing here
// allocates, waits or fails (GlobalObjects.h, Platform.h).
//
// MinGW's own DLL start-up (dllcrt2.o) is not linked: it also registers
// destructors in a table it allocates under msvcrt's process-wide exit lock,
// runs them and frees at process exit too, and brings MinGW's TLS support,
// which gives the DLL a TLS directory (so the loader keeps a block of the
// DLL's for every thread) and a critical section created at every load.
#include "GlobalObjects.h"
#include "Platform.h"
#include "windows/WindowsSupport.h"

extern "C" BOOL WINAPI DllMainCRTStartup(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) ConstructGlobals();
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        platform::CloseCallMutex();
        DestroyGlobals();
    }
    return TRUE;
}
