// FileHolds.h - a running program's hold on a file, and what Windows answers to the calls made on such a file.
//
// Windows knows these holds, and they answer differently:
//   - a library that a running program has loaded (an image section, as
//     LoadLibrary maps it: a running Firefox holds its plug-in so). Nothing
//     is open, so it can be read, copied from and renamed; but deleting it
//     gives ERROR_ACCESS_DENIED and writing over it ERROR_SHARING_VIOLATION.
//   - a file that a running program holds open, with the access it asked for
//     and the sharing it grants others (an editor, a virus scanner). A call
//     that needs what the holder does not share, or that would deny the
//     holder its own access, gives ERROR_SHARING_VIOLATION.
//   - a file mapped into a running program's memory as data
//     (CreateFileMapping and MapViewOfFile, the file's handle closed after;
//     LoadLibraryEx with LOAD_LIBRARY_AS_DATAFILE does the same): virus
//     scanners, indexers and resource readers hold files so. Nothing is open,
//     so it can be read, copied from and renamed; but writing over it gives
//     ERROR_USER_MAPPED_FILE (a file with a user-mapped section cannot be
//     truncated), and deleting it ERROR_ACCESS_DENIED (Windows does not
//     delete a file while a view of it is mapped; Wine 8.0 deletes it, and
//     its name stays until the view is unmapped: kDeletesMappedFile in
//     wine-deviations.json).
//   - a folder that a running program holds open for listing
//     (FILE_LIST_DIRECTORY, FILE_FLAG_BACKUP_SEMANTICS), with the sharing it
//     grants others: a directory watcher (ReadDirectoryChangesW) holds one
//     so, sharing reading, writing and deleting. Its entries come and go as
//     ever; removing the folder itself needs its holder to share deleting.
// A file or folder that is deleted while its holders share deleting is only
// marked: its name stays until the last of them closes it, so the folder
// above it is not empty, and every open of the name fails meanwhile
// (ERROR_ACCESS_DENIED, from STATUS_DELETE_PENDING).
// The answers are Windows' share-access check with the access and sharing
// that each Win32 call asks for, as measured under Wine 8.0 and documented
// for mapped images and user-mapped sections. One model, used by the
// emulated machine, by teskhost's payload and by its dry run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FileAnswer.h"
#include "FileHold.h"

namespace platform {

// The sharing of a folder held open as a directory watcher holds it.
constexpr uint32_t kWatcherSharing = kShareAll;

// What every hold on one file adds up to, as Windows checks a new open
// against them: the sharing that all the opens grant, the access that any
// of them has, whether the file is loaded as a library, and whether it is
// mapped as data.
struct FileHolds {
    bool loadedAsLibrary = false;
    bool open = false;
    bool folder = false;  // the holds are on a folder
    uint32_t sharedByAll = kShareAll;
    uint32_t accessOfAny = 0;
    bool mapped = false;

    void Add(const FileHold& hold);
    bool empty() const { return !loadedAsLibrary && !open && !mapped; }
};

// The calls that are made on a file that may be held, with the access and
// sharing that each asks of Windows.
enum class FileCall {
    kCopyFrom,   // CopyFileW's source: reading, sharing reading and writing
    kWriteOver,  // CopyFileW onto an existing file: writing, sharing reading and writing
    kDelete,     // DeleteFileW, and each file of a folder delete: deleting, sharing all
    kRename,     // MoveFileW: deleting, sharing all
};

// What the holds make of a call: allowed (error 0), or refused with
// Windows' error code (5, 32 or 1224) and which hold refuses, in words. A
// delete allowed while a program holds the file open has nameStaysWhileOpen.
FileAnswer AnswerOf(const FileHolds& holds, FileCall call);

// The same answer for the holds of `holders`, with the holders that decide
// it in its `holders`: those whose hold alone gives that refusal (all of
// them, should none give it alone), or for a delete that only marks the
// file, those that keep its name.
FileAnswer AnswerOf(const std::vector<Holder>& holders, FileCall call);

// The holders whose program is known, as a sentence's end names them:
// " (held by firefox.exe, process 1234; scan.exe, process 88)"; "" when
// none is known.
std::string HeldByText(const std::vector<Holder>& holders);

// The answer's `why`, and the holders that it names (HeldByText).
std::string WhyWithHolders(const FileAnswer& answer);

// Why a folder cannot be removed while a file or folder in it is only marked
// for deletion (ERROR_DIR_NOT_EMPTY), in words.
extern const char kMarkedNameInFolder[];

// A hold in words, e.g. "held open by another program for reading, sharing
// reading only", "loaded as a library by a running program", "mapped into
// the memory of a running program", "a folder held open by another program
// (as a directory watcher holds one), sharing read+write+delete".
std::string DescribeHold(const FileHold& hold);

// The kind of a hold as one word, as the emulated machine's hold lines and
// teskhost's report name it: "open", "loaded", "mapped", "folder".
const char* HoldKindText(FileHold::Kind kind);

// Access as text: read, write or read,write ("" for none: not known).
std::string AccessText(uint32_t access);

// Sharing as text: "none", or a comma list of read, write and delete.
std::string SharingText(uint32_t sharing);
// Reads that text back; false for anything else.
bool ParseSharing(const std::string& text, uint32_t* sharing);

// The line that lists a held file, as the emulated machine keeps its holds
// (in-use.txt, TESKHOOK_IN_USE):
//   C:\path                         held open for reading, sharing reading only
//   loaded|C:\path                  loaded as a library
//   mapped|C:\path                  mapped into a program's memory as data
//   open ACCESS SHARING|C:\path     held open: ACCESS read, write or read,write;
//                                   SHARING as SharingText
//   folder SHARING|C:\path          a folder held open for listing, SHARING as
//                                   SharingText
// '|' is a character that no Windows path holds.
std::string HoldLine(const FileHold& hold, const std::string& path);
// False for a line that is none of these.
bool ParseHoldLine(const std::string& line, FileHold* hold, std::string* path);

}  // namespace platform
