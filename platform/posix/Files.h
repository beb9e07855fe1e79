// Files.h - file copy and deletion inside the machine folder.
#pragma once

#include <cstdint>

namespace platform::posix {

// Copies all of the open file `in` into the open file `out`: in the kernel
// where it can, else by reading. False on any failure.
bool CopyContents(int in, int out);

// Whether a call changes the machine, or only finds what it would answer.
enum class Effect { kMake, kOnlyPredict };

// CopyFileW with fail-if-exists false or true: 0 when copied, else the
// error code that Windows gives for the case (Platform.h). With
// kOnlyPredict every check is made and nothing is written.
int32_t CopyMachineFile(const char16_t* source, const char16_t* target, bool failIfExists,
                        Effect effect = Effect::kMake);

// The two halves of a predicted copy, for a source or a target that an
// earlier call is taken to have changed: whether the source can be read, and
// whether a copy can be written at the target (`assumeGone`: the target is
// taken as deleted, so only its folder counts).
int32_t PredictCopySource(const char16_t* source);
int32_t PredictCopyTarget(const char16_t* target, bool assumeGone);

// DeleteFileW: 0 when removed, else Windows' error code for the case. With
// kOnlyPredict every check is made and nothing is removed.
int32_t DeleteMachineFile(const char16_t* path, Effect effect = Effect::kMake);

// What DeleteMachineTree would answer for `path`, found without removing
// anything: the same codes, and 32 for a file in use anywhere in the tree.
int32_t PredictMachineTreeDelete(const char16_t* path);

// One entry of an FO_DELETE request: 0 when gone, 2 when missing, 124 when
// its folder is missing, 32 when it holds a file in use (which stays, with
// the folders above it), another nonzero code for any other failure.
int32_t DeleteMachineTree(const char16_t* path);

}  // namespace platform::posix
