/* qlffhook.h - the host's view of the Firefox plug-in custom hook.
 *
 * Plain C, for installers that load qlffhook.dll (or libqlffhook.so) and call
 * its three entry points. Every entry point and the log callback use the C
 * calling convention (__cdecl on 32-bit Windows).
 *
 * On 32-bit Windows, what a host that gets a convention wrong can expect:
 * - a log callback declared __stdcall (WINAPI) works: the hook puts its own
 *   stack pointer back after every call of the callback;
 * - the session entry points take no arguments, so __stdcall is the same call;
 * - TeskInstallerCustomHookProc called as __stdcall leaves its 20 bytes of
 *   arguments on the host's stack. A host that takes its stack pointer back
 *   after the call (as NSIS' System plug-in does) is unharmed; one compiled
 *   without a frame pointer, as optimised builds usually are, is not: its
 *   stack pointer stays 20 bytes off, so it reads its variables and its
 *   return address from the wrong place.
 *
 * Loading the library allocates, opens and registers nothing, and it keeps
 * nothing per thread; FreeLibrary gives back all it holds, so a host may load
 * and unload it as often as it likes. The rules a host must follow are beside
 * TeskInstallerCustomHookProc. */
#ifndef QLFFHOOK_H
#define QLFFHOOK_H

#include <stdint.h>

#if defined(_WIN32)
#define QLFFHOOK_CALL __cdecl
#else
#define QLFFHOOK_CALL
#endif

/* Set only while the library itself is built: marks the three exports. */
#if defined(QLFFHOOK_BUILDING) && !defined(_WIN32)
#define QLFFHOOK_API __attribute__((visibility("default")))
#else
#define QLFFHOOK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One host property. The map is a contiguous array of entries ended by the
 * first entry whose Name is null. Both texts are NUL-terminated; values are
 * UTF-8. The hook only reads the map, and only during the phase call. */
typedef struct PropertyEntry {
    const char* Name;
    const char* Value;
} PropertyEntry;

/* Receives one log line: NUL-terminated narrow text, no line end. The text is
 * valid only until the callback returns; copy it to keep it. How it may leave
 * a call: rule 4 at TeskInstallerCustomHookProc. */
typedef void(QLFFHOOK_CALL* LogCallback)(const char* line);

/* The install mode, third argument of TeskInstallerCustomHookProc. */
typedef enum InstallMode { InstallMode_Install = 0, InstallMode_Reinstall = 1, InstallMode_Uninstall = 2 } InstallMode;

/* The phase, second argument of TeskInstallerCustomHookProc. */
typedef enum EntryMode {
    EntryMode_PreSystemCheck = 0,
    EntryMode_PrePayload = 1,
    EntryMode_PostPayload = 2,
    EntryMode_SessionOpen = 3,
    EntryMode_SessionClose = 4
} EntryMode;

/* Results of TeskInstallerCustomHookProc; no other value is returned. Each of
 * 5, 6 and 7 means that nothing was done and nothing is logged. */
typedef enum HookResult {
    HookResult_Success = 0,
    HookResult_UnsupportedInstallMode = 3,
    HookResult_UnsupportedEntryMode = 4,
    /* A phase call of a thread whose own phase call has not returned (rules 1
     * and 4 below). */
    HookResult_CallInProgress = 5,
    /* A phase call under the loader lock while another thread's call runs
     * (rule 2 below). */
    HookResult_CallerHoldsLoaderLock = 6,
    /* The system could not make the mutex that keeps phase calls apart (no
     * handle or memory left); a later call tries again. */
    HookResult_OutOfResources = 7
} HookResult;

/* Called once when the installer opens its session. Does nothing; returns 0.
 * Like the close-session entry point, it touches nothing: any thread may call
 * it at any time, from inside the log callback too. */
QLFFHOOK_API int32_t QLFFHOOK_CALL TeskInstallerCustomHookInitSession(void);

/* The stack a phase call needs below the caller's frame, besides what the log
 * callback takes (rule 7 below). */
#define QLFFHOOK_STACK_BYTES (512 * 1024)

/* Called once for every phase of an install, a reinstall or an uninstall.
 * propertyMap and logCallback may be null; reserved is never read.
 * Returns a HookResult. Never lets a C++ exception out, and never opens a
 * window or asks a question (the system's error boxes are off for the calling
 * thread while it copies and deletes; the process's error mode is left as it
 * is). Any thread may call it, also while another thread's call runs: calls
 * run one after another, not always in the order they came, and each logs its
 * whole sequence on its own thread.
 *
 * The host's rules:
 * 1. No phase call from inside the log callback, on whatever stack or fiber of
 *    that thread: it returns HookResult_CallInProgress. The session entry
 *    points may be called from anywhere.
 * 2. No phase call under the loader lock (from a DllMain, a TLS callback, a
 *    thread_local destructor): while another thread's call runs, it returns
 *    HookResult_CallerHoldsLoaderLock; alone, it runs, the shell's work then
 *    done under the loader lock. (libqlffhook.so cannot see the dynamic
 *    linker's lock: there it waits as any call.)
 * 3. The log callback must not wait for another thread's phase call
 *    (SendMessage to a window whose thread makes one is such a wait): neither
 *    would ever return.
 * 4. The log callback leaves the call only by returning, or by an exception
 *    that the system's structured exception handling unwinds (a Microsoft C++
 *    exception, __except, msvcrt's longjmp); or its thread ends in it
 *    (ExitThread, TerminateThread, another thread's ExitProcess). Either way
 *    the call is over, and later calls run. A GCC-built host's C++ exception
 *    cannot pass the hook's frames (its runtime calls terminate). ExitProcess
 *    or ExitThread called from the callback leaves the call running while the
 *    thread's detach notifications run: a phase called there gets
 *    HookResult_CallInProgress. A jump that unwinds nothing (__builtin_longjmp,
 *    a coroutine or fiber left for good) leaves the call holding its lock
 *    until its thread ends, or until the library is unloaded (with no call
 *    waiting) and loaded anew: meanwhile that thread's calls return
 *    HookResult_CallInProgress and other threads' calls wait. Its exception
 *    handler record stays in that thread's chain (fs:[0]), in stack memory the
 *    thread reuses, unless the host puts back the head the chain had before:
 *    an exception on that thread may then end the thread or the process.
 *    (libqlffhook.so: only the thread's end; the library must not be
 *    unloaded while such a call holds its lock.)
 * 5. Never unload the library (FreeLibrary of its last reference) while a
 *    phase call runs or waits, from the callback or from another thread: that
 *    thread would run into freed code.
 * 6. Load one copy: two copies under two names are two hooks, whose calls may
 *    work on the same Firefox files at once.
 * 7. Call on the thread's own stack or a fiber's, with QLFFHOOK_STACK_BYTES
 *    of it left, besides what the log callback takes. A fiber that runs a
 *    call stays on its thread until the call returns. On a stack that the
 *    thread's stack bounds do not cover, the system dispatches no exception
 *    while a call runs there: one raised in the callback ends the process. */
QLFFHOOK_API int32_t QLFFHOOK_CALL TeskInstallerCustomHookProc(const PropertyEntry* propertyMap, int32_t entryMode,
                                                               int32_t installMode, uintptr_t reserved,
                                                               LogCallback logCallback);

/* Called once when the installer closes its session. Does nothing; returns 0. */
QLFFHOOK_API int32_t QLFFHOOK_CALL TeskInstallerCustomHookCloseSession(void);

#ifdef __cplusplus
}
#endif

#endif /* QLFFHOOK_H */
