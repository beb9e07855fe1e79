// Holds.h - teskhost's holds on the machine's files for its run: --loaded, --in-use, --mapped and --folder-in-use.
#pragma once

#include <string>
#include <vector>

#include "HostOptions.h"

// Holds each file or folder for the rest of the process, as a running
// program would, teskhost named as the holder (platform/HeldFiles.h): a
// library loaded (as a running Firefox holds its plug-in), a file held open
// for reading, or a folder held open for listing (as a directory watcher
// holds it), with the sharing given, or a file mapped into memory as data
// (as a virus scanner maps it). On Windows the library is mapped as Windows
// loads it, without running its code, the file or folder is opened, and a
// view of the mapped file is made and its handles closed; over the emulation
// each is marked for the hook (TESKHOOK_IN_USE). The holds end as teskhost
// returns from main, before its exit status is known: a name deleted while
// they held it is gone by the time another program can see that status. The holds that
// keep no handle open (a library loaded, a file mapped) are made first, as
// made before the others: so a file can be mapped, or loaded, that another
// hold keeps open without sharing reading. False, with the reason, for the
// first hold that cannot be made: a path that names no file (for a folder
// hold: no folder), an empty file to map (Windows maps none), and on Windows
// a file that is no library Windows can load.
bool HoldFiles(const std::vector<HeldFile>& holds, std::string* error);
