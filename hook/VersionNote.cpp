// VersionNote.cpp - the library's version in an ELF note, where the Windows DLL has its version resource.
//
// Built into the POSIX library only. A note of name "qlffhook" and type 1
// whose text is the version: teskhost reads it from the library it has
// loaded (its segments of type PT_NOTE), as it reads the DLL's version
// resource on Windows.
#include <cstdint>

namespace {

constexpr char kVersion[] = QLFF_VERSION;

// An ELF note: the sizes and type, then the name and the text, each padded to 4 bytes.
struct VersionNote {
    uint32_t nameSize;
    uint32_t textSize;
    uint32_t type;
    char name[12];
    char text[(sizeof kVersion + 3) / 4 * 4];
};

// Kept by `used` although nothing refers to it.
__attribute__((section(".note.qlffhook.version"), used, aligned(4)))
const VersionNote kVersionNote = {sizeof "qlffhook", sizeof kVersion, 1, "qlffhook", QLFF_VERSION};

}  // namespace
