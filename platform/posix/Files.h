// Files.h - file copy and deletion inside the machine folder.
#pragma once

#include <cstdint>

namespace platform::posix {

// Copies all of the open file `in` into the open file `out`: in the kernel
// where it can, else by reading. False on any failure.
bool CopyContents(int in, int out);

// CopyFileW with fail-if-exists false or true: 0 when copied, else the
// error code that Windows gives for the case (Platform.h).
int32_t CopyMachineFile(const char16_t* source, const char16_t* target, bool failIfExists);

// DeleteFileW: 0 when removed, else Windows' error code for the case.
int32_t DeleteMachineFile(const char16_t* path);

// One entry of an FO_DELETE request: 0 when gone, 2 when missing, 124 when
// its folder is missing, 32 when it holds a file in use (which stays, with
// the folders above it), another nonzero code for any other failure.
int32_t DeleteMachineTree(const char16_t* path);

}  // namespace platform::posix
