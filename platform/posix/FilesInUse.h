// FilesInUse.h - the files of the emulated machine that running programs hold: loaded, held open or mapped.
#pragma once

#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "DeletePending.h"
#include "FileHolds.h"

namespace platform::posix {

// The machine folder's file that lists the held files, one line each
// (UTF-8; blank lines are skipped), in the form of HoldLine (FileHolds.h): a
// Windows path alone is a file held open for reading, sharing reading only.
constexpr char kInUseFile[] = "in-use.txt";
// The environment variable that lists more of them, in the same form: what
// teskhost --in-use, --loaded, --mapped and --folder-in-use hold for the
// length of its run.
constexpr char kInUseVariable[] = "TESKHOOK_IN_USE";

// The holds on the machine's files, read from both lists, and the names
// whose deletion is pending while they are held (DeletePending.h). What each
// hold allows is FileHolds.h's: the emulation answers as Windows does.
class FilesInUse {
public:
    // Reads both lists now; a path that names nothing holds nothing, and a
    // line that is not a hold is skipped. Then settles the pending names:
    // each that no hold keeps any more goes.
    static FilesInUse OfMachine();

    // Every hold on the file of `status` (none for a file nobody holds).
    FileHolds On(const struct stat& status) const;
    // The same holds with their holders: this process (teskhost's holds
    // for its run) for those that TESKHOOK_IN_USE lists; for those of
    // in-use.txt, a running program that the line does not name.
    std::vector<Holder> HoldersOn(const struct stat& status) const;
    // Whether this process's TESKHOOK_IN_USE holds the file of `status`.
    bool HeldThroughVariable(const struct stat& status) const;
    // Whether the file (or folder) of `status` is a name whose deletion is
    // pending: every open of it fails.
    bool IsDeletePending(const struct stat& status) const;
    // No holds and no pending names.
    bool empty() const { return held_.empty() && pending_.empty(); }

private:
    struct Held {
        dev_t device;
        ino_t inode;
        FileHold hold;
        bool fromVariable;
    };
    struct Pending {
        dev_t device;
        ino_t inode;
    };
    bool Keeps(const PendingName& name) const;

    std::vector<Held> held_;
    std::vector<Pending> pending_;
};

// Deletes the file or folder of `status` (at `belowRoot` below the machine
// folder) as Windows deletes one that a program holds open sharing
// deleting: its name stays, listed as pending (DeletePending.h), for as long
// as `inUse`'s holds on it last. False when the list cannot be written.
bool KeepNameWhileHeld(const FilesInUse& inUse, const struct stat& status, const std::string& belowRoot);

// The holds that the two lists name, in their order, with their Windows paths.
std::vector<std::pair<FileHold, std::string>> ListedHolds();

}  // namespace platform::posix
