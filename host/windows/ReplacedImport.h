// ReplacedImport.h - points one import of a loaded module at a function of the test's own.
//
// A module reaches Windows (and the C runtime) through its import table. A
// test that replaces an entry there sees every call the module makes to that
// function, as Windows would see it, and can answer it differently.
#pragma once

#include <windows.h>

class ReplacedImport {
public:
    // The import of `function` from `dll` (any letter case) in `module`, for
    // the object's lifetime. Original() is null when the module has none.
    ReplacedImport(HMODULE module, const char* dll, const char* function, void* replacement);
    ~ReplacedImport();
    ReplacedImport(const ReplacedImport&) = delete;
    ReplacedImport& operator=(const ReplacedImport&) = delete;

    // The function the import pointed at before.
    void* Original() const { return original_; }

private:
    using Slot = decltype(IMAGE_THUNK_DATA{}.u1.Function);

    void Write(void* function);

    Slot* slot_ = nullptr;
    void* original_ = nullptr;
};
