// FileCallRules.h - what CopyFileW and DeleteFileW answer, worked out from plain facts about their files.
//
// Three askers need these answers: the emulated machine's own calls
// (posix/MachineFiles.cpp), the predictions of what a call would answer on
// this machine (Prediction.h), and teskhost's dry run, which knows what its
// run would have changed (host/dryrun/FileCalls.cpp). Each finds the facts
// in its own way and asks the rules here for the answer, so that the checks,
// and their order, are written once. What a running program's holds make
// of a call is FileHolds.h's AnswerOf; a rule asks for it only where the
// facts leave the answer to the holds.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "FileAnswer.h"

namespace platform {

// A file's identity: one file, whatever name or letter case reaches it
// (Windows: the volume's serial number and the file index; the emulation:
// the device and the inode).
struct FileId {
    bool known = false;
    uint64_t volume = 0;
    uint64_t index = 0;
};

// What a call finds at one of its paths.
struct FileFacts {
    // The path, or what stands there, refused before anything else is
    // looked at, with why: a path of MAX_PATH or more or a folder on it that
    // is missing (ERROR_PATH_NOT_FOUND), or what cannot be looked at (its
    // security). Error 0 where it was looked at.
    FileAnswer refused;
    bool exists = false;  // a file or folder is there
    bool folder = false;
    // Neither a file nor a folder (the emulation: a FIFO): a copy takes no
    // such source, as if it were missing.
    bool special = false;
    // Its deletion is pending: deleted while a program holds it open sharing
    // deleting, its name stays until that program closes it, and nothing can
    // open it meanwhile.
    bool pending = false;
    // The holders that keep a pending name (the file's, or where nothing is
    // there, its folder's): a call refused on it names them.
    std::vector<Holder> keeping;
    uint32_t attributes = 0;  // FILE_ATTRIBUTE_* of what is there
    // Of the machine as teskhost's dry run takes it: changed by the run
    // itself (a file it would have made by a copy, whose attributes are its
    // source's; a name it would have deleted while a program holds it).
    bool ofThisRun = false;
    FileId id;
    uint64_t size = 0;  // of a file, in bytes: the room a copy of it takes
    // Where nothing is there: whether a new file can be made in its folder.
    bool folderPending = false;  // the folder's deletion is pending
    int32_t folderError = 0;     // Windows' code for why no file can be made there (not a folder, its security)
    uint64_t room = UINT64_MAX;  // the bytes free on the folder's drive, where known
    // Windows' code for why the call's own open of the file is refused,
    // apart from sharing and attributes (its security); 0 where it is not.
    int32_t openError = 0;
};

// The answer of the running programs' holds on one file to the call asked
// (FileHolds.h's AnswerOf, with the holders); asked at most once, and only
// where the facts leave the answer to the holds.
using HoldsAnswer = std::function<FileAnswer()>;

// CopyFileW(source, target, failIfExists), as Windows checks it: the source
// first, as CopyFileW opens it first (missing 2, a folder 5, not a file 2,
// pending 5, then its holds for reading); then the target. A missing target
// is made: refused in a folder whose deletion is pending (5) or where no
// file can be made (its code), or without room for the source (112). An
// existing one: pending 5, failIfExists 80, a folder 5, read-only 5, hidden
// 5 (CopyFileW is documented to refuse both), its own open refused (its
// code), the source itself 32, then its holds for writing over.
FileAnswer CopyAnswer(const FileFacts& source, const FileFacts& target, bool failIfExists,
                      const HoldsAnswer& sourceHolds, const HoldsAnswer& targetHolds);

// The source's half of CopyAnswer alone: what an open of the file for
// reading its bytes, as CopyFileW opens its source, answers.
FileAnswer CopySourceAnswer(const FileFacts& source, const HoldsAnswer& holds);

// DeleteFileW(path): missing 2, a folder 5, pending 5; then a holder that
// does not share deleting refuses the open for deleting (32) before the
// file's read-only attribute (5) and a loaded library or a mapped view (5)
// refuse the deletion itself; then the open's own refusal (its code). A
// file held open by a program that shares deleting is only marked: the
// answer has nameStaysWhileOpen.
FileAnswer DeleteAnswer(const FileFacts& file, const HoldsAnswer& holds);

// What any call that opens a name whose deletion is pending answers:
// ERROR_ACCESS_DENIED, with why (`ofThisRun`: a name that teskhost's dry run
// takes its run to have deleted), naming the holders that keep the name.
FileAnswer PendingAnswer(bool ofThisRun, const std::vector<Holder>& keeping);

// Why a call refuses a path of MAX_PATH or more, in words (WindowsPaths.h).
extern const char kPathTooLong[];

}  // namespace platform
