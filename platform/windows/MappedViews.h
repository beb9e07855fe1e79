// MappedViews.h - which running programs have a file mapped into their memory as data, found by looking into each.
//
// A file mapped as data (CreateFileMapping and MapViewOfFile, its handle
// closed after; LoadLibraryEx with LOAD_LIBRARY_AS_DATAFILE) shows in no
// open: every probe of the file itself succeeds, as if nothing held it. What
// shows it is the memory of the program that maps it: its regions
// (VirtualQueryEx), and the file behind each view mapped as data
// (GetMappedFileName). So every running program is looked into, once, and
// the views are compared with the file by its identity (volume and file
// index), so that another letter case, a short name or another link to the
// same file is the same file.
//
// The same look finds which programs have a library loaded: the images in
// their memory (MEM_IMAGE), each with its file, as the loader maps them.
//
// A program that cannot be looked into is named as such, with why: one that
// this user may not open for querying (another user's, a protected one, the
// kernel's System process, where drivers map files), a 64-bit program (the
// 32-bit teskhost.exe sees only the lowest 4 GiB of its memory), and one not
// reached, or not looked into whole, in the time allowed. Whether it maps
// the file cannot be known.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "FileHold.h"

namespace platform::windows {

// A running program, as its memory was looked into.
struct ProgramViews {
    uint32_t process = 0;
    std::string name;                       // its program file's name, UTF-8 ("firefox.exe")
    std::vector<std::u16string> dataViews;  // the files of its views mapped as data, as Windows names them
    std::vector<std::u16string> images;     // the files of its images: itself and the libraries it has loaded
    std::string notLookedInto;              // why its memory could not be looked into, whole; "" when it was
};

// Who has one file mapped (or loaded), as far as it can be known.
struct Mappers {
    // The programs that map it: "firefox.exe, process 1234"; "; " between
    // several. "" when no program that was looked into maps it.
    std::string heldBy;
    // The programs that could not be looked into, by why: "access denied:
    // System (process 4), csrss.exe (process 500); a 64-bit program: ...";
    // "" when every one was.
    std::string notLookedInto;
    // The programs of heldBy, as holders of the file.
    std::vector<Holder> holders;
};

// Reads `programs` for one file: `isTheFile` says whether a view's file (as
// Windows names it) is the file asked about. FindMappers reads the views
// mapped as data, FindLoaders the images.
Mappers FindMappers(const std::vector<ProgramViews>& programs,
                    const std::function<bool(const std::u16string&)>& isTheFile);
Mappers FindLoaders(const std::vector<ProgramViews>& programs,
                    const std::function<bool(const std::u16string&)>& isTheFile);

// Every running program, looked into now: this one whole, the others on 8
// threads for as long as they answer, within the time allowed (30 s unless
// SetLookingTime says otherwise, Prediction.h). A program that has not
// answered for 2 s (or ten times the longest wait for an answer seen, where
// that is longer) is given up, and its thread replaced: under Wine a program
// that cannot answer, one starting or stopped, never does
// (kProgramAnswersForItsMemory in wine-deviations.json).
std::vector<ProgramViews> LookIntoRunningPrograms();

// The programs that have the file `path` mapped as data, or loaded as a
// library. The running programs are looked into at the first call, and
// their views taken as they stood then for the rest of this process: a dry
// run is one moment of the machine.
Mappers ProgramsThatMap(const std::u16string& path);
Mappers ProgramsThatLoad(const std::u16string& path);

}  // namespace platform::windows
