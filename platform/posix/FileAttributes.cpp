// FileAttributes.cpp - read-only from the mode, hidden and system from user.DOSATTRIB.
#include "FileAttributes.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform::posix {

namespace {

// The extended attribute name under which Wine keeps the hidden and system bits, as a hex string.
constexpr char kDosAttributes[] = "user.DOSATTRIB";

// The descriptor's file by its name in /proc: an O_PATH descriptor has no
// extended-attribute calls of its own, and this name never leads elsewhere.
std::string ProcName(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

uint32_t ExtendedAttributeBits(int fd) {
    char value[32] = {};
    // The buffer is zeroed and one byte is held back, so the value stays NUL-ended; a missing or
    // unsupported attribute gives -1, and anything shorter than "0x" plus a digit gives 0.
    const ssize_t length = getxattr(ProcName(fd).c_str(), kDosAttributes, value, sizeof value - 1);
    if (length <= 2 || value[0] != '0' || (value[1] != 'x' && value[1] != 'X')) return 0;
    char* end = nullptr;
    const unsigned long bits = std::strtoul(value + 2, &end, 16);
    // The whole rest must be hex digits: "0x2" gives 2, while "0x" or "0x2z" gives 0.
    if (end == value + 2 || *end != '\0') return 0;
    // Other bits are discarded: "0x23" yields 0x2, the hidden bit alone.
    return static_cast<uint32_t>(bits) & kExtendedAttributeBits;
}

bool SetExtendedAttributeBits(int fd, uint32_t bits) {
    bits &= kExtendedAttributeBits;
    const std::string name = ProcName(fd);
    int result = 0;
    // Zero bits remove the attribute instead of writing "0x0"; ENODATA means there was none to
    // remove, which counts as success.
    if (bits == 0) {
        result = removexattr(name.c_str(), kDosAttributes);
        if (result != 0 && errno == ENODATA) result = 0;
    } else {
        char value[16];
        // Hidden and system together (6) are written as "0x6", length 3, with no trailing NUL; 16
        // bytes fit any unsigned value.
        const int length = std::snprintf(value, sizeof value, "0x%x", static_cast<unsigned>(bits));
        result = setxattr(name.c_str(), kDosAttributes, value, static_cast<std::size_t>(length), 0);
    }
    // ENOTSUP is a file system without user extended attributes, so the bits are let go and the
    // call still succeeds.
    return result == 0 || errno == ENOTSUP;
}

uint32_t AttributesOf(int fd, const struct stat& status) {
    // Folders never take read-only from the mode; only a non-folder without its owner's write bit
    // is read-only.
    uint32_t attributes = S_ISDIR(status.st_mode) ? kAttributeDirectory : kAttributeArchive;
    if (!S_ISDIR(status.st_mode) && (status.st_mode & S_IWUSR) == 0) attributes |= kAttributeReadOnly;
    return attributes | ExtendedAttributeBits(fd);
}

mode_t ModeWithReadOnly(mode_t mode, bool readOnly) {
    // Read-only clears all three write bits (0644 becomes 0444); clearing it adds the owner's
    // write and group/other write where they can read (0444 becomes 0666, 0440 becomes 0660).
    if (readOnly) return mode & ~static_cast<mode_t>(0222);
    return mode | S_IWUSR | ((mode & 0044) >> 1);
}

}  // namespace platform::posix
