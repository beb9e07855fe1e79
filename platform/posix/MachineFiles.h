// MachineFiles.h - the emulated machine's file calls: copy, delete, the tree delete and attributes, beneath the machine
// folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FileAnswer.h"
#include "FileCallRules.h"
#include "FileHolds.h"
#include "Prediction.h"

namespace platform::posix {

// Copies all of the open file `in` into the open file `out`: in the kernel
// where it can, else by reading. False on any failure.
bool CopyContents(int in, int out);

// Whether a call changes the machine, or only finds what it would answer.
enum class Effect { kMake, kOnlyPredict };

// CopyFileW with fail-if-exists false or true, answered by the rule
// (FileCallRules.h) over what the emulation finds. The copy carries the
// source's read-only, hidden and system attributes. As every plain file call
// here, it refuses a path of MAX_PATH or more (WindowsPaths.h:
// ERROR_PATH_NOT_FOUND), and a name whose deletion is pending
// (DeletePending.h: ERROR_ACCESS_DENIED), or a new file in such a folder.
FileAnswer CopyMachineFile(const char16_t* source, const char16_t* target, bool failIfExists);

// What every plain file call answers for the length of `path` alone: a
// path of MAX_PATH or more is refused (WindowsPaths.h: ERROR_PATH_NOT_FOUND),
// as Windows refuses it where long paths are not enabled.
FileAnswer MachinePathLengthAnswer(const char16_t* path);

// What the file calls find at `path` for `call` (FileCallRules.h): the
// source that a copy reads (kCopyFrom), the target it writes over
// (kWriteOver), the file that DeleteFileW removes (kDelete).
FileFacts MachineFileFacts(const char16_t* path, FileCall call);
// What a copy finds at a target taken as missing: whether its folder takes a new file.
FileFacts MachineNewFileFacts(const char16_t* path);

// DeleteFileW, answered by the rule (FileCallRules.h). A file that a program
// holds open sharing deleting is only marked: the answer has
// nameStaysWhileOpen, and the name stays, pending, until no hold keeps it
// (DeletePending.h).
FileAnswer DeleteMachineFile(const char16_t* path);

// The holds on the file at `path` answering `call`, with their holders; the
// file found as that call finds it (a copy's source through links that stay
// inside the machine, the others not through a link). None where nothing is.
FileAnswer MachineHoldsAnswer(const char16_t* path, FileCall call);

// What DeleteMachineTree would answer for `path`, found without removing
// anything: the same codes, for the same entry. A top folder that a program
// holds open sharing deleting answers 0 with nameStaysWhileOpen. Where it
// stops, `way` receives what it would delete and mark before.
FileAnswer PredictMachineTreeDelete(const char16_t* path, TreeDeleteWay* way = nullptr);

// Every entry below the folder, as Windows paths, sorted (a folder before
// what it holds); links are listed, never followed.
std::vector<std::u16string> MachineEntriesBelow(const std::u16string& folder);

// One entry of an FO_DELETE request, as the shell deletes it: each folder's
// entries in NTFS' order, a subfolder emptied and removed right after it is
// met, each folder once its entries are gone. 0 when gone, 2 when missing,
// 0x7C (DE_INVALIDFILES) when its folder is missing or the path is a "\\?\"
// path, which the shell does not take, 0x79 (DE_PATHTOODEEP) when a path in
// the tree is 260 units or more (with its NUL it no longer fits in MAX_PATH;
// nothing is deleted then). A file or folder held open by a program that
// shares deleting is only marked and its name stays (DeletePending.h), so
// the folder above it is not empty: 145 (ERROR_DIR_NOT_EMPTY). A file or
// folder held open without sharing deleting gives 32, a loaded library, a
// mapped file or a name already pending 5. Each of these ends the delete:
// what comes after it and the folders above it stay. Another nonzero code
// for any other failure. The top folder itself marked so answers 0: the
// shell has done its part. The answer's holders are those of the entry it
// stops at (for 145, those that keep the names in the folder).
FileAnswer DeleteMachineTree(const char16_t* path);

// Whether `path` names a file or folder of the machine whose deletion is
// pending (DeletePending.h): its name stays, and no call can open it.
bool MachineNameIsPending(const std::u16string& path);

// The identity of the folder at `path` (Prediction.h: FolderIdAsItStands),
// found beneath the machine folder through links that stay inside it.
FileId MachineFolderId(const char16_t* path);

// The whole file's bytes, read as CopyFileW reads its source: the same
// refusals (a folder, a holder that does not share reading, a name whose
// deletion is pending, a path of MAX_PATH or more), and none for a file
// larger than `limit` bytes (ERROR_FILE_TOO_LARGE). 0, or the error code.
int32_t ReadMachineFile(const char16_t* path, std::string* bytes, std::size_t limit);

// GetFileAttributesW: 0 and the attributes, or the error code.
int32_t MachineFileAttributes(const char16_t* path, uint32_t* attributes);

// SetFileAttributesW: read-only, hidden and system as `attributes` say
// (others are let be). 0, or the error code. With kOnlyPredict nothing is
// changed.
int32_t SetMachineFileAttributes(const char16_t* path, uint32_t attributes, Effect effect = Effect::kMake);

}  // namespace platform::posix
