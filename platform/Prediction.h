// Prediction.h - what a file call would answer on this machine as it stands, found without changing anything.
//
// One implementation per platform: posix/Prediction.cpp asks the emulated
// machine's own checks (posix/MachineFiles.h), windows/Prediction.cpp makes
// Win32 calls that change nothing (reading attributes and free space;
// opening a file with one access and every sharing, then closing it) and
// reads from what those opens refuse which holds running programs have on
// the file (FileHolds.h). teskhost's dry run (host/dryrun) answers the hook's
// file calls from these, and teskhost checks its payload with them before
// it changes anything.
#pragma once

#include <cstdint>
#include <string>

#include "FileAnswer.h"

namespace platform {

// CopyFileW(source, target, FALSE). `source` null means a file taken to be
// there (laid down earlier in a run), so only the target is checked;
// `targetGone` means a target taken to be deleted earlier in a run, so only
// its folder counts. *sourceAttributes receives the attributes of a source
// that is there now: those that the copy carries.
FileAnswer PredictCopy(const std::u16string* source, const std::u16string& target, bool targetGone,
                       uint32_t* sourceAttributes);

// DeleteFileW(path).
FileAnswer PredictDelete(const std::u16string& path);

// SHFileOperationW's FO_DELETE of the one folder `path`: the answer for the
// first entry that the shell would stop at.
FileAnswer PredictTreeDelete(const std::u16string& path);

// GetFileAttributesW: the attributes, or kInvalidFileAttributes and *error.
uint32_t AttributesAsTheyStand(const std::u16string& path, int32_t* error);

// SetFileAttributesW: 0, or the error code.
int32_t PredictSetAttributes(const std::u16string& path);

}  // namespace platform
