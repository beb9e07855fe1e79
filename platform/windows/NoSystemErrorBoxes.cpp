// NoSystemErrorBoxes.cpp - the thread error mode, looked up once and put back after each file call.
#include "NoSystemErrorBoxes.h"

#include <atomic>

#include "Platform.h"

namespace platform {

namespace {

using GetThreadErrorModeCall = DWORD(WINAPI*)();
using SetThreadErrorModeCall = BOOL(WINAPI*)(DWORD mode, DWORD* previous);

// Found by name: a static import would keep the library from loading on
// Windows XP and Vista. Null where the system lacks them. Zero-initialized:
// loading the library does nothing to them.
std::atomic<GetThreadErrorModeCall> getThreadErrorMode{nullptr};
std::atomic<SetThreadErrorModeCall> setThreadErrorMode{nullptr};
std::atomic<bool> lookedUp{false};
static_assert(std::atomic<SetThreadErrorModeCall>::is_always_lock_free, "a function pointer must be one word");

FARPROC Kernel32Function(const char* name) {
    const HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    return kernel32 == nullptr ? nullptr : GetProcAddress(kernel32, name);
}

}  // namespace

// Two threads that look up at once store the same answers.
void PrepareFileCalls() {
    if (lookedUp.load(std::memory_order_acquire)) return;
    const DWORD error = GetLastError();
    // Through void (*)(): a function found by name has the type it is documented with.
    getThreadErrorMode.store(
        reinterpret_cast<GetThreadErrorModeCall>(reinterpret_cast<void (*)()>(Kernel32Function("GetThreadErrorMode"))),
        std::memory_order_relaxed);
    setThreadErrorMode.store(
        reinterpret_cast<SetThreadErrorModeCall>(reinterpret_cast<void (*)()>(Kernel32Function("SetThreadErrorMode"))),
        std::memory_order_relaxed);
    lookedUp.store(true, std::memory_order_release);
    SetLastError(error);
}

NoSystemErrorBoxes::NoSystemErrorBoxes() {
    PrepareFileCalls();
    const DWORD error = GetLastError();
    const GetThreadErrorModeCall getMode = getThreadErrorMode.load(std::memory_order_relaxed);
    const SetThreadErrorModeCall setMode = setThreadErrorMode.load(std::memory_order_relaxed);
    if (getMode != nullptr && setMode != nullptr && setMode(getMode() | kModes, &previousMode_)) {
        setMode_ = setMode;
    }
    SetLastError(error);
}

NoSystemErrorBoxes::~NoSystemErrorBoxes() {
    if (setMode_ != nullptr) {
        // The guarded call's error is the caller's to read after this.
        const DWORD error = GetLastError();
        setMode_(previousMode_, nullptr);
        SetLastError(error);
    }
}

}  // namespace platform
