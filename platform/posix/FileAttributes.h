// FileAttributes.h - Windows' file attributes on a file of the machine folder, kept as Wine keeps them.
//
// Read-only is the mode: a file without its owner's write bit. Hidden and
// system are the extended attribute user.DOSATTRIB, whose value is their
// bits as "0x2", as Wine writes them on its drives. A file system without
// user extended attributes keeps no file hidden (setting it is let be, as
// Wine lets it be).
#pragma once

#include <sys/stat.h>

#include <cstdint>

namespace platform::posix {

constexpr uint32_t kAttributeReadOnly = 0x1;    // FILE_ATTRIBUTE_READONLY
constexpr uint32_t kAttributeHidden = 0x2;      // FILE_ATTRIBUTE_HIDDEN
constexpr uint32_t kAttributeSystem = 0x4;      // FILE_ATTRIBUTE_SYSTEM
constexpr uint32_t kAttributeDirectory = 0x10;  // FILE_ATTRIBUTE_DIRECTORY
constexpr uint32_t kAttributeArchive = 0x20;    // FILE_ATTRIBUTE_ARCHIVE

// The bits that user.DOSATTRIB holds.
constexpr uint32_t kExtendedAttributeBits = kAttributeHidden | kAttributeSystem;

// The hidden and system bits of the open file `fd` (any kind of descriptor,
// O_PATH too); 0 when it has none.
uint32_t ExtendedAttributeBits(int fd);

// Sets them (only the bits of kExtendedAttributeBits count). False when the
// file system refuses for another reason than having no such attributes.
bool SetExtendedAttributeBits(int fd, uint32_t bits);

// The attributes that GetFileAttributesW gives for the file of `status` and
// the descriptor `fd`: a folder, or a file marked for archiving (as Windows
// marks every new file), with read-only, hidden and system.
uint32_t AttributesOf(int fd, const struct stat& status);

// The mode that read-only (or its absence) gives a file of mode `mode`, as
// Wine sets it: no write bit at all, or the owner's with the write bits of
// whoever may read it.
mode_t ModeWithReadOnly(mode_t mode, bool readOnly);

}  // namespace platform::posix
