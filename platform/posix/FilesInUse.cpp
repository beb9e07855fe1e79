// FilesInUse.cpp - which files of the emulated machine are held, and how: in-use.txt and TESKHOOK_IN_USE.
#include "FilesInUse.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "MachineRoot.h"
#include "Unicode.h"

namespace platform::posix {

namespace {

// Larger lists count as none: the file is read at every file operation.
constexpr std::size_t kMaxInUseFile = 1u << 20;

// Lines split on '\n' with a trailing '\r' dropped, so in-use.txt's CRLF lines parse; lines
// ParseHoldLine rejects are skipped, and a final '\n' adds no empty line.
void AppendHolds(const std::string& text, std::vector<std::pair<FileHold, std::string>>* holds) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        FileHold hold;
        std::string path;
        if (ParseHoldLine(line, &hold, &path)) holds->emplace_back(hold, std::move(path));
        start = end + 1;
    }
}

// The machine folder's list, read without blocking and only if it is a
// regular file of reasonable size.
std::string ReadInUseFile() {
    const UniqueFd root = OpenMachineRoot();
    if (!root) return "";
    // O_NONBLOCK keeps a FIFO at this name from blocking the open; the fstat check then rejects
    // anything that is not a regular file.
    const UniqueFd file = OpenBeneath(root.get(), kInUseFile, O_RDONLY | O_NONBLOCK);
    struct stat status;
    if (!file || fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::size_t>(status.st_size) > kMaxInUseFile) {
        return "";
    }
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = read(file.get(), buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
        // The size is checked again while reading because the file can grow after fstat; going
        // over the limit turns the whole list into none.
        if (text.size() > kMaxInUseFile) return "";
    }
    return text;
}

// This program's file's name ("teskhost"), as a holder is named.
std::string ThisProgramsName() {
    std::string self(4096, '\0');
    // readlink writes no NUL, so the returned length sets the size; rfind giving npos adds one to
    // 0 and keeps the whole string.
    const ssize_t length = readlink("/proc/self/exe", &self[0], self.size());
    if (length <= 0) return "";
    self.resize(static_cast<std::size_t>(length));
    return self.substr(self.rfind('/') + 1);
}

std::vector<std::pair<FileHold, std::string>> VariableHolds() {
    std::vector<std::pair<FileHold, std::string>> holds;
    // An unset variable gives no holds.
    if (const char* variable = std::getenv(kInUseVariable)) AppendHolds(variable, &holds);
    return holds;
}

}  // namespace

// The file's holds come before the variable's, so the caller sees them in that order.
std::vector<std::pair<FileHold, std::string>> ListedHolds() {
    std::vector<std::pair<FileHold, std::string>> holds;
    AppendHolds(ReadInUseFile(), &holds);
    for (auto& held : VariableHolds()) holds.push_back(std::move(held));
    return holds;
}

FilesInUse FilesInUse::OfMachine() {
    FilesInUse inUse;
    std::vector<std::pair<FileHold, std::string>> fromFile;
    AppendHolds(ReadInUseFile(), &fromFile);
    // The file's list is read first and the variable second, which sets fromVariable; a path that
    // does not resolve or names nothing is dropped.
    for (const bool fromVariable : {false, true}) {
        for (const auto& [hold, path] : fromVariable ? VariableHolds() : fromFile) {
            ResolvedPath resolved;
            const std::u16string wide = DecodeUtf8(path.data(), path.size());
            struct stat status;
            if (ResolveParent(wide.c_str(), &resolved) &&
                fstatat(resolved.parent.get(), resolved.leaf.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
                inUse.held_.push_back({status.st_dev, status.st_ino, hold, fromVariable});
            }
        }
    }
    // held_ must be complete before this, since Keeps reads it; the names SettlePendingNames keeps
    // become pending_.
    for (const PendingName& name : SettlePendingNames([&inUse](const PendingName& n) { return inUse.Keeps(n); })) {
        inUse.pending_.push_back({name.device, name.inode});
    }
    return inUse;
}

// An in-use.txt hold always keeps the name; a variable hold keeps it only when this very process,
// matched by id and start time so a reused id does not count, made it pending; otherwise the name
// stays while its recorded holder runs, and an id of 0 never keeps it.
bool FilesInUse::Keeps(const PendingName& name) const {
    bool heldThroughVariable = false;
    for (const Held& held : held_) {
        if (held.device != name.device || held.inode != name.inode) continue;
        if (!held.fromVariable) return true;  // in-use.txt: the machine's running programs
        heldThroughVariable = true;
    }
    if (name.heldBy.id == 0) return false;
    const ProcessIdentity self = ThisProcess();
    if (name.heldBy.id == self.id && name.heldBy.start == self.start) return heldThroughVariable;
    return IsRunning(name.heldBy);
}

FileHolds FilesInUse::On(const struct stat& status) const {
    FileHolds holds;
    for (const Held& held : held_) {
        if (held.device == status.st_dev && held.inode == status.st_ino) holds.Add(held.hold);
    }
    return holds;
}

std::vector<Holder> FilesInUse::HoldersOn(const struct stat& status) const {
    std::vector<Holder> holders;
    for (const Held& held : held_) {
        if (held.device != status.st_dev || held.inode != status.st_ino) continue;
        Holder holder;
        holder.hold = held.hold;
        if (held.fromVariable) {
            // Variable holds are this process's own, named by pid and program file; in-use.txt
            // holders keep Holder's defaults.
            holder.processId = static_cast<uint32_t>(getpid());
            holder.image = ThisProgramsName();
        }
        holders.push_back(std::move(holder));
    }
    return holders;
}

bool FilesInUse::HeldThroughVariable(const struct stat& status) const {
    for (const Held& held : held_) {
        if (held.fromVariable && held.device == status.st_dev && held.inode == status.st_ino) return true;
    }
    return false;
}

bool FilesInUse::IsDeletePending(const struct stat& status) const {
    for (const Pending& pending : pending_) {
        if (pending.device == status.st_dev && pending.inode == status.st_ino) return true;
    }
    return false;
}

bool KeepNameWhileHeld(const FilesInUse& inUse, const struct stat& status, const std::string& belowRoot) {
    PendingName name;
    name.device = status.st_dev;
    name.inode = status.st_ino;
    // Only a variable hold records this process as the holder, which lets Keeps release the name
    // once the variable no longer holds the file; otherwise heldBy keeps its default.
    if (inUse.HeldThroughVariable(status)) name.heldBy = ThisProcess();
    name.path = belowRoot;
    return AddPendingName(name);
}

}  // namespace platform::posix
