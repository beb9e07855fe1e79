// ReplacedImport.cpp - finds an import by name in a module's import table and rewrites its address.
#include "windows/ReplacedImport.h"

#include <cstring>

// Searches the import descriptors for `dll` (compared case-insensitively), then that descriptor's
// imports for `function` (case-sensitive), and swaps `replacement` into the first matching slot
// after saving the address it held; when no match turns up, nothing is written.
ReplacedImport::ReplacedImport(HMODULE module, const char* dll, const char* function, void* replacement) {
    auto* const image = reinterpret_cast<unsigned char*>(module);
    const auto* const headers =
        reinterpret_cast<const IMAGE_NT_HEADERS*>(image + reinterpret_cast<IMAGE_DOS_HEADER*>(image)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return;
    for (auto* descriptor = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(image + imports.VirtualAddress);
         descriptor->Name != 0 && slot_ == nullptr; ++descriptor) {
        if (_stricmp(reinterpret_cast<const char*>(image + descriptor->Name), dll) != 0) continue;
        // OriginalFirstThunk lists the names and FirstThunk the addresses the loader filled in;
        // both advance together, so a name's index finds its slot.
        auto* name = reinterpret_cast<IMAGE_THUNK_DATA*>(image + descriptor->OriginalFirstThunk);
        auto* address = reinterpret_cast<IMAGE_THUNK_DATA*>(image + descriptor->FirstThunk);
        for (; name->u1.AddressOfData != 0; ++name, ++address) {
            // Imports by ordinal carry no name to compare, so they are skipped.
            if (IMAGE_SNAP_BY_ORDINAL(name->u1.Ordinal)) continue;
            const auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(image + name->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0) {
                slot_ = &address->u1.Function;
                break;
            }
        }
    }
    if (slot_ != nullptr) {
        original_ = reinterpret_cast<void*>(*slot_);
        Write(replacement);
    }
}

ReplacedImport::~ReplacedImport() {
    // Puts the saved address back, so the replacement lasts only as long as this object.
    if (slot_ != nullptr) Write(original_);
}

void ReplacedImport::Write(void* function) {
    DWORD protection = 0;
    // The page may be read-only, so it is made writable just for this store and its old protection
    // is restored afterwards.
    VirtualProtect(slot_, sizeof *slot_, PAGE_READWRITE, &protection);
    *slot_ = reinterpret_cast<Slot>(function);
    VirtualProtect(slot_, sizeof *slot_, protection, &protection);
}
