// NoSystemErrorBoxes.cpp - the thread error mode, found at run time and put back afterwards.
#include "NoSystemErrorBoxes.h"

namespace platform {

namespace {

using GetThreadErrorModeCall = DWORD(WINAPI*)();

// Found by name: a static import would keep the library from loading on
// Windows XP and Vista.
FARPROC Kernel32Function(const char* name) {
    const HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    return kernel32 == nullptr ? nullptr : GetProcAddress(kernel32, name);
}

}  // namespace

NoSystemErrorBoxes::NoSystemErrorBoxes() {
    const DWORD error = GetLastError();
    // Through void (*)(): a function found by name has the type it is documented with.
    const auto getMode =
        reinterpret_cast<GetThreadErrorModeCall>(reinterpret_cast<void (*)()>(Kernel32Function("GetThreadErrorMode")));
    const auto setMode =
        reinterpret_cast<SetThreadErrorModeCall>(reinterpret_cast<void (*)()>(Kernel32Function("SetThreadErrorMode")));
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
