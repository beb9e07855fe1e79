// Payload.cpp - INSTALLDIR mapped into the emulated machine folder, as
// the platform emulation maps it, and changed only beneath that folder.
//
// Each change opens its parent folder beneath the machine folder (no link
// leads out of it) and handles the last part with the *at calls without
// following a link: a product folder that is a link to a folder outside is
// neither written into nor emptied. Every name is found in any letter case,
// as the hook finds it: a product folder in another case is the same folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Payload.h"
#include "posix/EmulatedMachine.h"
#include "Unicode.h"
#include "Platform.h"
#include "Prediction.h"

namespace posix = platform::posix;

namespace {

std::string Reason(const std::string& what) { return what + ": " + std::strerror(errno); }

// Opens the folder above `path` (below the machine folder) beneath the
// machine folder, and names the last part of `path`.
bool OpenParent(const std::string& path, posix::UniqueFd* parent, std::string* leaf) {
    const std::size_t slash = path.rfind('/');
    *leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    const posix::UniqueFd root = posix::OpenMachineFolder();
    if (!root) return false;
    *parent = posix::OpenFolderBeneathMachine(root.get(), slash == std::string::npos ? "" : path.substr(0, slash));
    return static_cast<bool>(*parent);
}

// The path below the machine folder of `relative` in the install folder,
// found as the emulation finds a Windows path: mapped by the same rule, each
// part with the name it has on disk (NTFS finds names in any letter case).
// "" for a name that Windows does not allow.
std::string BelowRoot(const InstallFolder& folder, const std::string& relative) {
    return posix::MachineRelativePath(relative.empty() ? folder.windows : InstalledPath(folder, relative));
}

// What is at `path` (below the machine folder), looked at one part at a time
// without following a link: a link, or anything but a folder on the way,
// blocks.
EntryKind KindBelowRoot(const std::string& path) {
    if (path.empty()) return EntryKind::kBadName;
    posix::UniqueFd folder = posix::OpenMachineFolder();
    if (!folder) return EntryKind::kMissing;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        const std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        struct stat status;
        if (fstatat(folder.get(), part.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            return errno == ENOENT ? EntryKind::kMissing : EntryKind::kBlocked;
        }
        if (S_ISLNK(status.st_mode)) return EntryKind::kBlocked;
        if (slash == std::string::npos) {
            if (S_ISDIR(status.st_mode)) return EntryKind::kFolder;
            return S_ISREG(status.st_mode) ? EntryKind::kFile : EntryKind::kBlocked;
        }
        if (!S_ISDIR(status.st_mode)) return EntryKind::kBlocked;
        folder.reset(openat(folder.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder) return EntryKind::kBlocked;
        start = slash + 1;
    }
}

bool MakeFolder(const std::string& path, std::string* error) {
    posix::UniqueFd parent;
    std::string leaf;
    if (path.empty()) {
        *error = "not a name that Windows allows";
        return false;
    }
    if (!OpenParent(path, &parent, &leaf) || (mkdirat(parent.get(), leaf.c_str(), 0755) != 0 && errno != EEXIST)) {
        *error = Reason(path);
        return false;
    }
    return true;
}

}  // namespace

bool InstallDirFolder(const std::string& installDir, InstallFolder* folder, std::string* error) {
    const char* root = std::getenv("TESKHOOK_ROOT");
    if (root == nullptr || *root == '\0') {
        *error = "--payload needs the machine folder: give --root DIR";
        return false;
    }
    // The folders that exist are found in any letter case, as the hook finds
    // them; a drive itself is its folder alone, with no '/'.
    const std::string mapped =
        IsFolderBelowDriveRoot(installDir)
            ? posix::MachineRelativePath(platform::DecodeUtf8(installDir.data(), installDir.size()))
            : "";
    if (mapped.find('/') == std::string::npos) {
        *error = "INSTALLDIR '" + installDir + "' is not a folder below a drive's root (X:\\folder)";
        return false;
    }
    folder->belowRoot = mapped;
    folder->shown = std::filesystem::path(root) / folder->belowRoot;
    folder->windows = platform::DecodeUtf8(installDir.data(), installDir.size());
    for (char16_t& c : folder->windows) {
        if (c == u'/') c = u'\\';
    }
    while (folder->windows.size() > 3 && folder->windows.back() == u'\\') folder->windows.pop_back();
    return true;
}

bool CheckInstallDrive(const InstallFolder& folder, std::string* error) {
    const std::string drive = folder.belowRoot.substr(0, folder.belowRoot.find('/'));
    if (KindBelowRoot(drive) == EntryKind::kFolder) return true;
    *error = "INSTALLDIR lies on drive " + std::string(1, static_cast<char>(drive.back() - 32)) +
             ":, which the machine does not have";
    return false;
}

EntryKind InstallEntryKind(const InstallFolder& folder, const std::string& relative) {
    return KindBelowRoot(BelowRoot(folder, relative));
}

bool MakeInstallSubfolder(const InstallFolder& folder, const std::string& relative, std::string* error) {
    if (!relative.empty()) return MakeFolder(BelowRoot(folder, relative), error);
    // The install folder itself, with the folders above it, below the drive.
    const std::string path = BelowRoot(folder, "");
    for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        if (!MakeFolder(path.substr(0, slash), error)) return false;
    }
    return MakeFolder(path, error);
}

platform::FileAnswer CopyIntoInstallFolder(const InstallFolder& folder, const std::filesystem::path& source,
                                           const std::string& relative) {
    // CopyFileW's answer first, from the emulation's own checks: a folder, a
    // read-only or hidden file, or one held so that it cannot be written
    // over, is refused, and stays as it is.
    uint32_t unused = 0;
    platform::FileAnswer answer = platform::PredictCopy(nullptr, InstalledPath(folder, relative), false, &unused);
    if (answer.error != platform::kErrorSuccess) return answer;
    const posix::UniqueFd in(open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!in) {
        return platform::Refusal(errno == ENOENT ? platform::kErrorFileNotFound : platform::kErrorAccessDenied,
                                 Reason(source.string()));
    }
    struct stat status;
    if (fstat(in.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return platform::Refusal(platform::kErrorAccessDenied, source.string() + " is not a file that can be read");
    }
    const std::string target = BelowRoot(folder, relative);
    posix::UniqueFd parent;
    std::string leaf;
    if (target.empty() || !OpenParent(target, &parent, &leaf)) {
        return platform::Refusal(platform::kErrorPathNotFound, Reason(target));
    }
    // A file there is written over in place, as CopyFileW writes over it: the
    // same file, under the name it has. Anything else but a folder (a link)
    // goes first, as a link.
    struct stat there;
    const bool isFile = fstatat(parent.get(), leaf.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(there.st_mode);
    if (!isFile && unlinkat(parent.get(), leaf.c_str(), 0) != 0 && errno != ENOENT) {
        return platform::Refusal(platform::kErrorAccessDenied, Reason(target));
    }
    const int flags =
        isFile ? O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC : O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    const posix::UniqueFd out(openat(parent.get(), leaf.c_str(), flags, status.st_mode & 0777));
    struct stat written;
    // The file there is emptied only once it is known to be another file
    // than the source: copied onto itself (another name of it, a hard link)
    // it would be lost. CopyFileW refuses that copy, its source held.
    if (out && fstat(out.get(), &written) == 0 && written.st_dev == status.st_dev && written.st_ino == status.st_ino) {
        return platform::Refusal(platform::kErrorSharingViolation,
                                 source.string() + " is the file it would be copied onto");
    }
    // As CopyFileW copies: the bytes, and the source's attributes (read-only
    // as the mode, hidden and system).
    if (!out || fstat(out.get(), &written) != 0 || !S_ISREG(written.st_mode) || ftruncate(out.get(), 0) != 0 ||
        !posix::CopyFileBytes(in.get(), out.get()) || fchmod(out.get(), status.st_mode & 0777) != 0 ||
        !posix::CopyHiddenAndSystem(in.get(), out.get())) {
        return platform::Refusal(errno == ENOSPC ? platform::kErrorDiskFull : platform::kErrorAccessDenied,
                                 Reason(target));
    }
    return platform::FileAnswer();
}

platform::FileFacts PayloadSourceFacts(const std::filesystem::path& file) {
    // As the copy below opens it: through links, for reading, never blocking.
    platform::FileFacts facts;
    const posix::UniqueFd in(open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status;
    if (!in) {
        if (errno != ENOENT) facts.refused = platform::Refusal(platform::kErrorAccessDenied, Reason(file.string()));
        return facts;
    }
    if (fstat(in.get(), &status) != 0) {
        facts.refused = platform::Refusal(platform::kErrorAccessDenied, Reason(file.string()));
        return facts;
    }
    facts.exists = true;
    facts.folder = S_ISDIR(status.st_mode);
    facts.special = !S_ISREG(status.st_mode) && !facts.folder;
    facts.id = {true, static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
    facts.size = static_cast<uint64_t>(status.st_size);
    return facts;
}

platform::FileAnswer PayloadSourceHolds(const std::filesystem::path&) { return platform::FileAnswer(); }

uint32_t PayloadFileAttributes(const std::filesystem::path& file) {
    const posix::UniqueFd in(open(file.c_str(), O_PATH | O_CLOEXEC));
    struct stat status;
    if (!in || fstat(in.get(), &status) != 0) return 0;
    return posix::CopiedAttributes(in.get(), status);
}

int32_t PayloadFileContents(const std::filesystem::path& file, std::string* bytes) {
    const posix::UniqueFd in(open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status;
    if (!in) return errno == ENOENT ? platform::kErrorFileNotFound : platform::kErrorAccessDenied;
    if (fstat(in.get(), &status) != 0 || !S_ISREG(status.st_mode)) return platform::kErrorAccessDenied;
    bytes->clear();
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = read(in.get(), buffer, sizeof buffer);
        if (got == 0) return platform::kErrorSuccess;
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return platform::kErrorAccessDenied;
        if (bytes->size() + static_cast<std::size_t>(got) > platform::kContentsLimit)
            return platform::kErrorFileTooLarge;
        bytes->append(buffer, static_cast<std::size_t>(got));
    }
}

platform::FileAnswer RemoveFileFromInstallFolder(const InstallFolder& folder, const std::string& relative) {
    // As the emulation's DeleteFileW deletes it: a folder, a read-only file,
    // or one that a running program holds, stays; one held open sharing
    // deleting keeps its name while it is held.
    return posix::DeleteFileOfMachine(InstalledPath(folder, relative).c_str());
}

bool RemoveEmptyFolderFromInstallFolder(const InstallFolder& folder, const std::string& relative) {
    const std::string path = BelowRoot(folder, relative);
    posix::UniqueFd parent;
    std::string leaf;
    return !path.empty() && OpenParent(path, &parent, &leaf) && unlinkat(parent.get(), leaf.c_str(), AT_REMOVEDIR) == 0;
}
