// LibraryModule.cpp - the loaded hook library's module on Windows, found by its phase entry point.
#include "windows/LibraryModule.h"

HMODULE LibraryModule(const HookEntryPoints& entryPoints) {
    HMODULE module = nullptr;
    // The reference count is left as it is: teskhost holds the library loaded itself.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(entryPoints.proc)), &module)) {
        return nullptr;
    }
    return module;
}
