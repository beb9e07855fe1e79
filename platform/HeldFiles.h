// HeldFiles.h - holds that this program makes on files and folders of the machine, as running programs hold them.
//
// teskhost makes them for its run (--loaded, --in-use, --mapped,
// --folder-in-use), and the tests make them as other running programs would
// (a Firefox that has loaded its plug-in, an editor, a virus scanner, a
// directory watcher). What a hold makes of the calls on the file is
// FileHolds.h's. One implementation per platform:
//   windows/  the hold itself: a library mapped as the loader maps it (an
//             image section, none of its code run), a file or folder opened
//             with the hold's access and sharing, a file's view mapped as
//             data (its file's and section's handles closed at once);
//   posix/    a line of the emulated machine's holds (HoldLine): this
//             program's own in TESKHOOK_IN_USE, another program's in the
//             machine folder's in-use.txt.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "FileHold.h"

namespace platform {

// Whose holds they are, as a prediction names their holder.
enum class HoldsOf {
    kThisProgram,     // this program's own, named by its process id and program file (teskhost's)
    kAnotherProgram,  // a running program that nobody names (a test's stand-in for a running Firefox)
};

// Why a hold was not made, as a value: the words that follow the path in a
// message ("names no file (error 2: The system cannot find the file
// specified.)", "names no folder: it is a file", "cannot be mapped: the file
// is empty, and Windows maps no empty file", "cannot be loaded as a library:
// error 193: ..."), and the Windows error and its text where a Win32 call
// refused it (0 and "" where none did).
struct HoldRefusal {
    std::string why;
    uint32_t error = 0;
    std::string errorText;
};

// The holds made through one of these, kept until LetGo or its end.
class HeldFiles {
public:
    explicit HeldFiles(HoldsOf whose);
    // Lets go of every hold, as a program lets go as it ends.
    ~HeldFiles();
    HeldFiles(const HeldFiles&) = delete;
    HeldFiles& operator=(const HeldFiles&) = delete;

    // Holds the file at the Windows path `path` (a folder, for kOpenFolder)
    // as `hold` says, until LetGo. False, with *refusal, where the path
    // names nothing of that kind or the hold cannot be made.
    bool Hold(const std::u16string& path, const FileHold& hold, HoldRefusal* refusal);

    // Lets go of every hold made so far: a name deleted while held goes now.
    void LetGo();

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace platform
