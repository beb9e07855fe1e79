// RunLock.cpp - the machine folder owned by one run: a lock on "teskhost.lock" in it, removed as the run ends.
#include "RunLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The lock's file while this run holds it; removed at the run's end, the
// lock still held, so that no run takes the name as it goes.
const char* heldLockFile = nullptr;

void RemoveHeldLockFile() {
    if (heldLockFile != nullptr) (void)unlink(heldLockFile);
}

struct ::flock WholeFileWriteLock() {
    struct ::flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return lock;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::string CannotOwn(const std::string& folder, const std::string& path, const std::string& why) {
    return "the machine folder '" + folder + "' cannot be owned by this run: " + path + why;
}

std::string OwnedByAnother(const std::string& folder, const std::string& path, pid_t owner) {
    const std::string process = owner > 0 ? "process " + std::to_string(owner) : "a process that this one cannot see";
    return "another teskhost run (" + process + ") runs on the machine folder '" + folder +
           "': a run owns its machine until it ends, so this one changes nothing (" + path + ")";
}

}  // namespace

std::string TakeTheMachine() {
    const char* root = std::getenv("TESKHOOK_ROOT");
    struct stat status;
    if (root == nullptr || *root == '\0' || stat(root, &status) != 0 || !S_ISDIR(status.st_mode)) return "";
    const std::string folder = root;
    const std::string path = folder + "/" + kMachineLockFileName;
    // A run that ends removes the file: the one locked must be the one that
    // still has the name, or the name is tried again.
    for (int tries = 0; tries < 100; ++tries) {
        const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
        // On a read-only file system no run can change the machine: there is nothing to own.
        if (descriptor < 0 && errno == EROFS) return "";
        if (descriptor < 0) return CannotOwn(folder, path, std::string(": ") + std::strerror(errno));
        struct ::flock lock = WholeFileWriteLock();
        if (fcntl(descriptor, F_SETLK, &lock) != 0) {
            const int refused = errno;
            struct ::flock holder = WholeFileWriteLock();
            const bool held = (refused == EAGAIN || refused == EACCES) && fcntl(descriptor, F_GETLK, &holder) == 0 &&
                              holder.l_type != F_UNLCK;
            close(descriptor);
            if (held) return OwnedByAnother(folder, path, holder.l_pid);
            if (refused != EAGAIN && refused != EACCES) {
                return CannotOwn(folder, path, std::string(" cannot be locked: ") + std::strerror(refused));
            }
            continue;  // let go meanwhile
        }
        struct stat opened;
        struct stat named;
        if (fstat(descriptor, &opened) == 0 && lstat(path.c_str(), &named) == 0 && SameFile(opened, named)) {
            // Held for the life of the process: the system lets go when it ends, however it ends.
            heldLockFile = strdup(path.c_str());
            (void)std::atexit(RemoveHeldLockFile);
            return "";
        }
        close(descriptor);
    }
    return CannotOwn(folder, path, " keeps changing");
}
