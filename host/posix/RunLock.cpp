// RunLock.cpp - the machine folder owned by one run: a lock on the folder, and the owner's process id in
// "teskhost.lock".
//
// The lock is flock() on the folder itself: it belongs to this run's own
// open of the folder, so no close of another descriptor of it (nor of a file
// that is another name of it) ends it, and a folder is always there to lock,
// on a read-only view too. The owner's process id is a file's text, as the
// lock itself names nobody.
#include "RunLock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The owner's file while this run writes it; removed at the run's end, the
// lock still held, so that a run that comes after finds none of this one's.
const char* heldLockFile = nullptr;

void RemoveHeldLockFile() {
    if (heldLockFile != nullptr) (void)unlink(heldLockFile);
}

MachineRefusal Refusal(ErrorCode code, std::string why) { return MachineRefusal{code, std::move(why)}; }

std::string CannotOwn(const std::string& folder, const std::string& why) {
    return "the machine folder '" + folder + "' cannot be owned by this run: " + why;
}

// Whether a process runs with the id `pid` (another user's too).
bool ProcessRuns(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

// The process id that the owner's file names, where that process runs; 0
// where none can be told (no file, one being written, a file that is no
// plain file, or a run ended from outside whose file stayed).
pid_t NamedOwner(const std::string& path) {
    const int descriptor = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return 0;
    struct stat status;
    char text[16] = {};
    const bool regular = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    const ssize_t got = regular ? pread(descriptor, text, sizeof text - 1, 0) : -1;
    close(descriptor);
    if (got <= 0) return 0;
    char* end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    const bool whole = *end == '\n' && pid > 0 && pid == static_cast<pid_t>(pid);
    return whole && ProcessRuns(static_cast<pid_t>(pid)) ? static_cast<pid_t>(pid) : 0;
}

MachineRefusal OwnedByAnother(const std::string& folder, const std::string& path) {
    const pid_t owner = NamedOwner(path);
    const std::string process = owner > 0 ? "process " + std::to_string(owner)
                                          : "a process that this one cannot tell: no running process is named in " +
                                                path + ", as a run on a read-only view names none";
    return Refusal(ErrorCode::kMachineTaken, "another teskhost run (" + process + ") runs on the machine folder '" +
                                                 folder +
                                                 "': a run owns its machine until it ends, so this one "
                                                 "changes nothing");
}

// Why `status`, the owner's file as named, is no plain file; "" when it is one.
std::string NotPlain(const struct stat& status) {
    if (S_ISLNK(status.st_mode)) return "a symbolic link";
    if (S_ISDIR(status.st_mode)) return "a folder";
    if (!S_ISREG(status.st_mode)) return "no regular file (a device, a pipe or a socket)";
    if (status.st_nlink != 1) return "a file with " + std::to_string(status.st_nlink) + " names (hard links)";
    return "";
}

// Writes this run's process id into the owner's file, made afresh where
// there is none; or why the file cannot be made. A file that is no plain
// file with one name is never opened for writing: it would be another of
// the machine's files, or a device.
std::optional<MachineRefusal> NameThisRun(const std::string& folder, const std::string& path) {
    struct stat named;
    if (lstat(path.c_str(), &named) == 0 && !NotPlain(named).empty()) {
        return Refusal(ErrorCode::kLockFileNotPlain,
                       CannotOwn(folder, path + " is " + NotPlain(named) + ", not a plain file: remove it"));
    }
    const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        const int error = errno;
        const ErrorCode code = error == EACCES || error == EPERM   ? ErrorCode::kMachineNotWritable
                               : error == ELOOP || error == EISDIR ? ErrorCode::kLockFileNotPlain
                                                                   : ErrorCode::kMachineNotLockable;
        return Refusal(code, CannotOwn(folder, path + ": " + std::strerror(error)));
    }
    struct stat opened;
    const std::string notPlain = fstat(descriptor, &opened) == 0 ? NotPlain(opened) : std::strerror(errno);
    if (notPlain.empty()) {
        // The lock owns the machine; the process id only names its owner,
        // and a file too large to write (a full disk, a file size limit)
        // leaves a run that cannot be named.
        const std::string text = std::to_string(getpid()) + "\n";
        if (ftruncate(descriptor, 0) != 0 || pwrite(descriptor, text.data(), text.size(), 0) < 0) {
            (void)ftruncate(descriptor, 0);
        }
    }
    close(descriptor);
    if (!notPlain.empty()) {
        return Refusal(ErrorCode::kLockFileNotPlain,
                       CannotOwn(folder, path + " is " + notPlain + ", not a plain file: remove it"));
    }
    heldLockFile = strdup(path.c_str());
    (void)std::atexit(RemoveHeldLockFile);
    return std::nullopt;
}

}  // namespace

std::optional<MachineRefusal> TakeTheMachine() {
    const char* root = std::getenv("TESKHOOK_ROOT");
    struct stat status;
    if (root == nullptr || *root == '\0' || stat(root, &status) != 0 || !S_ISDIR(status.st_mode)) return std::nullopt;
    const std::string folder = root;
    const std::string path = folder + "/" + kMachineLockFileName;
    // Never closed: the lock stays this run's until the process ends, however it ends.
    const int machine = open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (machine < 0) {
        return Refusal(ErrorCode::kMachineNotLockable,
                       CannotOwn(folder, std::string("it cannot be opened: ") + std::strerror(errno)));
    }
    // A read-only view of the folder changes nothing: its runs share it, and keep a run that writes away.
    struct statvfs system;
    const bool readOnly = fstatvfs(machine, &system) == 0 && (system.f_flag & ST_RDONLY) != 0;
    if (flock(machine, (readOnly ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
        const int error = errno;
        close(machine);
        if (error == EWOULDBLOCK) return OwnedByAnother(folder, path);
        return Refusal(ErrorCode::kMachineNotLockable,
                       CannotOwn(folder, std::string("it cannot be locked: ") + std::strerror(error)));
    }
    if (readOnly) return std::nullopt;  // a reader names itself nowhere: it can write nothing
    std::optional<MachineRefusal> refused = NameThisRun(folder, path);
    if (refused) close(machine);
    return refused;
}
