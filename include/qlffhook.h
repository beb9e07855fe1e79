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
 * Loading and unloading qlffhook.dll. Between load and unload the library
 * keeps two directory strings, and, from the first phase call on, the
 * addresses of GetThreadErrorMode and SetThreadErrorMode (or none, before
 * Windows 7) and the handle of an unnamed mutex that each phase call owns
 * while it runs (the call mutex). Its entry point does this and nothing
 * else:
 * - at load (DLL_PROCESS_ATTACH): makes the two strings, empty, in the DLL's
 *   own data. Nothing is allocated, locked or opened, and nothing is
 *   registered with the system or the C runtime;
 * - when a thread starts or ends: nothing. The DLL has no TLS directory, so
 *   the loader keeps nothing of the DLL's for any thread;
 * - at FreeLibrary (DLL_PROCESS_DETACH, reserved argument null): closes the
 *   call mutex, unlinks the exception handler record that a phase call left
 *   by a jump on the unloading thread still has linked (below, at
 *   TeskInstallerCustomHookProc), and gives back, through msvcrt's free, the
 *   memory the two strings hold;
 * - when the process exits (DLL_PROCESS_DETACH, reserved argument not null):
 *   nothing. A phase that another DLL calls after that (from its own
 *   DLL_PROCESS_DETACH) runs as any other.
 * Loading it takes a reference on each system DLL it imports (kernel32,
 * advapi32, msvcrt, shell32), loading any that the process lacks, and
 * unloading gives them back, as for any import. Loading and unloading it
 * over and over leaves the process as it was.
 * A host must not unload the library (FreeLibrary of its last reference)
 * while a phase call runs or waits: not from the log callback, and not from
 * another thread. The library's code goes while that call's thread is still
 * in it or about to return into it, and that thread runs into freed memory:
 * measured under 32-bit Wine, an unload from the callback killed the process
 * as the callback returned, and one from another thread ended the calling
 * thread without its call returning. Nor should it unload the library on
 * one thread while a call that a jump left on another thread still has its
 * record linked (below).
 * libqlffhook.so makes the strings when it is loaded and gives their memory
 * back when it is unloaded or the process exits, leaving them empty: a phase
 * called after that allocates them anew, and keeps that memory until the
 * process ends. */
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
 * valid only until the callback returns; copy it to keep it. It must not
 * throw: the DLL's statically linked runtime cannot unwind a host's exception
 * through its frames. */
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

/* Results of TeskInstallerCustomHookProc; no other value is returned. */
typedef enum HookResult {
    HookResult_Success = 0,
    HookResult_UnsupportedInstallMode = 3,
    HookResult_UnsupportedEntryMode = 4,
    /* A phase call made from inside the log callback, on the thread whose
     * phase call is still running, or one that cannot be told from such a
     * call (made on a stack that the system does not know as that thread's;
     * see TeskInstallerCustomHookProc): nothing was done and nothing is
     * logged. */
    HookResult_CallInProgress = 5,
    /* A phase call made on a thread that holds the system's loader lock (from
     * a DllMain, a TLS callback or a thread_local destructor) while another
     * thread's phase call runs: nothing was done and nothing is logged. */
    HookResult_CallerHoldsLoaderLock = 6
} HookResult;

/* Called once when the installer opens its session. Does nothing; returns 0.
 * Like the close-session entry point, it touches nothing: any thread may call
 * it at any time, from inside the log callback too. */
QLFFHOOK_API int32_t QLFFHOOK_CALL TeskInstallerCustomHookInitSession(void);

/* Called once for every phase of an install, a reinstall or an uninstall.
 * propertyMap and logCallback may be null; reserved is never read.
 * Returns a HookResult. Never lets a C++ exception out.
 *
 * The hook never opens a window, shows a dialog or asks a question: it
 * deletes the old extension folder with the shell's error reporting off, and
 * (from Windows 7) copies and deletes with the system's error boxes off for
 * the calling thread, so an unattended install never waits for a person.
 * The process's error mode is the host's and is left as it is.
 *
 * Any thread may call it, also while another thread's call runs: phase
 * calls run one after another, each waiting for the one before it to
 * return, and each logs its own whole sequence on its own thread. A call
 * from inside the log callback, on the thread whose call is still running,
 * would wait for itself: it returns HookResult_CallInProgress at once. A log
 * callback must not wait for another thread's phase call either (SendMessage
 * to a window whose thread makes one is such a wait): that call waits for the
 * one whose callback is waiting, and neither ever returns. Waiting calls go
 * on in the order in which Windows hands the call mutex on, which is not
 * promised to be the order they came.
 *
 * A call made on a thread that holds the system's loader lock (from a
 * DllMain, a TLS callback, or a thread_local destructor as its thread ends)
 * never waits: while another thread's call runs, it returns
 * HookResult_CallerHoldsLoaderLock at once, having done and logged nothing,
 * because the running call may itself be waiting for the loader lock (the
 * shell's folder delete loads libraries, and a log callback may too). With no
 * other call running it runs as usual, with the shell's work done under the
 * loader lock, which Microsoft's DLL guidance warns against. (libqlffhook.so
 * cannot see the dynamic linker's lock: there such a call waits as any other.)
 *
 * A call that does not return (the host's own exception handling unwinds it:
 * a Microsoft C++ exception from the callback, __except, longjmp; or its
 * thread ends inside it: ExitThread, TerminateThread, another thread's
 * ExitProcess) is over all the same: later calls, on that thread and on
 * others, run as usual, whatever that thread's security lets other threads
 * do with it (the system lets go of the call mutex when its owner ends;
 * nothing opens the thread). What it had done stays done, and its lines stop
 * where it was left. One exception: where the system could make no call mutex
 * at the first phase call of a load (no handle or memory left), that load
 * goes on without one, and a thread's end is seen by opening the thread;
 * then a thread that no other thread may open (an empty DACL) and that ended
 * inside its call holds later calls until the host has closed its last
 * handle to that thread. A thread ended by TerminateThread while it held a
 * lock of the system's (the loader lock, a heap's lock) leaves that lock held
 * for ever, as Microsoft warns, and later calls may wait for it. ExitProcess
 * called from inside the log callback does not end the call: the calls made
 * during that exit (from a DLL_PROCESS_DETACH) are made from inside the
 * callback, on its thread, and return HookResult_CallInProgress. Likewise
 * ExitThread called from inside the log callback: the calls made from that
 * thread's DLL_THREAD_DETACH notifications (and its TLS callbacks) come from
 * inside the callback and return HookResult_CallInProgress; once the thread
 * has ended, later calls run as usual.
 *
 * The lock belongs to the loaded DLL: two copies loaded under two names are
 * two hooks, whose calls do not wait for each other and may work on the same
 * Firefox files at once. Load one. Where a log callback of one copy calls a
 * phase of the other and a jump that unwinds nothing (below) leaves both
 * calls, each copy's next call on that thread unlinks its own record only
 * where that record heads the chain: a call through the copy called last,
 * then one through the other, unlinks both; the other order leaves the first
 * copy's record linked for good, and the next exception on that thread that
 * no handler above it takes ends the process (measured under 32-bit Wine).
 *
 * A call made on a stack that the system does not know as its thread's (a
 * coroutine library that moves the stack pointer to a stack of its own and
 * leaves the thread's stack bounds as they were; another fiber's stack) is
 * taken as made from inside the running call of its thread, if that thread
 * has one: it returns HookResult_CallInProgress, and the running call keeps
 * the lock. A stack carved out of the thread's own stack (a buffer within its
 * bounds) is the thread's stack to the hook. A host must not call a phase
 * from such a stack that lies above the running call's frame (at higher
 * addresses) while that call runs: the hook cannot tell that call from one
 * made after a jump out of the running call (below), so it takes the lock
 * over and runs (returning HookResult_Success), and its end gives the lock
 * up while the outer call still runs: other threads' calls then run beside
 * the outer call and work on the same Firefox files (measured under 32-bit
 * Wine: Firefox was left with the plug-in of another thread's INSTALLDIR
 * while the outer call logged "Installation succeeded"). A call from a
 * carved stack below the running call's frame is refused as a call from
 * inside the callback.
 *
 * A call that runs on a stack outside its thread's stack bounds as the system
 * records them (its thread information block's StackLimit and StackBase: a
 * coroutine's stack that the stack pointer was moved to) links no exception
 * handler record there, because the system dispatches no exception through
 * a chain with a record outside those bounds: an exception raised in its log
 * callback reaches the host's handlers as it would without the hook. So
 * nothing tells the hook when the host leaves such a call without its
 * returning (longjmp through msvcrt back to the thread's stack, or any other
 * jump or unwinding): the left call holds the lock until its thread ends.
 * Until then every later call of that thread returns
 * HookResult_CallInProgress, and calls from other threads wait (or return
 * HookResult_CallerHoldsLoaderLock where they must not wait). What the left
 * call had done stays done, and its lines stop where it was left. (Measured
 * under 32-bit Wine: a host handler on the thread's stack that unwinds an
 * exception raised on such a stack with RtlUnwind, as __except does, ends
 * the process, though the hook has linked nothing there.)
 *
 * A jump out of the log callback that unwinds nothing (__builtin_longjmp, or a
 * C++ exception of a host built with GCC's setjmp/longjmp exceptions) tells the
 * hook nothing, so until that thread's next phase call the call it left still
 * holds the lock: calls from other threads wait for it. It also leaves the
 * hook's exception handler record linked at the head of that thread's chain of
 * structured exception handlers (fs:[0]), in stack memory the thread reuses: an
 * exception raised on that thread meanwhile, and handled by no handler above
 * the record, reaches memory that may no longer hold the record, and the
 * process ends or worse. The thread's next phase call on the fiber that left
 * the record ends the left call: it unlinks the record (a handler the host
 * linked since is made to link past it), and the lock passes to it. FreeLibrary
 * of the library's last reference on that thread, on that fiber, unlinks the
 * record the same way, before the library's code goes. FreeLibrary on another
 * thread, or on another fiber of that thread, cannot: the record stays linked
 * in the chain of the fiber that jumped, with its handler in freed memory, and
 * the next exception there that no handler above the record takes never reaches
 * the host's handlers beneath it: the thread dies there (measured under 32-bit
 * Wine: it ended at once, and the process with it where it was the main
 * thread). A host that jumps so makes a phase call on that thread and fiber, or
 * unloads the library there, before an exception can reach the record. The next
 * call is told from a call made from inside the callback by where it is made,
 * on the thread's stack as the system records it (its thread information
 * block's StackLimit and StackBase): no deeper than the left call was, or
 * deeper where the frames made since have written over the record. A call from
 * deeper that has left the record as it was, or one from any other stack, is
 * refused as a call from inside the callback (HookResult_CallInProgress); so is
 * every call of that thread when the left call itself ran on another stack, and
 * then calls from other threads wait until that thread ends. Memory the left
 * call had taken for itself is not given back. (libqlffhook.so cannot tell a
 * thread's stacks apart: there the left call holds the lock until its thread
 * ends, and that thread's calls are refused.) */
QLFFHOOK_API int32_t QLFFHOOK_CALL TeskInstallerCustomHookProc(const PropertyEntry* propertyMap, int32_t entryMode,
                                                               int32_t installMode, uintptr_t reserved,
                                                               LogCallback logCallback);

/* Called once when the installer closes its session. Does nothing; returns 0. */
QLFFHOOK_API int32_t QLFFHOOK_CALL TeskInstallerCustomHookCloseSession(void);

#ifdef __cplusplus
}
#endif

#endif /* QLFFHOOK_H */
