// Platform.h - the Windows services that the plug-in work needs, as one interface.
//
// Each function mirrors one Win32 call: the same arguments, the same results
// that the callers rely on. Text is UTF-16 (char16_t), handed to the wide
// calls on Windows. Two implementations, the build choosing one by
// QLFF_PLATFORM:
//   windows/  the Win32 calls themselves;
//   posix/    an emulation of one Windows machine kept in a folder, named by
//             the environment variable TESKHOOK_ROOT (read at each call).
// In each, Platform.cpp holds the registry and the conversions, FileCalls.cpp
// the file calls (which teskhost's dry run replaces: host/dryrun/DryRun.h),
// Threads.cpp the threads. Where the emulation differs from Windows, it says
// so beside the function. Where Wine 8.0 differs from Windows, the emulation
// follows Windows, and the function's note names the deviation's row in
// wine-deviations.json (in C++: WineDeviations.h).
//
// The emulated machine: $TESKHOOK_ROOT/registry.reg holds HKEY_LOCAL_MACHINE
// in regedit's export format (never written by this layer), and the Windows
// path X:\a\b is $TESKHOOK_ROOT/drive_x/a/b, its names found without regard
// to letter case as NTFS finds them. $TESKHOOK_ROOT/in-use.txt and the
// variable TESKHOOK_IN_USE list the files that running programs hold: loaded
// as a library, or held open with a sharing mode, and the folders that they
// hold open (one a line, FileHolds.h). A held file answers every call as
// FileHolds.h says Windows does. A file or folder deleted while its holders
// share deleting keeps its name until they let go, listed in
// $TESKHOOK_ROOT/delete-pending.txt (posix/DeletePending.h). Read-only
// is a file's mode, hidden and system its user.DOSATTRIB as Wine keeps them.
// With TESKHOOK_ROOT unset or empty every key open and every file operation
// fails and nothing on the real file system is touched; no operation ever
// reaches outside the root.
#pragma once

#include <cstdint>
#include <memory>

namespace platform {

// ---------------------------------------------------------------- registry

// The predefined key that every open starts from.
enum class RegistryRoot { LocalMachine };

// An open registry key (an HKEY on Windows); null is no key.
struct RegistryKeyRecord;
using RegistryKey = RegistryKeyRecord*;

constexpr uint32_t kKeyRead = 0x20019;  // KEY_READ
constexpr uint32_t kRegSz = 1;          // REG_SZ
constexpr uint32_t kRegExpandSz = 2;    // REG_EXPAND_SZ
constexpr uint32_t kRegBinary = 3;      // REG_BINARY
constexpr uint32_t kRegDword = 4;       // REG_DWORD
constexpr uint32_t kRegMultiSz = 7;     // REG_MULTI_SZ

constexpr int32_t kErrorSuccess = 0;
constexpr int32_t kErrorFileNotFound = 2;
constexpr int32_t kErrorPathNotFound = 3;
constexpr int32_t kErrorAccessDenied = 5;
constexpr int32_t kErrorSharingViolation = 32;
constexpr int32_t kErrorFileExists = 80;
constexpr int32_t kErrorDiskFull = 112;
constexpr int32_t kErrorFileTooLarge = 223;
constexpr int32_t kErrorInvalidParameter = 87;
constexpr int32_t kErrorInvalidName = 123;
constexpr int32_t kErrorMoreData = 234;
constexpr int32_t kErrorBadDatabase = 1009;  // ERROR_BADDB: the registry file cannot be read

// RegOpenKeyExW. Opens `subKey` (backslash-separated, compared without regard
// to case) under `root`. Returns 0 and sets *key, or an error code (2 for a
// missing key) and sets *key to null.
// Emulation: the key is read from registry.reg at this call; a missing,
// unreadable or malformed file opens no key (2, or 1009 when malformed);
// `options` and `access` are not checked.
int32_t OpenRegistryKey(RegistryRoot root, const char16_t* subKey, uint32_t options, uint32_t access, RegistryKey* key);

// RegQueryValueExW. Reads the value `valueName` ("" or null: the default
// value). The type is written to *type when type is not null; what the caller
// put there is ignored. With data null, sets *size to the data's size and
// returns 0. When the data fit in *size bytes: copies them, sets *size and
// returns 0; when they do not: returns 234, sets *size to the data's size and
// leaves the buffer untouched. A missing value returns 2.
// As on Windows, a REG_SZ, REG_EXPAND_SZ or REG_MULTI_SZ whose last UTF-16
// unit is not NUL gets a NUL unit after its data, not counted in *size, when
// the buffer has room for it.
int32_t QueryRegistryValue(RegistryKey key, const char16_t* valueName, uint32_t* type, void* data, uint32_t* size);

// RegCloseKey. Returns 0, or an error code for a null key. Never throws.
int32_t CloseRegistryKey(RegistryKey key);

struct RegistryKeyCloser {
    void operator()(RegistryKeyRecord* key) const { CloseRegistryKey(key); }
};

// Owns an open key and closes it on every way out of its scope.
using UniqueRegistryKey = std::unique_ptr<RegistryKeyRecord, RegistryKeyCloser>;

// ------------------------------------------------------------------- files

// Looks up, once, what the file calls below find in the system at run time
// (on Windows the thread error mode, which came with Windows 7). The lookup
// may wait for the loader lock; the file calls themselves then never do, so
// the phase entry point calls this before it takes the call lock. A file call
// made before it looks up by itself.
// Emulation: nothing to look up.
void PrepareFileCalls();

// CopyFileW. Copies `source` to `target`; with `failIfExists` false an
// existing target is overwritten. The new copy carries the source's
// attributes: a read-only source gives a read-only copy. Nonzero on success,
// 0 on failure, and then LastError() says why: 2 a missing source, 3 a
// missing source or target folder (a folder is never created), 5 a source or
// target that is a folder or a read-only or hidden target, 32 a source that
// is the target, a source held open by a program that does not share
// reading, or a target that a program holds open without sharing writing or
// has loaded as a library (a running Firefox its plug-in), 80 an existing
// target with `failIfExists`, 1224 a target that a running program has
// mapped into its memory as data (a virus scanner, an indexer); 5 too for a
// source or target whose deletion is pending (deleted while a program holds
// it open sharing deleting), or a new target in a folder whose deletion is
// pending; 3 for a path of MAX_PATH (260) units or more, where long paths are
// not enabled for the program (WindowsPaths.h), as for every call of this
// section. Which check comes first: FileCallRules.h (CopyAnswer).
// Emulation: copies a regular file's bytes, permission bits, hidden and
// system; the target is replaced atomically (a reader sees the old file or
// the whole new one); a symbolic link at the target is replaced, not
// followed. Wine's deviations here (wine-deviations.json, WineDeviations.h):
// kRootOverwritesReadOnlyFile, kOverwritesHiddenFile,
// kCopyKeepsTargetAttributes, kOpensDeletePendingName, kTakesLongPaths.
int32_t CopyFileTo(const char16_t* source, const char16_t* target, bool failIfExists);

// DeleteFileW. 1 when the file is gone, or only marked: a file held open by
// a program that shares deleting keeps its name, which nothing can open,
// until that program closes it. 0 on failure, and then LastError() says why:
// 2 a missing file, 3 a missing folder on its path, 5 a folder, a read-only
// file, a library that a running program has loaded, a file that one has
// mapped into its memory or a file whose deletion is pending, 32 a file held
// open by a program that does not share deleting. Which check comes first:
// FileCallRules.h (DeleteAnswer).
// Emulation: a symbolic link is removed, never followed. Wine's deviations
// here: kDeletesMappedFile, kOpensDeletePendingName, kTakesLongPaths.
int32_t DeleteOneFile(const char16_t* path);

constexpr uint32_t kFileAttributeReadOnly = 0x1;         // FILE_ATTRIBUTE_READONLY
constexpr uint32_t kFileAttributeHidden = 0x2;           // FILE_ATTRIBUTE_HIDDEN
constexpr uint32_t kFileAttributeSystem = 0x4;           // FILE_ATTRIBUTE_SYSTEM
constexpr uint32_t kFileAttributeDirectory = 0x10;       // FILE_ATTRIBUTE_DIRECTORY
constexpr uint32_t kFileAttributeArchive = 0x20;         // FILE_ATTRIBUTE_ARCHIVE
constexpr uint32_t kFileAttributeNormal = 0x80;          // FILE_ATTRIBUTE_NORMAL
constexpr uint32_t kInvalidFileAttributes = 0xFFFFFFFF;  // INVALID_FILE_ATTRIBUTES

// GetFileAttributesW. The attributes of the file or folder, or
// kInvalidFileAttributes, and then LastError() says why (2, 3).
// Emulation: read-only, hidden, system, directory, and archive for a file.
uint32_t FileAttributesOf(const char16_t* path);

// SetFileAttributesW. Nonzero on success; 0 on failure, and then LastError()
// says why (2, 3). FILE_ATTRIBUTE_NORMAL alone clears them all.
// Emulation: only read-only, hidden and system are kept; a file system
// without user extended attributes keeps no file hidden.
int32_t ChangeFileAttributes(const char16_t* path, uint32_t attributes);

// GetLastError: why the calling thread's last call of this section failed.
uint32_t LastError();

constexpr uint32_t kFoDelete = 3;                // FO_DELETE
constexpr uint16_t kFofSilent = 0x0004;          // FOF_SILENT
constexpr uint16_t kFofNoConfirmation = 0x0010;  // FOF_NOCONFIRMATION
constexpr uint16_t kFofNoErrorUi = 0x0400;       // FOF_NOERRORUI

// The fields of SHFILEOPSTRUCTW, in its order.
struct FileOperation {
    void* ownerWindow = nullptr;              // hwnd
    uint32_t function = 0;                    // wFunc
    const char16_t* from = nullptr;           // pFrom: paths, each NUL-ended, the list ended by an empty one
    const char16_t* to = nullptr;             // pTo
    uint16_t flags = 0;                       // fFlags
    int32_t anyOperationsAborted = 0;         // fAnyOperationsAborted
    void* nameMappings = nullptr;             // hNameMappings
    const char16_t* progressTitle = nullptr;  // lpszProgressTitle
};

// SHFileOperationW. For FO_DELETE removes each listed folder with everything
// in it (read-only files included) or file, and returns 0 when all is gone;
// 2 for a missing entry; another nonzero code for any other failure. A file
// held open elsewhere stays, and so do the folders above it; one held
// sharing deleting, or a folder held so, is only marked and keeps its name
// meanwhile, so the folder above it cannot be removed (145,
// ERROR_DIR_NOT_EMPTY). With FOF_NOERRORUI Windows shows no dialog for a
// failure.
// Emulation: only FO_DELETE is done (others return 87); no wildcards; a
// symbolic link is removed, its target stays; entries before a failed one are
// removed, as Wine does; no dialog is ever shown. Deleting a whole drive is
// refused. As the shell does, each folder's entries go in NTFS' order, a
// subfolder's right after it; a tree holding a path of MAX_PATH units or
// more is refused before anything is deleted (0x79, DE_PATHTOODEEP), and so
// is a "\\?\" or device ("\\.\") path (0x7C, DE_INVALIDFILES), which the
// shell does not take. Wine's deviations here: kShellTakesLongPrefixPath,
// kShellOverrunsOnDeepTree, kDeletesMappedFile, kOpensDeletePendingName.
int32_t RunFileOperation(FileOperation* operation);

// Whether the folder at `path`, or anything below it, is a link (a reparse
// point: a junction or a symbolic link) or has a path of MAX_PATH units or
// more, by FindFirstFileW/FindNextFileW. The shell of Windows XP, and Wine's,
// delete what a link leads to, outside the tree; Windows' shell refuses a
// tree with a path too long whole (DE_PATHTOODEEP), and Wine's deletes
// outside the tree, in the current folder (kShellOverrunsOnDeepTree). The uninstall sequence leaves
// such a tree alone. A folder that cannot be listed is taken as holding
// neither.
// Emulation: false; its tree delete removes a symbolic link itself and never
// follows one, and refuses a path too long as Windows' shell does.
bool TreeHoldsLinkOrLongPath(const char16_t* path);

// ------------------------------------------------------------- conversions

constexpr uint32_t kCpThreadAcp = 3;  // CP_THREAD_ACP
constexpr uint32_t kCpUtf8 = 65001;   // CP_UTF8

// MultiByteToWideChar. Converts `inputBytes` bytes of `input` (-1: up to and
// including its NUL). With outputUnits 0 returns the number of UTF-16 units
// needed; otherwise converts into `output` and returns the units written, or
// 0 when they do not fit. 0 is a failure.
// With CP_UTF8 and flags 0 it never fails on malformed input: each invalid
// byte or sequence becomes U+FFFD as Windows renders it, characters beyond
// the Basic Multilingual Plane become surrogate pairs, NUL bytes stay.
// Emulation: only CP_UTF8 with flags 0 is supported.
int32_t MultiByteToWide(uint32_t codePage, uint32_t flags, const char* input, int32_t inputBytes, char16_t* output,
                        int32_t outputUnits);

// WideCharToMultiByte. Converts `inputUnits` units of `input` (-1: up to and
// including its NUL) to narrow text in `codePage`. With outputBytes 0 returns
// the bytes needed; otherwise converts into `output` and returns the bytes
// written, or 0 when they do not fit. A character that the code page lacks
// becomes its best-fit equivalent, or the default character '?'.
// Emulation: only CP_THREAD_ACP, which is the machine's ANSI code page,
// whatever the process's locale: 1252, Windows' default, each UTF-16 unit on
// its own with Windows' best fit (a surrogate becomes '?'), unless "ACP" of
// HKLM\SYSTEM\CurrentControlSet\Control\Nls\CodePage is "65001" (UTF-8,
// an unpaired surrogate as U+FFFD); `defaultChar` and `usedDefault` are not
// supported and must be null.
int32_t WideToMultiByte(uint32_t codePage, uint32_t flags, const char16_t* input, int32_t inputUnits, char* output,
                        int32_t outputBytes, const char* defaultChar, int32_t* usedDefault);

// ----------------------------------------------------------------- threads
// Real on both platforms: the emulation has nothing to emulate here.

// What TakeCallMutex found.
enum class CallMutex {
    kTaken,                 // the calling thread owns the call mutex now: it was free, or its owner had ended
    kOwnedByThisThread,     // the calling thread owned it already; nothing more is taken
    kOwnedByAnotherThread,  // another thread owns it, and the caller would not wait
    kNone,                  // the system could not make the call mutex; nothing is taken
};

// The call mutex: a mutex that the thread whose phase call runs owns for the
// whole call. Ownership belongs to the thread, whatever stack or fiber it
// runs on: a thread that asks again while it owns the mutex is told so, on
// any stack. The system lets go of it when its owner ends, however it ends
// (returned, ExitThread, TerminateThread, the process exiting), and gives it
// to the next thread that waits for it or tries it: no thread is opened for
// that, so a thread's security cannot hide its end.
// Takes it for the calling thread, waiting for as long as another thread
// owns it when `wait` is true, not at all when it is false.
// Windows: an unnamed mutex (CreateMutexW), made by the first take of each
// load, and by the next take where the system could not make it; a thread
// that owns it already is known by one word naming the owner, written after
// each take and cleared before the release (a thread that gets an ended
// owner's id takes the mutex abandoned, never owned). CloseCallMutex closes
// it.
// POSIX: a robust, error-checking mutex of the process (pthread_mutex_t,
// EDEADLK for its owner, EOWNERDEAD after an owner's end), made at the first
// take, and made anew in a child of fork(), owned by its one thread where
// that thread forked from inside a call.
CallMutex TakeCallMutex(bool wait);

// Gives the call mutex up when the calling thread owns it; nothing otherwise.
void ReleaseCallMutex();

// Whether the calling thread holds the system's loader lock: it runs a
// DllMain, a TLS callback or a thread_local destructor, or loads or unloads
// a library. Such a thread must never wait for another that may need the
// lock, as anything that loads or looks up a library does.
// Windows: the owner of the loader's critical section that the process
// environment block names (Windows XP and later, Wine).
// POSIX: false; the dynamic linker's lock cannot be seen from outside.
bool CallerHoldsLoaderLock();

// Runs body(argument) and returns its result. If the stack is unwound past
// the call instead, by the host's structured exception handling (an
// exception of a Microsoft C++ runtime, __except, longjmp through msvcrt),
// unwound() is called first, on that thread, while the unwinding passes.
// The notice is an exception registration record in this frame, linked at
// the head of the thread's chain of handlers (fs:[0]) for the call and
// unlinked after it; nothing else of the chain is read or written. A jump
// that unwinds nothing (__builtin_longjmp) out of the call leaves the record
// linked, in stack memory that is no longer its own.
// POSIX: nothing unwinds past the call but a C++ exception, which the body
// catches; body(argument) is all it does.
int32_t CallWithUnwindNotice(int32_t (*body)(void* argument), void* argument, void (*unwound)());

// At FreeLibrary (DLL_PROCESS_DETACH with a null reserved argument): closes
// the call mutex, so that the next load makes its own. Allocates nothing,
// waits for nothing, cannot fail.
// POSIX: nothing to do; the mutex goes with the library's memory.
void CloseCallMutex();

}  // namespace platform
