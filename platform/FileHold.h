// FileHold.h - one running program's hold on a file or folder, and the program that holds it.
//
// FileHolds.h says what Windows answers to the calls made on a held file;
// FileAnswer.h names the holders whose holds decide an answer.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The sharing a holder grants others: FILE_SHARE_READ, _WRITE, _DELETE.
constexpr uint32_t kShareRead = 0x1;
constexpr uint32_t kShareWrite = 0x2;
constexpr uint32_t kShareDelete = 0x4;
constexpr uint32_t kShareAll = kShareRead | kShareWrite | kShareDelete;

// The access a holder asked for: reading, writing, or both; none of them
// where it cannot be told (a holder seen only through what it refuses).
constexpr uint32_t kHoldReading = 0x1;
constexpr uint32_t kHoldWriting = 0x2;

// One running program's hold on one file, or on one folder (kOpenFolder).
struct FileHold {
    enum class Kind { kOpen, kLoadedLibrary, kMapped, kOpenFolder };
    Kind kind = Kind::kOpen;
    uint32_t access = kHoldReading;  // kOpen only; a folder is held for listing, which is reading
    uint32_t sharing = kShareRead;   // kOpen and kOpenFolder
};

// A running program whose hold decides a call's answer, as far as it can be
// told: its process id and program file's name are 0 and "" where no probe
// can tell them. For such a holder of a file held open, the sharing is what
// the holds seen on the file grant together.
struct Holder {
    FileHold hold;
    uint32_t processId = 0;
    std::string image;  // UTF-8, e.g. "firefox.exe"
};

}  // namespace platform
