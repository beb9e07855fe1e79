// EmulatedMachine.h - what a host program needs of the emulated Windows machine kept in a folder (TESKHOOK_ROOT).
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "FileAnswer.h"
#include "UniqueFd.h"

namespace platform::posix {

// The machine folder, opened (O_PATH) as a directory; none when TESKHOOK_ROOT
// is unset or empty or the folder cannot be opened.
UniqueFd OpenMachineFolder();

// The folder `relative` below the opened machine folder `machine`, opened
// (O_PATH) so that no "..", absolute path or link leads outside the machine
// folder; "" opens the machine folder itself.
UniqueFd OpenFolderBeneathMachine(int machine, const std::string& relative);

// Where the machine's file calls find the Windows path `path`, as a path
// below the machine folder ("drive_c/a/b"): mapped as they map it, each part
// that exists with the name it has on disk (NTFS finds names in any letter
// case), the rest as given. A drive itself is its folder alone ("drive_c").
// "" for a path that does not map: a name that Windows does not allow, a UNC
// or device path.
std::string MachineRelativePath(const std::u16string& path);

// Copies all of the open file `in` into the open file `out`. False on any
// failure.
bool CopyFileBytes(int in, int out);

// Gives the open file `out` the hidden and system attributes of the open
// file `in`, as a copy carries them. False when the file system refuses.
bool CopyHiddenAndSystem(int in, int out);

// The attributes that a copy carries of the file of `status` and the
// descriptor `fd`: read-only, hidden and system.
uint32_t CopiedAttributes(int fd, const struct stat& status);

// DeleteFileW on the machine, answered as the machine's own call answers it.
FileAnswer DeleteFileOfMachine(const char16_t* path);

// What the machine's registry file (registry.reg in the machine folder) is to
// a host: usable (a missing file is an empty registry), or why it counts as no
// registry at all.
enum class RegistryFileState { kUsable, kNoMachineFolder, kNotAFile, kTooLarge, kUnreadable, kMalformed };

struct RegistryFileCheck {
    RegistryFileState state = RegistryFileState::kUsable;
    std::size_t line = 0;  // kMalformed: the line it begins on (1 for the first), 0 for the file as a whole
    std::string reason;    // kMalformed: why, in words
};

// Reads and checks the machine's registry file as the machine reads it.
RegistryFileCheck CheckMachineRegistryFile();

// The largest registry file that the machine reads, in MiB: a larger one is
// kTooLarge.
std::size_t MaxRegistryFileMiB();

// The machine's ANSI code page: 65001 (UTF-8) or 1252, as the machine's own
// calls take it from its registry.
uint32_t MachineAnsiCodePageNumber();

// Has each file call made to the machine from now on, in this process and
// the programs it starts, told to the journal file `path` (one line a call,
// JournalLines.h).
void JournalFileCallsTo(const std::string& path);

}  // namespace platform::posix
