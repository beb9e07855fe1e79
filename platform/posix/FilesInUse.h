// FilesInUse.h - the files of the emulated machine that running programs hold: loaded, held open or mapped.
#pragma once

#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "FileHolds.h"

namespace platform::posix {

// The machine folder's file that lists the held files, one line each
// (UTF-8; blank lines are skipped), in the form of HoldLine (FileHolds.h): a
// Windows path alone is a file held open for reading, sharing reading only.
constexpr char kInUseFile[] = "in-use.txt";
// The environment variable that lists more of them, in the same form: what
// teskhost --in-use, --loaded and --mapped hold for the length of its run.
constexpr char kInUseVariable[] = "TESKHOOK_IN_USE";

// The holds on the machine's files, read from both lists. What each hold
// allows is FileHolds.h's: the emulation answers as Windows does.
class FilesInUse {
public:
    // Reads both lists now; a path that names nothing holds nothing, and a
    // line that is not a hold is skipped.
    static FilesInUse OfMachine();

    // Every hold on the file of `status` (none for a file nobody holds).
    FileHolds On(const struct stat& status) const;
    bool empty() const { return held_.empty(); }

private:
    struct Held {
        dev_t device;
        ino_t inode;
        FileHold hold;
    };
    std::vector<Held> held_;
};

// The holds that the two lists name, in their order, with their Windows paths.
std::vector<std::pair<FileHold, std::string>> ListedHolds();

}  // namespace platform::posix
