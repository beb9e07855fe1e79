// ReportFile.h - where teskhost's report goes: FILE checked and begun before anything runs, put in place at the end.
//
// FILE (--json FILE) is accepted before anything runs, or left alone with
// the reason: a name that Windows takes for a device or a file's stream,
// anything there that is no regular file, a file that is neither empty nor
// an earlier report, a read-only file, a path on the machine that the hook
// sees, in the payload folder or (on Windows) in a folder that the run reads
// or changes, and a FILE that another run is writing now. A FILE that is a
// symbolic link is the file that it leads to: the report goes there, and the
// link stays. Once accepted, every end of the run leaves this run's report
// at FILE, or no file there: never an earlier run's report, nor another
// run's. A report put in place keeps the mode of the file it replaces.
#pragma once

#include <cstdio>
#include <string>

#include "HostOptions.h"

// Where the report goes: a file, standard output, or nowhere.
struct ReportDestination {
    std::FILE* file = nullptr;  // null: no report is written
    bool toStandardOutput = false;
    std::string path;       // the report's file
    std::string temporary;  // where it is written, before it is moved onto `path`
};

// Checks the report's FILE that `options` name and begins it: "" when it is
// accepted (or none is named), and `destination` says where the report
// goes; otherwise why FILE is left alone. From then on an interrupted run
// removes its partial file and FILE.
std::string BeginReport(const HostOptions& options, ReportDestination* destination);

// Writes `text` to the destination and, for a file, moves it onto FILE:
// true when the report is in place. Otherwise false with why, and nothing of
// it stays; nor does an earlier report at FILE, which would stand for this
// run (*why says that it is removed).
bool EndReport(const ReportDestination& destination, const std::string& text, std::string* why);
