// MachineFiles.cpp - copy, delete and tree delete, each confined to the machine folder.
//
// Every path is resolved to its parent folder beneath the machine folder
// (openat2, RESOLVE_BENEATH); the last component is then handled with the
// *at calls without following a symbolic link.
#include "MachineFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "FileAttributes.h"
#include "FileCallRules.h"
#include "FilesInUse.h"
#include "MachineRoot.h"
#include "WindowsNames.h"
#include "WindowsPaths.h"
#include "Unicode.h"
#include "Platform.h"

namespace platform::posix {

namespace {

// Beside the codes of Platform.h, those that only a tree delete gives: the
// shell's own (SHFileOperation's documented return values) and one of ours.
// DE_INVALIDFILES (0x7C): "the path in the source or destination or both was
// invalid": Wine's answer for an entry whose folder is missing, and the
// shell's for a "\\?\" or a device path ("\\.\"), which it does not take.
constexpr int32_t kShellInvalidFiles = 0x7C;
// DE_PATHTOODEEP (0x79): "the source or destination path exceeded or would
// exceed MAX_PATH". The shell is bound to MAX_PATH: a tree holding a path of
// 260 units or more (which with its NUL no longer fits in MAX_PATH) is
// refused whole, before anything is deleted. (Wine's shell overruns its
// stack there instead.)
constexpr int32_t kShellPathTooDeep = 0x79;
// ERROR_DIR_NOT_EMPTY: RemoveDirectoryW's answer for a folder that still
// holds a name, which the shell gives back (measured under Wine 8.0).
constexpr int32_t kErrorDirNotEmpty = 145;
constexpr int32_t kFailed = 1117;  // ERROR_IO_DEVICE: any other failure

bool IsReadOnly(const struct stat& status) { return (status.st_mode & S_IWUSR) == 0; }

// What Windows answers for a path whose folder cannot be reached.
int32_t FolderError(int error) {
    if (error == EINVAL) return kErrorInvalidName;
    return error == ENOENT || error == ENOTDIR ? kErrorPathNotFound : kErrorAccessDenied;
}

// A new file beside the target, removed again unless it is renamed into place.
class TemporaryFile {
public:
    TemporaryFile(int folder, const std::string& leaf) : folder_(folder) {
        std::random_device random;
        for (int attempt = 0; attempt < 16 && !fd_; ++attempt) {
            char suffix[16];
            (void)std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));  // always fits
            name_ = "." + leaf + ".copy-" + suffix;
            fd_.reset(openat(folder_, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (!fd_ && errno != EEXIST) break;
        }
    }
    ~TemporaryFile() {
        if (!name_.empty() && !committed_) unlinkat(folder_, name_.c_str(), 0);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int fd() const { return fd_.get(); }
    explicit operator bool() const { return static_cast<bool>(fd_); }

    bool CommitAs(const std::string& leaf) {
        if (close(fd_.release()) != 0) return false;
        committed_ = renameat(folder_, name_.c_str(), folder_, leaf.c_str()) == 0;
        return committed_;
    }

private:
    int folder_;
    std::string name_;
    UniqueFd fd_;
    bool committed_ = false;
};

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

struct FolderEntry {
    std::string name;
    bool isFolder;
    std::u16string wide;  // the name as Windows sees it, for its order
};

// The entries of the open folder `folder`, in NTFS' order (WindowsNames.h), as
// Windows lists a folder and its shell deletes it: so a tree delete meets
// the same held file first as on Windows. False when it cannot be listed.
bool ListInNtfsOrder(int folder, std::vector<FolderEntry>* entries) {
    entries->clear();
    const int listing = fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (listing < 0) return false;
    std::unique_ptr<DIR, DirCloser> dir(fdopendir(listing));
    if (!dir) {
        close(listing);
        return false;
    }
    for (dirent* entry = readdir(dir.get()); entry != nullptr; entry = readdir(dir.get())) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat status;
            if (fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
            isFolder = S_ISDIR(status.st_mode);
        }
        std::u16string wide = DecodeUtf8(name.data(), name.size());
        entries->push_back({std::move(name), isFolder, std::move(wide)});
    }
    // NTFS' order (WindowsNames.h); names that decode alike (not valid UTF-8) by their bytes.
    std::sort(entries->begin(), entries->end(), [](const FolderEntry& a, const FolderEntry& b) {
        if (platform::ListsBefore(a.wide, b.wide)) return true;
        return !platform::ListsBefore(b.wide, a.wide) && a.name < b.name;
    });
    return true;
}

// The length in UTF-16 units of a name in the machine folder.
std::size_t WindowsLength(const std::string& name) { return DecodeUtf8(name.data(), name.size()).size(); }

// Visits every entry of the tree below the folder `top` (beneath `base`) as
// the shell walks it to delete it: each folder's entries in NTFS' order, a
// subfolder's entries right after the subfolder, with the length of each
// entry's Windows path (`topLength` being the top's). `visit(folder, entry,
// length)` returns false to stop the walk, which then answers false;
// *unreadable is set when a folder could not be listed. No subfolder is
// entered whose path already reaches MAX_PATH.
template <typename Visit>
bool WalkTree(int base, const std::string& top, std::size_t topLength, Visit visit, bool* unreadable) {
    struct Level {
        UniqueFd folder;
        std::string relative;  // beneath `base`
        std::size_t length;
        std::vector<FolderEntry> entries;
        std::size_t next = 0;
    };
    std::vector<Level> way;
    const auto enter = [&](const std::string& relative, std::size_t length) {
        Level level{OpenBeneath(base, relative, O_RDONLY | O_DIRECTORY | O_NOFOLLOW), relative, length, {}};
        if (!level.folder || !ListInNtfsOrder(level.folder.get(), &level.entries)) return false;
        way.push_back(std::move(level));
        return true;
    };
    *unreadable = !enter(top, topLength);
    while (!*unreadable && !way.empty()) {
        Level& level = way.back();
        if (level.next == level.entries.size()) {
            way.pop_back();
            continue;
        }
        // Only the folder being walked is open: coming back up, its parent is opened again.
        if (!level.folder) {
            level.folder = OpenBeneath(base, level.relative, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
            if (!level.folder) {
                *unreadable = true;
                break;
            }
        }
        const FolderEntry& entry = level.entries[level.next++];
        const std::size_t length = level.length + 1 + entry.wide.size();
        if (!visit(level.folder.get(), entry, length)) return false;
        if (entry.isFolder && length < kMaxPath) {
            const std::string below = level.relative + "/" + entry.name;
            level.folder.reset();
            *unreadable = !enter(below, length);
        }
    }
    return !*unreadable;
}

// The shell's answer for a tree, found before anything is deleted: 0, or
// DE_PATHTOODEEP when a path in it would reach MAX_PATH, or kFailed.
int32_t CheckTreeDepth(int parent, const std::string& leaf, std::size_t length, bool isFolder) {
    if (length >= kMaxPath) return kShellPathTooDeep;
    if (!isFolder) return kErrorSuccess;
    bool tooDeep = false;
    bool unreadable = false;
    WalkTree(
        parent, leaf, length,
        [&](int, const FolderEntry&, std::size_t entryLength) { return !(tooDeep = entryLength >= kMaxPath); },
        &unreadable);
    if (tooDeep) return kShellPathTooDeep;
    return unreadable ? kFailed : kErrorSuccess;
}

// Opens the folder `name` in `parent` for listing. A folder that cannot even
// be listed is made readable once, as Windows removes such folders too.
UniqueFd OpenFolderToEmpty(int parent, const std::string& name) {
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd folder(openat(parent, name.c_str(), kFlags));
    if (!folder && errno == EACCES && fchmodat(parent, name.c_str(), 0700, 0) == 0) {
        folder.reset(openat(parent, name.c_str(), kFlags));
    }
    return folder;
}

// Removes the entry `name` of `folder`. A read-only folder keeps its
// entries; it is made writable once (*madeWritable) and the removal retried.
bool RemoveEntry(int folder, const std::string& name, bool isFolder, bool* madeWritable) {
    const int flags = isFolder ? AT_REMOVEDIR : 0;
    if (unlinkat(folder, name.c_str(), flags) == 0) return true;
    if (errno != EACCES || *madeWritable || fchmod(folder, 0700) != 0) return false;
    *madeWritable = true;
    return unlinkat(folder, name.c_str(), flags) == 0;
}

}  // namespace

bool CopyContents(int in, int out) {
    for (;;) {
        const ssize_t copied = copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (copied == 0) return true;
        if (copied > 0) continue;
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
        break;  // not between these files: copy by hand from where it stopped
    }
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = read(in, buffer, sizeof buffer);
        if (got == 0) return true;
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        for (ssize_t written = 0; written < got;) {
            const ssize_t put = write(out, buffer + written, static_cast<std::size_t>(got - written));
            if (put < 0 && errno != EINTR) return false;
            if (put > 0) written += put;
        }
    }
}

namespace {

// The holds on the file of `status` answering `call`, asked where a rule leaves the answer to them.
HoldsAnswer HoldsOn(const FilesInUse& inUse, const struct stat& status, FileCall call) {
    return [&inUse, &status, call] { return AnswerOf(inUse.HoldersOn(status), call); };
}

// What a file or folder of `status` (at `path`) is, as a rule takes it.
void Found(int path, const struct stat& status, const FilesInUse& inUse, FileFacts* facts) {
    facts->exists = true;
    facts->folder = S_ISDIR(status.st_mode);
    facts->special = !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
    facts->pending = inUse.IsDeletePending(status);
    if (facts->pending) facts->keeping = inUse.HoldersOn(status);
    // Only a file's mode and extended attributes are Windows' attributes:
    // a link's are its own.
    if (S_ISREG(status.st_mode)) {
        facts->attributes = (IsReadOnly(status) ? kAttributeReadOnly : 0) | ExtendedAttributeBits(path);
    }
    facts->id = {true, static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
    facts->size = static_cast<uint64_t>(status.st_size);
}

// Where nothing is at `path`: whether its folder takes a new file, or its
// deletion is pending, and then who keeps it.
void FindFolderOfNewFile(const FilesInUse& inUse, const ResolvedPath& path, FileFacts* facts) {
    struct stat folder;
    facts->folderPending = fstat(path.parent.get(), &folder) == 0 && inUse.IsDeletePending(folder);
    if (facts->folderPending) facts->keeping = inUse.HoldersOn(folder);
}

// Opens the source of a copy for reading, and finds what it is. The source
// may be reached through links that stay inside the machine. Not blocking:
// a FIFO at the source would hold the copy forever.
FileFacts OpenCopySource(const FilesInUse& inUse, const ResolvedPath& from, UniqueFd* in, struct stat* status) {
    FileFacts facts;
    *in = OpenBeneath(from.root.get(), from.path.Relative(), O_RDONLY | O_NONBLOCK);
    if (!*in) {
        if (errno != ENOENT) facts.refused = Refusal(kErrorAccessDenied);
        return facts;
    }
    if (fstat(in->get(), status) != 0) {
        facts.refused = Refusal(kErrorAccessDenied);
        return facts;
    }
    Found(in->get(), *status, inUse, &facts);
    return facts;
}

// What the target of a copy is: a file or folder there (its status in
// *status), or where none is, whether its folder takes a new file.
FileFacts CopyTargetFacts(const FilesInUse& inUse, const ResolvedPath& to, struct stat* status) {
    FileFacts facts;
    if (fstatat(to.parent.get(), to.leaf.c_str(), status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) {
            facts.refused = Refusal(kErrorAccessDenied);
            return facts;
        }
        FindFolderOfNewFile(inUse, to, &facts);
        return facts;
    }
    const UniqueFd target(openat(to.parent.get(), to.leaf.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    Found(target.get(), *status, inUse, &facts);
    return facts;
}

// What the file that a delete removes is (its status in *status).
FileFacts DeleteFacts(const FilesInUse& inUse, const ResolvedPath& resolved, struct stat* status) {
    FileFacts facts;
    if (fstatat(resolved.parent.get(), resolved.leaf.c_str(), status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) facts.refused = Refusal(kErrorAccessDenied);
        return facts;
    }
    const UniqueFd file(openat(resolved.parent.get(), resolved.leaf.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    Found(file.get(), *status, inUse, &facts);
    return facts;
}

// Hidden and system, from the source to its copy.
bool CarryExtendedAttributeBits(int from, int to) {
    const uint32_t bits = ExtendedAttributeBits(from);
    return bits == 0 || SetExtendedAttributeBits(to, bits);
}

// Resolves a path that a plain file call takes, as Win32 takes it: not one
// of MAX_PATH or more (WindowsPaths.h), and one whose folder is there.
FileAnswer ResolveForFileCall(const char16_t* path, ResolvedPath* resolved) {
    if (path != nullptr) {
        if (FileAnswer tooLong = MachinePathLengthAnswer(path); tooLong.error != kErrorSuccess) return tooLong;
    }
    if (!ResolveParent(path, resolved)) return Refusal(FolderError(errno));
    return FileAnswer();
}

}  // namespace

FileAnswer CopyMachineFile(const char16_t* source, const char16_t* target, bool failIfExists) {
    // The source first, as CopyFileW opens it before it looks at the target.
    ResolvedPath from;
    FileFacts sourceFacts;
    sourceFacts.refused = ResolveForFileCall(source, &from);
    if (sourceFacts.refused.error != kErrorSuccess) return sourceFacts.refused;
    const FilesInUse inUse = FilesInUse::OfMachine();
    UniqueFd in;
    struct stat sourceStatus = {};
    sourceFacts = OpenCopySource(inUse, from, &in, &sourceStatus);
    ResolvedPath to;
    struct stat targetStatus = {};
    FileFacts targetFacts;
    targetFacts.refused = ResolveForFileCall(target, &to);
    if (targetFacts.refused.error == kErrorSuccess) targetFacts = CopyTargetFacts(inUse, to, &targetStatus);
    FileAnswer answer =
        CopyAnswer(sourceFacts, targetFacts, failIfExists, HoldsOn(inUse, sourceStatus, FileCall::kCopyFrom),
                   HoldsOn(inUse, targetStatus, FileCall::kWriteOver));
    if (answer.error != kErrorSuccess) return answer;

    // The copy carries the source's attributes: its mode, so read-only too,
    // and hidden and system.
    TemporaryFile copy(to.parent.get(), to.leaf);
    if (!copy || !CopyContents(in.get(), copy.fd()) || !CarryExtendedAttributeBits(in.get(), copy.fd()) ||
        fchmod(copy.fd(), sourceStatus.st_mode & 0777) != 0) {
        return Refusal(errno == ENOSPC ? kErrorDiskFull : kErrorAccessDenied);
    }
    return Refusal(copy.CommitAs(to.leaf) ? kErrorSuccess : kErrorAccessDenied);
}

FileAnswer MachinePathLengthAnswer(const char16_t* path) {
    return platform::ExceedsMaxPath(path) ? Refusal(kErrorPathNotFound, kPathTooLong) : FileAnswer();
}

FileFacts MachineFileFacts(const char16_t* path, FileCall call) {
    FileFacts facts;
    ResolvedPath resolved;
    facts.refused = ResolveForFileCall(path, &resolved);
    if (facts.refused.error != kErrorSuccess) return facts;
    const FilesInUse inUse = FilesInUse::OfMachine();
    struct stat status;
    if (call == FileCall::kCopyFrom) {
        UniqueFd in;
        return OpenCopySource(inUse, resolved, &in, &status);
    }
    return call == FileCall::kDelete ? DeleteFacts(inUse, resolved, &status)
                                     : CopyTargetFacts(inUse, resolved, &status);
}

FileAnswer MachineHoldsAnswer(const char16_t* path, FileCall call) {
    ResolvedPath resolved;
    if (!ResolveParent(path, &resolved)) return FileAnswer();
    struct stat status;
    // A copy reads its source through links; the other calls act on the name itself.
    const UniqueFd found =
        call == FileCall::kCopyFrom
            ? OpenBeneath(resolved.root.get(), resolved.path.Relative(), O_PATH)
            : UniqueFd(openat(resolved.parent.get(), resolved.leaf.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!found || fstat(found.get(), &status) != 0) return FileAnswer();
    return AnswerOf(FilesInUse::OfMachine().HoldersOn(status), call);
}

FileFacts MachineNewFileFacts(const char16_t* path) {
    FileFacts facts;
    ResolvedPath resolved;
    facts.refused = ResolveForFileCall(path, &resolved);
    if (facts.refused.error != kErrorSuccess) return facts;
    FindFolderOfNewFile(FilesInUse::OfMachine(), resolved, &facts);
    return facts;
}

int32_t ReadMachineFile(const char16_t* path, std::string* bytes, std::size_t limit) {
    ResolvedPath from;
    if (FileAnswer answer = ResolveForFileCall(path, &from); answer.error != kErrorSuccess) return answer.error;
    const FilesInUse inUse = FilesInUse::OfMachine();
    UniqueFd in;
    struct stat status = {};
    const FileFacts facts = OpenCopySource(inUse, from, &in, &status);
    if (const FileAnswer answer = CopySourceAnswer(facts, HoldsOn(inUse, status, FileCall::kCopyFrom));
        answer.error != kErrorSuccess) {
        return answer.error;
    }
    if (static_cast<std::size_t>(status.st_size) > limit) return kErrorFileTooLarge;
    bytes->clear();
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = read(in.get(), buffer, sizeof buffer);
        if (got == 0) return kErrorSuccess;
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 || bytes->size() + static_cast<std::size_t>(got) > limit) {
            return got < 0 ? kErrorAccessDenied : kErrorFileTooLarge;
        }
        bytes->append(buffer, static_cast<std::size_t>(got));
    }
}

FileAnswer DeleteMachineFile(const char16_t* path) {
    ResolvedPath resolved;
    if (FileAnswer answer = ResolveForFileCall(path, &resolved); answer.error != kErrorSuccess) return answer;
    const FilesInUse inUse = FilesInUse::OfMachine();
    struct stat status = {};
    FileAnswer held = DeleteAnswer(DeleteFacts(inUse, resolved, &status), HoldsOn(inUse, status, FileCall::kDelete));
    if (held.error != kErrorSuccess) return held;
    // Held open by a program that shares deleting: only marked, the name stays.
    if (held.nameStaysWhileOpen) {
        if (!KeepNameWhileHeld(inUse, status, resolved.path.Relative())) {
            return Refusal(kFailed, std::string("the machine folder's ") + kDeletePendingFile + " cannot be written");
        }
        return held;
    }
    return Refusal(unlinkat(resolved.parent.get(), resolved.leaf.c_str(), 0) == 0 ? kErrorSuccess : kErrorAccessDenied);
}

namespace {

// Opens the file or folder that `path` names for its attributes: found
// beneath the machine folder, through links that stay inside it. Where links
// cannot be followed so (no openat2), a link is refused, never looked through.
// A name whose deletion is pending cannot be opened.
int32_t OpenForAttributes(const char16_t* path, UniqueFd* entry, struct stat* status) {
    ResolvedPath resolved;
    if (const FileAnswer answer = ResolveForFileCall(path, &resolved); answer.error != kErrorSuccess) {
        return answer.error;
    }
    *entry = OpenBeneath(resolved.root.get(), resolved.path.Relative(), O_PATH);
    if (!*entry) return errno == ENOENT ? kErrorFileNotFound : kErrorAccessDenied;
    if (fstat(entry->get(), status) != 0 || S_ISLNK(status->st_mode)) return kErrorAccessDenied;
    if (FilesInUse::OfMachine().IsDeletePending(*status)) return kErrorAccessDenied;
    return kErrorSuccess;
}

}  // namespace

bool MachineNameIsPending(const std::u16string& path) {
    ResolvedPath resolved;
    struct stat status;
    return ResolveParent(path.c_str(), &resolved) &&
           fstatat(resolved.parent.get(), resolved.leaf.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           FilesInUse::OfMachine().IsDeletePending(status);
}

FileId MachineFolderId(const char16_t* path) {
    UniqueFd entry;
    struct stat status;
    if (OpenForAttributes(path, &entry, &status) != kErrorSuccess || !S_ISDIR(status.st_mode)) return FileId();
    return {true, static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
}

int32_t MachineFileAttributes(const char16_t* path, uint32_t* attributes) {
    UniqueFd entry;
    struct stat status;
    if (const int32_t error = OpenForAttributes(path, &entry, &status); error != kErrorSuccess) return error;
    *attributes = AttributesOf(entry.get(), status);
    return kErrorSuccess;
}

int32_t SetMachineFileAttributes(const char16_t* path, uint32_t attributes, Effect effect) {
    UniqueFd entry;
    struct stat status;
    if (const int32_t error = OpenForAttributes(path, &entry, &status); error != kErrorSuccess) return error;
    if (effect == Effect::kOnlyPredict) return kErrorSuccess;
    // Through /proc, as the attributes are: the descriptor is the file found
    // beneath the machine folder, wherever a link on the way pointed.
    const std::string name = "/proc/self/fd/" + std::to_string(entry.get());
    const bool readOnly = (attributes & kAttributeReadOnly) != 0 && !S_ISDIR(status.st_mode);
    if (!S_ISDIR(status.st_mode) && chmod(name.c_str(), ModeWithReadOnly(status.st_mode & 07777, readOnly)) != 0) {
        return kErrorAccessDenied;
    }
    return SetExtendedAttributeBits(entry.get(), attributes) ? kErrorSuccess : kErrorAccessDenied;
}

namespace {

// Finds the entry that a tree delete removes, with the length of its
// Windows path: 0, or the code the delete gives when it cannot be found.
int32_t FindTreeEntry(const char16_t* path, ResolvedPath* resolved, struct stat* status, std::size_t* length) {
    if (path != nullptr && platform::IsPrefixedPath(path)) return kShellInvalidFiles;
    if (!ResolveParent(path, resolved)) {
        if (errno == EINVAL) return kErrorInvalidName;
        return errno == ENOENT || errno == ENOTDIR ? kShellInvalidFiles : kFailed;
    }
    if (fstatat(resolved->parent.get(), resolved->leaf.c_str(), status, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? kErrorFileNotFound : kFailed;
    }
    // "C:" and each name with the separator before it.
    *length = 2;
    for (const std::string& name : resolved->path.components) *length += 1 + WindowsLength(name);
    return CheckTreeDepth(resolved->parent.get(), resolved->leaf, *length, S_ISDIR(status->st_mode));
}

// The shell's FO_DELETE of one entry, walked as the shell walks it: each
// folder's entries in NTFS' order, a subfolder emptied and removed before the
// entry after it, and each folder removed once its entries are. The first
// entry that cannot be deleted ends it all: it stays, with what comes after
// it and the folders above it. With Effect::kOnlyPredict it goes the same
// way and removes nothing.
// What a tree delete did on its way, below the top's folder ("leaf/a/b").
struct RelativeWay {
    std::vector<std::string> deleted;
    std::vector<std::string> marked;
};

class ShellDelete {
public:
    // `way`, when given, receives each entry deleted or marked, below the top's folder ("leaf/a/b").
    ShellDelete(const FilesInUse& inUse, Effect effect, const ResolvedPath& top, RelativeWay* way = nullptr)
        : inUse_(inUse), effect_(effect), base_(top.parent.get()), done_(way) {
        const std::string path = top.path.Relative();
        baseBelowRoot_ = path.substr(0, path.rfind('/'));
    }

    // Deletes the entry `leaf` of the top's folder: error 0 when it is gone,
    // or only marked (nameStaysWhileOpen).
    FileAnswer Run(const std::string& leaf, bool isFolder) {
        if (!isFolder) return DeleteEntry(base_, leaf, leaf, false, false, {});
        if (!Enter(base_, leaf)) return Refusal(kFailed);
        for (;;) {
            if (!current_ && !Reopen()) return Refusal(kFailed);
            Level& level = way_.back();
            if (level.next < level.entries.size()) {
                const FolderEntry& entry = level.entries[level.next++];
                const std::string below = level.relative + "/" + entry.name;
                if (entry.isFolder) {
                    if (!Enter(current_.get(), below)) return Refusal(kFailed);
                    continue;
                }
                FileAnswer deleted = DeleteEntry(current_.get(), entry.name, below, false, false, {});
                if (deleted.error != kErrorSuccess) return deleted;
                Done(below, deleted.nameStaysWhileOpen);
                Keep(&level, deleted);
                continue;
            }
            // Its entries are done: the folder itself, from its parent.
            const Level done = std::move(way_.back());
            way_.pop_back();
            current_.reset();
            if (!way_.empty() && !Reopen()) return Refusal(kFailed);
            const int parent = way_.empty() ? base_ : current_.get();
            const std::string name = done.relative.substr(done.relative.rfind('/') + 1);
            FileAnswer removed = DeleteEntry(parent, name, done.relative, true, done.namesStay, done.keeping);
            if (removed.error != kErrorSuccess || way_.empty()) return removed;
            Done(done.relative, removed.nameStaysWhileOpen);
            Keep(&way_.back(), removed);
        }
    }

private:
    void Done(const std::string& relative, bool marked) {
        if (done_ != nullptr) (marked ? done_->marked : done_->deleted).push_back(relative);
    }

    struct Level {
        std::string relative;  // below the top's folder: "leaf/a/b"
        dev_t device;
        ino_t inode;
        std::vector<FolderEntry> entries;
        std::size_t next = 0;
        bool namesStay = false;       // an entry's deletion is pending: the folder is not empty
        std::vector<Holder> keeping;  // the holders that keep those names
    };

    // An entry of `level` deleted: where its name stays, its holders keep it.
    static void Keep(Level* level, const FileAnswer& deleted) {
        if (!deleted.nameStaysWhileOpen) return;
        level->namesStay = true;
        level->keeping.insert(level->keeping.end(), deleted.holders.begin(), deleted.holders.end());
    }

    // Opens the folder `relative` (its last part an entry of `parent`) and
    // lists it. A folder that cannot even be listed is made readable, as
    // Windows removes such folders too; only while deleting.
    bool Enter(int parent, const std::string& relative) {
        const std::string name = relative.substr(relative.rfind('/') + 1);
        UniqueFd folder = effect_ == Effect::kMake
                              ? OpenFolderToEmpty(parent, name)
                              : UniqueFd(openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat status;
        Level level{relative, 0, 0, {}, 0, false, {}};
        if (!folder || fstat(folder.get(), &status) != 0 || !ListInNtfsOrder(folder.get(), &level.entries)) {
            return false;
        }
        level.device = status.st_dev;
        level.inode = status.st_ino;
        way_.push_back(std::move(level));
        current_ = std::move(folder);
        return true;
    }

    // Only the folder being walked is open: coming back up, its parent is
    // opened again beneath the top's folder, and only if it is still the
    // folder the walk came down from.
    bool Reopen() {
        const Level& level = way_.back();
        current_ = OpenBeneath(base_, level.relative, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        struct stat status;
        return current_ && fstat(current_.get(), &status) == 0 && status.st_dev == level.device &&
               status.st_ino == level.inode;
    }

    // The shell's delete of the entry `name` of `folder` (`relative` below
    // the top's folder): DeleteFileW for a file or link, RemoveDirectoryW for
    // a folder whose entries are done (`namesStay`: one of them stays,
    // pending, kept by `keeping`). A holder that does not share deleting refuses first; then a
    // name already pending, a loaded library and a folder that is not empty
    // refuse. A holder that shares deleting lets it be marked: its name stays.
    // Where the entry stays, the shell has cleared its read-only attribute to
    // try once more, which no hold prevents: it stays without it (as Wine's
    // shell leaves files and folders).
    FileAnswer DeleteEntry(int folder, const std::string& name, const std::string& relative, bool isFolder,
                           bool namesStay, const std::vector<Holder>& keeping) {
        struct stat status;
        if (fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            return Refusal(errno == ENOENT ? kErrorSuccess : kFailed);  // gone meanwhile
        }
        FileAnswer answer = Decide(status, isFolder, namesStay, keeping);
        if (effect_ == Effect::kOnlyPredict) return answer;
        if (answer.error == kErrorSuccess && answer.nameStaysWhileOpen &&
            !KeepNameWhileHeld(inUse_, status, baseBelowRoot_ + "/" + relative)) {
            answer = Refusal(kFailed, std::string("the machine folder's ") + kDeletePendingFile + " cannot be written");
        }
        if (answer.error != kErrorSuccess || answer.nameStaysWhileOpen) {
            if ((S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) && IsReadOnly(status)) {
                (void)fchmodat(folder, name.c_str(), (status.st_mode & 07777) | S_IWUSR, 0);
            }
            return answer;
        }
        bool madeWritable = false;
        return Refusal(RemoveEntry(folder, name, isFolder, &madeWritable) ? kErrorSuccess : kFailed);
    }

    // What the delete of an entry of `status` answers, before anything is done.
    FileAnswer Decide(const struct stat& status, bool isFolder, bool namesStay,
                      const std::vector<Holder>& keeping) const {
        FileAnswer held = AnswerOf(inUse_.HoldersOn(status), FileCall::kDelete);
        if (held.error == kErrorSharingViolation) return held;
        if (inUse_.IsDeletePending(status)) return PendingAnswer(false, inUse_.HoldersOn(status));
        if (held.error != kErrorSuccess) return held;
        if (isFolder && namesStay) {
            FileAnswer notEmpty = Refusal(kErrorDirNotEmpty, kMarkedNameInFolder);
            notEmpty.holders = keeping;
            return notEmpty;
        }
        return held;
    }

    const FilesInUse& inUse_;
    Effect effect_;
    int base_;                   // the top's folder
    std::string baseBelowRoot_;  // its path below the machine folder
    std::vector<Level> way_;     // from the top down to the folder being walked
    UniqueFd current_;           // that folder, open
    RelativeWay* done_;          // what was deleted and marked, or null
};

FileAnswer DeleteTree(const char16_t* path, Effect effect, RelativeWay* way = nullptr) {
    ResolvedPath resolved;
    struct stat status;
    std::size_t length = 0;
    if (const int32_t error = FindTreeEntry(path, &resolved, &status, &length); error != kErrorSuccess) {
        if (error == kShellPathTooDeep) {
            return Refusal(error, "a path in the folder is longer than the shell takes (MAX_PATH, 260 characters)");
        }
        return Refusal(error);
    }
    const FilesInUse inUse = FilesInUse::OfMachine();
    // Nothing held and nothing pending: the shell deletes it all.
    if (effect == Effect::kOnlyPredict && inUse.empty()) return FileAnswer();
    return ShellDelete(inUse, effect, resolved, way).Run(resolved.leaf, S_ISDIR(status.st_mode));
}

// "leaf/a/b" below the top's folder as a Windows path, beside the top's `path`.
std::u16string WindowsPathOf(const char16_t* path, const std::string& relative) {
    std::u16string top(path);
    while (!top.empty() && (top.back() == u'\\' || top.back() == u'/')) top.pop_back();
    const std::size_t below = relative.find('/');
    std::u16string rest = DecodeUtf8(relative.data() + below, relative.size() - below);
    for (char16_t& unit : rest) {
        if (unit == u'/') unit = u'\\';
    }
    return top + rest;
}

}  // namespace

FileAnswer DeleteMachineTree(const char16_t* path) { return DeleteTree(path, Effect::kMake); }

std::vector<std::u16string> MachineEntriesBelow(const std::u16string& folder) {
    std::vector<std::u16string> entries;
    ResolvedPath resolved;
    if (!ResolveParent(folder.c_str(), &resolved)) return entries;
    const UniqueFd opened = OpenBeneath(resolved.parent.get(), resolved.leaf, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!opened) return entries;
    const std::filesystem::path base = "/proc/self/fd/" + std::to_string(opened.get());
    std::error_code failure;
    for (auto it = std::filesystem::recursive_directory_iterator(base, failure);
         !failure && it != std::filesystem::recursive_directory_iterator(); it.increment(failure)) {
        const std::string relative = it->path().lexically_relative(base).string();
        std::u16string path = folder + u"\\";
        for (const char16_t unit : DecodeUtf8(relative.data(), relative.size())) {
            path += unit == u'/' ? u'\\' : unit;
        }
        entries.push_back(std::move(path));
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

FileAnswer PredictMachineTreeDelete(const char16_t* path, TreeDeleteWay* way) {
    RelativeWay relative;
    FileAnswer answer = DeleteTree(path, Effect::kOnlyPredict, &relative);
    if (way == nullptr) return answer;
    for (const std::string& entry : relative.deleted) way->deleted.push_back(WindowsPathOf(path, entry));
    for (const std::string& entry : relative.marked) way->marked.push_back(WindowsPathOf(path, entry));
    return answer;
}

}  // namespace platform::posix
