// DllMain.cpp - the Windows load and unload notification: nothing to do.
//
// The DLL allocates, creates and registers nothing when it loads, when a
// thread starts or ends, or when it unloads, so that no host can be ended by
// loading it, by starting a thread beside it, or by loading it over and over:
// its C++ exception state belongs to the phase call in progress
// (ExceptionState.cpp), memory for an exception comes from the heap or from a
// reserve in the DLL's own data (ExceptionMemory.cpp), the unwinder reads the
// DLL's unwind tables where they lie (FindUnwindEntry.cpp), and a phase call
// that a thread abandons gives the call lock up (CallLock.h). The two
// directory strings are ordinary C++ globals, which the C runtime constructs
// before this runs and destroys after the last detach.
#include "windows/WindowsSupport.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
