// FilesInUse.h - the files of the emulated machine that a running program holds open, as Firefox holds its plug-in.
#pragma once

#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

namespace platform::posix {

// The machine folder's file that lists the files held open, one Windows
// path a line (UTF-8; blank lines are skipped).
constexpr char kInUseFile[] = "in-use.txt";
// The environment variable that lists more of them, one path a line: what
// teskhost --in-use holds for the length of its run.
constexpr char kInUseVariable[] = "TESKHOOK_IN_USE";

// The files held open elsewhere with sharing for reading only. Such a file
// cannot be deleted or written over, and a folder that holds it cannot be
// removed (ERROR_SHARING_VIOLATION); it can be read and copied from.
class FilesInUse {
public:
    // Reads both lists now; a path that names nothing holds nothing.
    static FilesInUse OfMachine();

    bool Holds(const struct stat& status) const;
    bool empty() const { return held_.empty(); }

private:
    std::vector<std::pair<dev_t, ino_t>> held_;
};

// The Windows paths that the two lists name, in their order.
std::vector<std::string> ListedFilesInUse();

}  // namespace platform::posix
