// FileCallRecord.h - one file call of the hook, seen before and after it: its paths, Windows' answer, what changed.
//
// Three places make these records, all with the code here: teskhost's dry
// run for each call it predicts (host/dryrun), teskhost on Windows for each
// call that the loaded DLL makes through its imports (host/windows), and
// the emulated machine for each call made to it (posix/FileCallJournal.h).
// What a call changed is seen, not assumed: the machine is looked at before
// the call and after it, through a MachineView of the caller's (a dry run's
// view is the machine as the run would have left it so far).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FileHold.h"

namespace platform {

// The Win32 calls that the hook makes on files.
enum class FileFunction { kCopyFile, kDeleteFile, kFileOperation, kGetFileAttributes, kSetFileAttributes };

// One change a call made to the machine.
struct FileChange {
    enum class Kind {
        kCreated,        // a file that was not there is
        kReplaced,       // a file there was written over
        kDeleted,        // a file or folder (with everything in it) is gone
        kDeletePending,  // deleted, but its name stays until the program that holds it open closes it
        kAttributes,     // its attributes changed
    };
    Kind kind = Kind::kDeleted;
    std::u16string path;
    bool folder = false;
    uint32_t attributesBefore = 0;  // kAttributes
    uint32_t attributesAfter = 0;   // kAttributes
};

struct FileCallRecord {
    FileFunction function = FileFunction::kDeleteFile;
    // CopyFileW: source, target; SHFileOperationW: each path of its list;
    // the others: the one path.
    std::vector<std::u16string> paths;
    bool withAttributes = false;  // SetFileAttributesW: its argument
    uint32_t attributes = 0;
    uint32_t returned = 0;  // the call's result: a BOOL, the attributes, SHFileOperationW's code
    int32_t error = 0;      // 0 when the call succeeded, else GetLastError (SHFileOperationW: its result)
    std::vector<FileChange> changes;
    // The running programs whose holds decide the answer (FileAnswer.h):
    // what refuses the call, or keeps the name of what it deleted.
    std::vector<Holder> holders;
};

// What a caller sees of the machine, by its own means.
struct MachineView {
    // GetFileAttributesW: kInvalidFileAttributes (Platform.h) when nothing is there.
    uint32_t (*attributesOf)(const std::u16string& path) = nullptr;
    // Every file and folder inside `folder`, at any depth, each folder before
    // what it holds; null when the view cannot list.
    std::vector<std::u16string> (*entriesBelow)(const std::u16string& folder) = nullptr;
    // Whether a name that gives no attributes is still in its folder: a file
    // or folder deleted while a program holds it open sharing deleting,
    // which no call can open until that program closes it. Null: such a
    // name counts as gone.
    bool (*nameStays)(const std::u16string& path) = nullptr;
};

// The machine as a call found it: what the call may change.
struct SeenBefore {
    FileFunction function = FileFunction::kDeleteFile;
    struct Entry {
        std::u16string path;
        uint32_t attributes;
    };
    std::vector<Entry> entries;  // the call's target, or each listed folder and what it holds
};

// Looks at what the call about to be made may change.
SeenBefore SeeBefore(FileFunction function, const std::vector<std::u16string>& paths, const MachineView& view);

// What the call changed: the machine now against `before`. `succeeded`:
// the call's answer (a failed copy or delete is taken to change nothing; a
// failed folder delete is looked at, since the shell deletes entries before
// the one it stops at). A name that was there and stays, deleted while a
// program holds it open, is deletePending; what was in such a folder and is
// gone is listed entry by entry.
std::vector<FileChange> SeeChanges(const SeenBefore& before, bool succeeded, const MachineView& view);

}  // namespace platform
