// Payload.h - laying a product's files down into INSTALLDIR, as an installer does between its phases.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "FileAnswer.h"
#include "FileCallRules.h"

// The folder that INSTALLDIR names, on the machine the hook sees.
struct InstallFolder {
    std::filesystem::path shown;  // as teskhost names it in its messages
    std::u16string windows;       // as the hook names it: a Windows path, '\' between its parts
    // POSIX: the folder below the machine folder (TESKHOOK_ROOT), '/' between
    // its parts. Every change is made beneath the machine folder, as the
    // emulation makes its own: no link leads out of it.
    std::string belowRoot;
};

// Whether the Windows path `installDir` (UTF-8) is a folder below a drive's
// root (X:\folder): the only INSTALLDIR teskhost lays a payload into. A
// relative folder depends on where teskhost runs, and a drive's root is no
// product's folder.
bool IsFolderBelowDriveRoot(const std::string& installDir);

// The folder that the Windows path `installDir` (UTF-8) names. POSIX builds
// map it into the emulated machine folder as the platform emulation does;
// Windows builds take it as it is.
bool InstallDirFolder(const std::string& installDir, InstallFolder* folder, std::string* error);

// What stands at a path below the install folder; kBadName for a name that
// Windows does not allow.
enum class EntryKind { kMissing, kFile, kFolder, kBlocked, kBadName };

// Whether the payload can be laid down into `folder` (or, `removing`, taken
// out of it), so that a run never stops half-way for a reason that could be
// seen before its first call: the folder lies on a drive that exists, below
// its root, with no file and no link or reparse point on the way to it or to
// anything the payload names, the payload folder is not the install folder
// and neither lies in the other's tree (by identity, as IsInFolder finds
// it: under any name, a bind mount, a mapped drive letter), nothing of the
// payload meets a folder where it has a file or a file where it has a
// folder, no two of its names are one name to Windows (they differ in
// letter case only, and one is a file), and each of its files would be
// copied as CopyFileW answers it, by its own rules (FileCallRules.h) over
// the payload's file and its target: no path of MAX_PATH or more where the
// system refuses one, no source that cannot be read, no target that is
// read-only, hidden, loaded as a library, held open or mapped into its
// memory by a running program, or the source itself by another name (a hard
// link); no copy writes over another of the payload's files by another
// name; and the plug-in's source that post-payload then reads is no path
// that the system refuses for its length. False with the reason.
bool CheckPayloadTarget(const std::filesystem::path& payload, const InstallFolder& folder, bool removing,
                        std::string* error);

// The files of the payload, '/' between the parts of each; false with the
// reason when it cannot be read.
bool ListPayloadFiles(const std::filesystem::path& payload, std::vector<std::string>* files, std::string* error);

// The Windows path of the payload file `relative` laid down in `folder`.
std::u16string InstalledPath(const InstallFolder& folder, const std::string& relative);

// The Windows attributes of a file of the payload, those that its copy
// carries (read-only, hidden, system); 0 when it has none.
uint32_t PayloadFileAttributes(const std::filesystem::path& file);

// The bytes of a file of the payload, whole, for comparing a copy that the
// run makes of it: 0, or Windows' code for why it cannot be read.
int32_t PayloadFileContents(const std::filesystem::path& file, std::string* bytes);

// Copies the tree under `payload` into `folder`, creating folders and
// writing over files as CopyFileW does (it refuses a file that is read-only,
// hidden, or held so that it cannot be written over, and a folder). Returns
// the number of files copied, or -1 with *error set where it stopped
// half-way; *copied is the number of files copied either way.
long LayDownPayload(const std::filesystem::path& payload, const InstallFolder& folder, long* copied,
                    std::string* error);

// Removes from `folder` the files that `payload` holds, then the folders that
// this leaves empty. A file that cannot be deleted stays, as DeleteFileW
// leaves it (loaded or held by a running program, read-only), and so does a
// folder where the payload has a file: each is said in *staying with why
// ("C:\...\x stays: ERROR_ACCESS_DENIED (5): ..."). The folders above a
// file whose name Windows keeps while a program holds it open stay too.
// Returns the number of files removed (never a folder), or -1 with *error
// set.
long RemovePayload(const std::filesystem::path& payload, const InstallFolder& folder, std::vector<std::string>* staying,
                   std::string* error);

// True, with DeleteFileW's answer in *refusal, when a folder stands at
// `relative`, where the payload has a file: the folder is let be.
bool IsFolderWhereFileIs(const InstallFolder& folder, const std::string& relative, platform::FileAnswer* refusal);

// What each platform does in the install folder; `relative` is a path below
// it with '/' between its parts, "" for the folder itself. None of them
// passes through a link or reparse point.

// What CopyFileW finds at a file of the payload, the source of its copy
// (FileCallRules.h), and what the running programs' holds on it answer a
// copy's read: natively the payload lies outside the emulated machine, and
// nothing holds it; on Windows as for any file of the machine.
platform::FileFacts PayloadSourceFacts(const std::filesystem::path& file);
platform::FileAnswer PayloadSourceHolds(const std::filesystem::path& file);

// False, with the reason, when the drive of the install folder is missing.
bool CheckInstallDrive(const InstallFolder& folder, std::string* error);
// What is at `relative`; kBlocked for a link or reparse point, or anything
// but a file or folder, there or on the way to it.
EntryKind InstallEntryKind(const InstallFolder& folder, const std::string& relative);
bool MakeInstallSubfolder(const InstallFolder& folder, const std::string& relative, std::string* error);
// CopyFileW(source, the file at `relative`, FALSE), with its answer.
platform::FileAnswer CopyIntoInstallFolder(const InstallFolder& folder, const std::filesystem::path& source,
                                           const std::string& relative);
// DeleteFileW of the file at `relative`, with its answer, which says whether
// the name stays while a program holds the file open.
platform::FileAnswer RemoveFileFromInstallFolder(const InstallFolder& folder, const std::string& relative);
// True when the folder at `relative` was there, empty, and is gone; a file
// there is never removed.
bool RemoveEmptyFolderFromInstallFolder(const InstallFolder& folder, const std::string& relative);
