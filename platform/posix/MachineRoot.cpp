// MachineRoot.cpp - the machine folder from TESKHOOK_ROOT, and confined opening beneath it.
#include "MachineRoot.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "NameCase.h"

namespace platform::posix {

UniqueFd OpenMachineRoot() {
    const char* root = std::getenv("TESKHOOK_ROOT");
    // An unset or empty variable sets ENOENT, so a caller that reads errno sees the same cause as
    // for a folder that does not exist.
    if (root == nullptr || *root == '\0') {
        errno = ENOENT;
        return UniqueFd();
    }
    // O_PATH gives a descriptor that only anchors the later openat lookups beneath the machine
    // folder; nothing is read through it.
    return UniqueFd(open(root, O_PATH | O_DIRECTORY | O_CLOEXEC));
}

namespace {

// Without openat2 (Linux before 5.6, or valgrind) the path is walked one
// component at a time and no symbolic link is followed at all: stricter than
// RESOLVE_BENEATH, and just as confined.
UniqueFd OpenByWalking(int base, const std::string& relative, int flags, unsigned mode) {
    // An absolute path would start outside `base`; EXDEV is the same error openat2 gives under
    // RESOLVE_BENEATH.
    if (!relative.empty() && relative[0] == '/') {
        errno = EXDEV;
        return UniqueFd();
    }
    // Each step works on a duplicate, so a reset closes only that copy and never the caller's
    // `base`.
    UniqueFd folder(fcntl(base, F_DUPFD_CLOEXEC, 0));
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = relative.find('/', start);
        // With `relative` "drive_c/a/b", the loop takes "drive_c", then "a" (start 8), then "b",
        // where slash is npos and substr takes the rest, so it is the last component.
        const std::string component = relative.substr(start, slash == std::string::npos ? slash : slash - start);
        if (component == "..") {
            errno = EXDEV;
            return UniqueFd();
        }
        const bool last = slash == std::string::npos;
        // A failed duplicate or a failed step in the previous pass leaves `folder` empty, and
        // errno still holds that failure.
        if (!folder) return UniqueFd();
        if (last) {
            // An empty last component, from an empty path or a trailing slash, opens the folder
            // reached so far. O_NOFOLLOW keeps a link in the last place from being followed.
            return UniqueFd(openat(folder.get(), component.empty() ? "." : component.c_str(),
                                   flags | O_NOFOLLOW | O_CLOEXEC, mode));
        }
        // Empty components from doubled slashes, and ".", stay in the same folder.
        if (!component.empty() && component != ".") {
            folder.reset(openat(folder.get(), component.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        }
        start = slash + 1;
    }
}

}  // namespace

UniqueFd OpenBeneath(int base, const std::string& relative, int flags, unsigned mode) {
    // Once openat2 has answered ENOSYS, later calls go straight to the walk without trying the
    // syscall.
    static bool haveOpenat2 = true;
    if (!haveOpenat2) return OpenByWalking(base, relative, flags, mode);
    open_how how = {};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
    // openat2 rejects a nonzero mode unless O_CREAT or O_TMPFILE is set.
    how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
    // RESOLVE_NO_MAGICLINKS also refuses /proc-style links, which could point anywhere regardless
    // of the lookup's start.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const char* path = relative.empty() ? "." : relative.c_str();
    long fd = -1;
    // EAGAIN: a rename elsewhere raced with the lookup; the kernel asks for a retry.
    for (int attempt = 0; attempt < 8; ++attempt) {
        fd = syscall(SYS_openat2, base, path, &how, sizeof how);
        if (fd >= 0 || errno != EAGAIN) break;
    }
    if (fd < 0 && errno == ENOSYS) {
        haveOpenat2 = false;
        return OpenByWalking(base, relative, flags, mode);
    }
    return UniqueFd(static_cast<int>(fd));
}

RegistryFileRead ReadMachineRegistryFile(std::string* bytes) {
    const UniqueFd root = OpenMachineRoot();
    if (!root) return RegistryFileRead::kNoRoot;
    // Not blocking: a FIFO in its place would hold the phase forever.
    const UniqueFd file = OpenBeneath(root.get(), "registry.reg", O_RDONLY | O_NONBLOCK);
    // Only ENOENT means the file is missing; any other failure, such as a link leading outside
    // (EXDEV), counts as unreadable.
    if (!file) return errno == ENOENT ? RegistryFileRead::kMissing : RegistryFileRead::kUnreadable;
    struct stat status;
    if (fstat(file.get(), &status) != 0) return RegistryFileRead::kUnreadable;
    // A FIFO or device opens without blocking, and is refused here before any read.
    if (!S_ISREG(status.st_mode)) return RegistryFileRead::kNotAFile;
    if (static_cast<std::size_t>(status.st_size) > kMaxRegistryFile) return RegistryFileRead::kTooLarge;
    bytes->clear();
    char buffer[1 << 14];
    for (;;) {
        const ssize_t got = read(file.get(), buffer, sizeof buffer);
        if (got == 0) return RegistryFileRead::kRead;
        if (got < 0) return RegistryFileRead::kUnreadable;
        bytes->append(buffer, static_cast<std::size_t>(got));
        // The size is checked again while reading, since the file can grow after fstat.
        if (bytes->size() > kMaxRegistryFile) return RegistryFileRead::kTooLarge;
    }
}

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

// The name of the entry of `folder` that is `wanted` under NTFS' comparison,
// the first in byte order; "" when there is none.
std::string EntryNamedLike(int folder, const std::string& wanted) {
    // fdopendir takes ownership of the descriptor it is given, so a duplicate is passed to keep
    // `folder` open; if fdopendir fails, that duplicate is closed here.
    const int listing = fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (listing < 0) return "";
    std::unique_ptr<DIR, DirCloser> dir(fdopendir(listing));
    if (!dir) {
        close(listing);
        return "";
    }
    std::string found;
    for (dirent* entry = readdir(dir.get()); entry != nullptr; entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        // With wanted "readme" and entries "ReadMe" and "README", both match, and "README" is
        // kept, since 'E' (0x45) sorts before 'e' (0x65).
        if (SameNameIgnoringCase(name, wanted) && (found.empty() || name < found)) found = name;
    }
    return found;
}

}  // namespace

void ResolveNameCase(int root, MachinePath* path) {
    // Most paths are written as they stand on disk: one open tells.
    if (OpenBeneath(root, path->Relative(), O_PATH | O_NOFOLLOW)) return;
    MachinePath walked;
    walked.drive = path->drive;
    for (std::string& component : path->components) {
        // Each folder is reopened from the root, so every step stays confined and uses the names
        // already resolved.
        const UniqueFd folder = OpenBeneath(root, walked.Relative(), O_RDONLY | O_DIRECTORY);
        if (!folder) return;
        struct stat status;
        // An exact name that exists is kept, even where other entries differ from it only in case.
        if (fstatat(folder.get(), component.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            // Any error other than a missing name stops the walk, and the remaining components
            // keep the case they were given.
            if (errno != ENOENT) return;
            const std::string onDisk = EntryNamedLike(folder.get(), component);
            if (onDisk.empty()) return;
            component = onDisk;
        }
        walked.components.push_back(component);
    }
}

bool ResolveParent(const char16_t* path, ResolvedPath* resolved) {
    if (path == nullptr || !MapWindowsPath(path, &resolved->path) || resolved->path.components.empty()) {
        errno = EINVAL;
        return false;
    }
    resolved->root = OpenMachineRoot();
    if (!resolved->root) return false;
    ResolveNameCase(resolved->root.get(), &resolved->path);
    MachinePath parent = resolved->path;
    // The leaf is taken after resolution, so it carries the case found on disk.
    resolved->leaf = parent.components.back();
    parent.components.pop_back();
    // For "C:\x", the parent is "drive_c" itself.
    resolved->parent = OpenBeneath(resolved->root.get(), parent.Relative(), O_PATH | O_DIRECTORY);
    return static_cast<bool>(resolved->parent);
}

}  // namespace platform::posix
