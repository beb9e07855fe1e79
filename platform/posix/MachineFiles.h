// MachineFiles.h - the emulated machine's file calls: copy, delete, the tree delete and attributes, beneath the machine
// folder.
#pragma once

#include <cstdint>
#include <string>

#include "FileAnswer.h"

namespace platform::posix {

// Copies all of the open file `in` into the open file `out`: in the kernel
// where it can, else by reading. False on any failure.
bool CopyContents(int in, int out);

// Whether a call changes the machine, or only finds what it would answer.
enum class Effect { kMake, kOnlyPredict };

// CopyFileW with fail-if-exists false or true. The copy carries the source's
// read-only, hidden and system attributes. With kOnlyPredict every check is
// made and nothing is written.
FileAnswer CopyMachineFile(const char16_t* source, const char16_t* target, bool failIfExists,
                           Effect effect = Effect::kMake);

// The two halves of a predicted copy, for a source or a target that an
// earlier call is taken to have changed: whether the source can be read (and
// its attributes, which the copy would carry, in *attributes), and whether a
// copy can be written at the target (`assumeGone`: the target is taken as
// deleted, so only its folder counts).
FileAnswer PredictCopySource(const char16_t* source, uint32_t* attributes);
FileAnswer PredictCopyTarget(const char16_t* target, bool assumeGone);

// DeleteFileW. With kOnlyPredict every check is made and nothing is removed.
FileAnswer DeleteMachineFile(const char16_t* path, Effect effect = Effect::kMake);

// What DeleteMachineTree would answer for `path`, found without removing
// anything: the same codes, for the first held file met.
FileAnswer PredictMachineTreeDelete(const char16_t* path);

// One entry of an FO_DELETE request, as the shell deletes it: each folder's
// entries in NTFS' order, a subfolder's entries right after it. 0 when gone,
// 2 when missing, 0x7C (DE_INVALIDFILES) when its folder is missing or the
// path is a "\\?\" path, which the shell does not take, 0x79
// (DE_PATHTOODEEP) when a path in the tree is 260 units or more (with its
// NUL it no longer fits in MAX_PATH; nothing is deleted then), 32 when it holds a file held
// open without sharing deleting, 5 when it holds a loaded library or a
// mapped file (either stays, with what comes after it and the folders
// above it), another nonzero
// code for any other failure.
int32_t DeleteMachineTree(const char16_t* path);

// GetFileAttributesW: 0 and the attributes, or the error code.
int32_t MachineFileAttributes(const char16_t* path, uint32_t* attributes);

// SetFileAttributesW: read-only, hidden and system as `attributes` say
// (others are let be). 0, or the error code. With kOnlyPredict nothing is
// changed.
int32_t SetMachineFileAttributes(const char16_t* path, uint32_t attributes, Effect effect = Effect::kMake);

}  // namespace platform::posix
