// HeldFiles.cpp - holds on the emulated machine's files: lines of its lists of holds, this program's or another's.
#include "HeldFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "FileHolds.h"
#include "FilesInUse.h"
#include "MachineRoot.h"
#include "Unicode.h"

namespace platform {

struct HeldFiles::State {
    HoldsOf whose = HoldsOf::kThisProgram;
    bool held = false;  // a hold was made through this since the last LetGo
};

namespace {

// Why `path` cannot take the hold, or "": it must name a file (a folder,
// for a folder's hold) of the machine, and one that Windows would map.
std::string Refusal(const std::u16string& path, const FileHold& hold) {
    const bool folderWanted = hold.kind == FileHold::Kind::kOpenFolder;
    posix::ResolvedPath resolved;
    struct stat status;
    if (!posix::ResolveParent(path.c_str(), &resolved) ||
        fstatat(resolved.parent.get(), resolved.leaf.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::string("names no ") + (folderWanted ? "folder" : "file") + " of the machine";
    }
    if (S_ISDIR(status.st_mode) != folderWanted) {
        return folderWanted ? "names no folder: it is a file" : "names no file: it is a folder";
    }
    // CreateFileMapping refuses an empty file (ERROR_FILE_INVALID): no program holds one so.
    if (hold.kind == FileHold::Kind::kMapped && status.st_size == 0) {
        return "cannot be mapped: the file is empty, and Windows maps no empty file";
    }
    if (path.find(u'\n') != std::u16string::npos) return "holds a line break";
    return "";
}

// Adds the line to this program's list, TESKHOOK_IN_USE.
void ListAsThisProgramsHold(const std::string& line) {
    const char* listed = std::getenv(posix::kInUseVariable);
    const std::string list = (listed != nullptr ? listed : "") + line + "\n";
    setenv(posix::kInUseVariable, list.c_str(), 1);
}

// Adds the line to the machine folder's in-use.txt, the list of the other
// running programs' holds, with a Windows line end; "" or why it cannot.
std::string ListAsAnotherProgramsHold(const std::string& line) {
    const posix::UniqueFd root = posix::OpenMachineRoot();
    const posix::UniqueFd list =
        root ? posix::OpenBeneath(root.get(), posix::kInUseFile, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, 0644)
             : posix::UniqueFd();
    const std::string text = line + "\r\n";
    if (!list || write(list.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        return std::string("cannot be held: the machine's ") + posix::kInUseFile +
               " cannot be written: " + std::strerror(errno);
    }
    return "";
}

}  // namespace

HeldFiles::HeldFiles(HoldsOf whose) : state_(new State) { state_->whose = whose; }

HeldFiles::~HeldFiles() {
    if (state_->held) LetGo();
}

bool HeldFiles::Hold(const std::u16string& path, const FileHold& hold, HoldRefusal* refusal) {
    *refusal = HoldRefusal();
    refusal->why = Refusal(path, hold);
    if (!refusal->why.empty()) return false;
    const std::string line = HoldLine(hold, EncodeUtf8Replacing(path.data(), path.size()));
    if (state_->whose == HoldsOf::kThisProgram) {
        ListAsThisProgramsHold(line);
    } else {
        refusal->why = ListAsAnotherProgramsHold(line);
        if (!refusal->why.empty()) return false;
    }
    state_->held = true;
    return true;
}

void HeldFiles::LetGo() {
    // A list is its programs' holds, whoever wrote each line: they all end
    // together, as a program's end closes all its handles.
    if (state_->whose == HoldsOf::kThisProgram) {
        unsetenv(posix::kInUseVariable);
    } else if (const posix::UniqueFd root = posix::OpenMachineRoot()) {
        (void)unlinkat(root.get(), posix::kInUseFile, 0);
    }
    state_->held = false;
    // The holders have let go: a name deleted while they held it goes now,
    // as on Windows with their last handle.
    (void)posix::FilesInUse::OfMachine();
}

}  // namespace platform
