// RunLock.cpp - the system owned by one run: the mutex "Global\teskhost-machine", and its owner's process id beside it.
//
// Global: the machine that a run changes (Firefox's folder, HKEY_LOCAL_MACHINE,
// the product's folder) is one for every session and user, so the mutex is
// one for the system, as Windows Installer's own "Global\_MSIExecute" is,
// not one per session (Local\). A mutex whose owner ends, however it ends,
// is abandoned, and the next run that waits owns it.
#include "RunLock.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>

#include "windows/ErrorText.h"
#include "windows/Owned.h"

namespace {

using platform::windows::UniqueHandle;
using platform::windows::UniqueView;

constexpr wchar_t kMutexName[] = L"Global\\teskhost-machine";
constexpr wchar_t kOwnerName[] = L"Global\\teskhost-machine-owner";

// Keeps this run's process id where a refused run reads it, for the life of
// the process. Where the shared memory cannot be made in the Global
// namespace (outside session 0 that takes SeCreateGlobalPrivilege), a
// refused run cannot name this one.
void PublishOwner() {
    const HANDLE owner = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(LONG), kOwnerName);
    if (owner == nullptr) return;
    void* view = MapViewOfFile(owner, FILE_MAP_WRITE, 0, 0, sizeof(LONG));
    if (view == nullptr) return;
    (void)InterlockedExchange(static_cast<volatile LONG*>(view), static_cast<LONG>(GetCurrentProcessId()));
    // The mapping and its view stay for the life of the process.
}

// The process id that the run owning the mutex keeps, or 0.
DWORD PublishedOwner() {
    const UniqueHandle owner(OpenFileMappingW(FILE_MAP_READ, FALSE, kOwnerName));
    if (!owner) return 0;
    const UniqueView view(MapViewOfFile(owner.get(), FILE_MAP_READ, 0, 0, sizeof(LONG)));
    if (!view) return 0;
    // A plain read of an aligned LONG: the view is read-only, where an
    // interlocked read (a compare-exchange) would write.
    return static_cast<DWORD>(*static_cast<const volatile LONG*>(view.get()));
}

MachineRefusal Refused(DWORD owner) {
    const std::string process = owner != 0 ? "process " + std::to_string(owner)
                                           : "its process id cannot be told: another user's, or one that cannot "
                                             "make shared memory in the Global namespace";
    return MachineRefusal{
        ErrorCode::kMachineTaken,
        "another teskhost run (" + process +
            ") runs on this system: a run owns its machine until it ends, so this one changes nothing"};
}

}  // namespace

std::optional<MachineRefusal> TakeTheMachine() {
    // Never closed: the mutex stays this run's until the process ends.
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, kMutexName);
    if (mutex == nullptr) {
        const DWORD error = GetLastError();
        // Made by another user's run, whose mutex lets no other user open it.
        if (error == ERROR_ACCESS_DENIED) return Refused(PublishedOwner());
        return MachineRefusal{ErrorCode::kMachineNotLockable, "this run cannot own the system: the mutex " +
                                                                  std::string("Global\\teskhost-machine") + ": " +
                                                                  platform::windows::ErrorInWords(error)};
    }
    const DWORD waited = WaitForSingleObject(mutex, 0);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
        PublishOwner();
        return std::nullopt;
    }
    const DWORD owner = PublishedOwner();
    CloseHandle(mutex);
    return Refused(owner);
}
