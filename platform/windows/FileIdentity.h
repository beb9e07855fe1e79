// FileIdentity.h - a file's identity on Windows (its volume and its index there), whatever name it is reached by.
#pragma once

#include <cstdint>

namespace platform::windows {

// Another letter case, a short name or another link to the file: the same identity.
struct FileIdentity {
    uint32_t volume = 0;
    uint32_t high = 0;
    uint32_t low = 0;
    bool operator==(const FileIdentity& other) const {
        return volume == other.volume && high == other.high && low == other.low;
    }
};

// The identity of the file or folder that `path` (a path CreateFileW opens)
// names; false when it cannot be opened for its attributes.
bool IdentityOf(const wchar_t* path, FileIdentity* identity);

}  // namespace platform::windows
