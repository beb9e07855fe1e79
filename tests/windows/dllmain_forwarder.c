/* dllmain_forwarder.c - a host's own DLL whose DllMain hands each notification to the program.
 *
 * The program exports QlffTestDllMain; this DLL's DllMain calls it with the
 * notification and the reserved argument, on the loader's thread and with
 * the loader lock held, as a host's DLL that calls the hook from its DllMain
 * does. A program that links the DLL (and so has it started before a DLL it
 * loads later, and stopped after it at process exit) calls
 * QlffTestForwarderLinked once. */
#include <windows.h>

typedef void (*DllMainCall)(DWORD reason, void* reserved);

__declspec(dllexport) int QlffTestForwarderLinked(void) { return 1; }

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    DllMainCall call = (DllMainCall)(void (*)(void))GetProcAddress(GetModuleHandleA(NULL), "QlffTestDllMain");
    (void)instance;
    if (call != NULL) call(reason, reserved);
    return TRUE;
}
