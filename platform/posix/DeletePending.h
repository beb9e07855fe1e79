// DeletePending.h - the emulated machine's names whose deletion is pending, kept until nothing holds them.
//
// Windows deletes a file (or folder) that a program holds open sharing
// deleting only by marking it: its name stays, and its folder is not empty,
// until the last program that holds it closes it; meanwhile every open of
// the name fails (ERROR_ACCESS_DENIED, from STATUS_DELETE_PENDING). The
// emulation keeps such a name on disk and lists it in the machine folder,
// with what keeps it:
//   - a hold that in-use.txt lists, for as long as the line is there;
//   - a hold that TESKHOOK_IN_USE lists in the process that deleted it
//     (teskhost --in-use holds so for its run), for as long as that process
//     runs and its variable lists it.
// Once nothing keeps it, the name goes: at the next call that reads the
// machine's holds (FilesInUse.h), and when teskhost ends.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace platform::posix {

// The machine folder's list, one name a line:
//   DEVICE INODE PROCESS START|PATH
// PATH below the machine folder as the name stands on disk ("drive_c/a/b");
// DEVICE and INODE tell the file from a later one of that name; PROCESS and
// START (its start in clock ticks after boot) are the process whose
// TESKHOOK_IN_USE held it as it was deleted, "0 0" for none.
constexpr char kDeletePendingFile[] = "delete-pending.txt";

// A running process, told apart from a later one that gets its id.
struct ProcessIdentity {
    long id = 0;
    unsigned long long start = 0;  // 0: not known
};

ProcessIdentity ThisProcess();
bool IsRunning(const ProcessIdentity& process);

struct PendingName {
    dev_t device = 0;
    ino_t inode = 0;
    ProcessIdentity heldBy;  // id 0: no process's variable held it
    std::string path;        // below the machine folder
};

// Lists `name` (in place of an earlier line for the same file). False when
// the list cannot be written, or the path holds a line break.
bool AddPendingName(const PendingName& name);

// Goes through the list under its lock. A name that is gone, or is another
// file now, leaves the list; one that `kept` says nothing keeps any more is
// removed (a folder only while it is empty) and leaves it. Returns the names
// that stay pending; none, at the cost of one look, when there is no list.
std::vector<PendingName> SettlePendingNames(const std::function<bool(const PendingName&)>& kept);

}  // namespace platform::posix
