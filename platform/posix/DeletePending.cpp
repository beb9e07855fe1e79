// DeletePending.cpp - the list of pending names in the machine folder: kept under a lock, settled when their holds end.
#include "DeletePending.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "MachineRoot.h"

namespace platform::posix {

namespace {

// A larger list counts as none.
constexpr std::size_t kMaxList = 1u << 20;

// The start of process `id` in clock ticks after boot (the 22nd field of
// /proc/ID/stat, after the name in parentheses); 0 when it cannot be read.
unsigned long long StartOf(long id) {
    const std::string name = "/proc/" + std::to_string(id) + "/stat";
    const UniqueFd stat(open(name.c_str(), O_RDONLY | O_CLOEXEC));
    if (!stat) return 0;
    char buffer[1024];
    const ssize_t got = read(stat.get(), buffer, sizeof buffer - 1);
    if (got <= 0) return 0;
    const std::string text(buffer, static_cast<std::size_t>(got));
    const std::size_t nameEnd = text.rfind(')');
    if (nameEnd == std::string::npos) return 0;
    std::istringstream fields(text.substr(nameEnd + 1));
    std::string field;
    for (int number = 3; number < 22; ++number) {
        if (!(fields >> field)) return 0;
    }
    unsigned long long start = 0;
    return fields >> start ? start : 0;
}

// The list, open for reading and writing and locked against every other
// process; none when there is none and `create` is false, or when it cannot
// be had. A list that another process emptied and removed while this one
// waited for its lock is no longer the list: it is opened again.
UniqueFd OpenLockedList(int root, bool create) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        UniqueFd list = OpenBeneath(root, kDeletePendingFile, O_RDWR | O_NONBLOCK | (create ? O_CREAT : 0), 0600);
        struct stat opened;
        struct stat named;
        if (!list || flock(list.get(), LOCK_EX) != 0 || fstat(list.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) {
            return UniqueFd();
        }
        if (fstatat(root, kDeletePendingFile, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
            named.st_ino == opened.st_ino) {
            return list;
        }
    }
    return UniqueFd();
}

bool ParseLine(const std::string& line, PendingName* name) {
    const std::size_t bar = line.find('|');
    if (bar == std::string::npos || bar + 1 == line.size()) return false;
    std::istringstream fields(line.substr(0, bar));
    unsigned long long device = 0;
    unsigned long long inode = 0;
    if (!(fields >> device >> inode >> name->heldBy.id >> name->heldBy.start)) return false;
    name->device = static_cast<dev_t>(device);
    name->inode = static_cast<ino_t>(inode);
    name->path = line.substr(bar + 1);
    return true;
}

std::string LineOf(const PendingName& name) {
    return std::to_string(static_cast<unsigned long long>(name.device)) + " " +
           std::to_string(static_cast<unsigned long long>(name.inode)) + " " + std::to_string(name.heldBy.id) + " " +
           std::to_string(name.heldBy.start) + "|" + name.path + "\n";
}

std::vector<PendingName> ReadList(int list) {
    std::string text;
    char buffer[4096];
    for (off_t at = 0;;) {
        const ssize_t got = pread(list, buffer, sizeof buffer, at);
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
        at += got;
        if (text.size() > kMaxList) return {};
    }
    std::vector<PendingName> names;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        PendingName name;
        if (ParseLine(line, &name)) names.push_back(std::move(name));
    }
    return names;
}

// Writes the list anew; an empty one is removed (under its lock: a process
// waiting for it opens it again).
bool WriteList(int root, int list, const std::vector<PendingName>& names) {
    if (names.empty()) return unlinkat(root, kDeletePendingFile, 0) == 0;
    std::string text;
    for (const PendingName& name : names) text += LineOf(name);
    if (ftruncate(list, 0) != 0) return false;
    for (std::size_t written = 0; written < text.size();) {
        const ssize_t put = pwrite(list, text.data() + written, text.size() - written, static_cast<off_t>(written));
        if (put < 0 && errno != EINTR) return false;
        if (put > 0) written += static_cast<std::size_t>(put);
    }
    return true;
}

// The folder above `path` (below the machine folder), and its last part.
UniqueFd OpenParent(int root, const std::string& path, std::string* leaf) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return UniqueFd();
    *leaf = path.substr(slash + 1);
    return OpenBeneath(root, path.substr(0, slash), O_PATH | O_DIRECTORY);
}

}  // namespace

ProcessIdentity ThisProcess() {
    ProcessIdentity self;
    self.id = static_cast<long>(getpid());
    self.start = StartOf(self.id);
    return self;
}

bool IsRunning(const ProcessIdentity& process) {
    if (process.id <= 0) return false;
    if (kill(static_cast<pid_t>(process.id), 0) != 0 && errno != EPERM) return false;
    return process.start == 0 || StartOf(process.id) == process.start;
}

bool AddPendingName(const PendingName& name) {
    if (name.path.find_first_of("\r\n") != std::string::npos) return false;
    const UniqueFd root = OpenMachineRoot();
    if (!root) return false;
    const UniqueFd list = OpenLockedList(root.get(), true);
    if (!list) return false;
    std::vector<PendingName> names = ReadList(list.get());
    std::vector<PendingName> kept;
    for (PendingName& listed : names) {
        if (listed.device != name.device || listed.inode != name.inode) kept.push_back(std::move(listed));
    }
    kept.push_back(name);
    return WriteList(root.get(), list.get(), kept);
}

std::vector<PendingName> SettlePendingNames(const std::function<bool(const PendingName&)>& kept) {
    const UniqueFd root = OpenMachineRoot();
    struct stat status;
    if (!root || fstatat(root.get(), kDeletePendingFile, &status, AT_SYMLINK_NOFOLLOW) != 0) return {};
    const UniqueFd list = OpenLockedList(root.get(), false);
    if (!list) return {};
    const std::vector<PendingName> names = ReadList(list.get());
    std::vector<PendingName> staying;
    for (const PendingName& name : names) {
        std::string leaf;
        const UniqueFd parent = OpenParent(root.get(), name.path, &leaf);
        struct stat there;
        if (!parent || fstatat(parent.get(), leaf.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
            there.st_dev != name.device || there.st_ino != name.inode) {
            continue;  // gone, or another file now
        }
        if (kept(name)) {
            staying.push_back(name);
            continue;
        }
        // The last hold has ended: the name goes. A folder that something
        // was put into meanwhile stays, as a folder like any other.
        (void)unlinkat(parent.get(), leaf.c_str(), S_ISDIR(there.st_mode) ? AT_REMOVEDIR : 0);
    }
    if (staying.size() != names.size()) (void)WriteList(root.get(), list.get(), staying);
    return staying;
}

}  // namespace platform::posix
