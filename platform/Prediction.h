// Prediction.h - what a file call would answer on this machine as it stands, found without changing anything.
//
// A copy's and a delete's answers come from the rules that the calls
// themselves follow (FileCallRules.h), over the facts found here, the same
// on every platform (PredictedCalls.cpp). What finds the facts is one
// implementation per platform: posix/Prediction.cpp asks the emulated
// machine (posix/MachineFiles.h), windows/Prediction.cpp makes Win32 calls
// that change nothing (reading attributes and free space; opening a file
// with one access and every sharing, then closing it) and reads from what
// those opens refuse which holds running programs have on the file
// (FileHolds.h). teskhost's dry run (host/dryrun) answers the hook's file
// calls from these, and teskhost checks its payload with them before it
// changes anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FileAnswer.h"
#include "FileCallRules.h"
#include "FileHolds.h"

namespace platform {

// What `call` would find at `path` as it stands (FileCallRules.h): the
// source that a copy reads (kCopyFrom), the target it writes over
// (kWriteOver), the file that DeleteFileW removes (kDelete). The holds on
// it are asked apart (PredictHoldsAnswer), where a rule leaves the answer
// to them.
FileFacts FactsAsTheyStand(const std::u16string& path, FileCall call);

// What this system's file calls answer for the length of `path` alone
// (WindowsPaths.h): ERROR_PATH_NOT_FOUND, with why, where they refuse a path
// of MAX_PATH or more; success otherwise. Natively the emulation's rule,
// Windows' where long paths are not enabled; on Windows asked of the system
// itself, so that it says what this program's calls will answer (Wine takes
// every such path). FactsAsTheyStand begins with it; what a run would make
// at `path` is asked it too.
FileAnswer PathLengthAnswer(const std::u16string& path);

// What this system's file calls answer for the one name `name` (a file's or
// a folder's, no separator) for its length alone: ERROR_INVALID_NAME, with
// why, where the file system takes no name that long (natively NAME_MAX
// bytes of UTF-8, as the emulation keeps names on disk; on Windows 255 UTF-16
// units); success otherwise. A name whose folder is missing is refused as
// the folder is made, so it is asked before anything is made.
FileAnswer NameLengthAnswer(const std::u16string& name);

// What a copy would find at a target taken to be missing (deleted earlier
// in a run): only whether its folder takes a new file.
FileFacts NewFileFactsAsTheyStand(const std::u16string& path);

// CopyFileW(source, target, FALSE). `source` null means a file taken to be
// there (laid down earlier in a run), so only the target is checked;
// `targetGone` means a target taken to be deleted earlier in a run, so only
// its folder counts. *sourceAttributes receives the attributes of a source
// that is there now: those that the copy carries.
FileAnswer PredictCopy(const std::u16string* source, const std::u16string& target, bool targetGone,
                       uint32_t* sourceAttributes);

// DeleteFileW(path).
FileAnswer PredictDelete(const std::u16string& path);

// What a tree delete does before the entry it stops at: the files and
// folders it deletes, and those it only marks (a program holds them open
// sharing deleting: their names stay), each as a Windows path.
struct TreeDeleteWay {
    std::vector<std::u16string> deleted;
    std::vector<std::u16string> marked;
};

// SHFileOperationW's FO_DELETE of the one folder `path`: the answer for the
// first entry that the shell would stop at. Where it stops, `way` receives
// what the shell does before it.
FileAnswer PredictTreeDelete(const std::u16string& path, TreeDeleteWay* way);

// Every file and folder below `folder`, at any depth, each folder before
// what it holds; a link is listed, never entered.
std::vector<std::u16string> EntriesAsTheyStand(const std::u16string& folder);

// The identity of the folder that `path` reaches as the file calls reach it,
// through links on the way and at its end (another name of a folder, a
// folder that is a link to another): unknown where no folder is there. Two
// paths whose folders have one identity name one file by one name in it.
FileId FolderIdAsItStands(const std::u16string& path);

// What the system itself tells of the name at `path`: that its deletion is
// pending (deleted while a program holds it open sharing deleting, it stays
// until that program closes it), that it is not, or nothing. Natively the
// emulation's list of such names (posix/DeletePending.h); on Windows a name
// that its folder lists and that every open refuses (STATUS_DELETE_PENDING).
// Wine 8.0 opens such a name as if nothing were pending, and its standard
// information says no deletion is pending (kOpensDeletePendingName): there a
// name that opens tells nothing.
enum class PendingFact { kPending, kNotPending, kNotTold };
PendingFact DeletePendingAsItStands(const std::u16string& path);

// GetFileAttributesW: the attributes, or kInvalidFileAttributes and *error.
uint32_t AttributesAsTheyStand(const std::u16string& path, int32_t* error);

// SetFileAttributesW: 0, or the error code.
int32_t PredictSetAttributes(const std::u16string& path);

// The most that ContentsAsTheyStand reads: a plug-in library is far smaller.
constexpr std::size_t kContentsLimit = std::size_t{64} << 20;

// The whole file's bytes as they stand, read as CopyFileW reads its source,
// with the same refusals (a folder, a program that holds it open without
// sharing reading, a name whose deletion is pending, a path of MAX_PATH or
// more): 0, or the error code; ERROR_FILE_TOO_LARGE past kContentsLimit.
// For telling what a run has left, e.g. whether a copy equals its source.
int32_t ContentsAsTheyStand(const std::u16string& path, std::string* bytes);
// What the running programs' holds on the file at `path`, as it stands, make
// of `call` (FileHolds.h), with their holders; nothing else is checked. For
// a file that a run has written over in place since (its holders hold it
// still): its attributes and contents are the run's, its holds are not.
// Allowed where no file stands at `path`.
FileAnswer PredictHoldsAnswer(const std::u16string& path, FileCall call);

// A running program whose memory could not be looked into (Windows: for
// views of a file mapped as data, and for the libraries it has loaded).
struct ProgramNotLookedInto {
    uint32_t processId = 0;  // 0 where no single program is meant ("every running program")
    std::string image;       // its program file's name, UTF-8
    std::string why;         // "access denied", "did not answer for 2.0 s", ...
};

// The programs that the predictions so far could not look into; none before
// the first prediction that looks, and always none over the emulation, whose
// holds are listed (in-use.txt, TESKHOOK_IN_USE).
std::vector<ProgramNotLookedInto> ProgramsNotLookedInto();

// The longest time that looking into the running programs may take, in
// milliseconds, set before the first prediction that looks (Windows; the
// emulation has none to look into). Within it a program is looked into as
// long as it answers (windows/MappedViews.h).
constexpr uint32_t kDefaultLookingTimeMs = 30000;
void SetLookingTime(uint32_t milliseconds);

}  // namespace platform
