// HostSystem.h - what teskhost needs of the operating system, one implementation per platform.
#pragma once

#include <string>
#include <vector>

#include "HostOptions.h"
#include "qlffhook.h"

// The three entry points of a loaded hook library.
struct HookEntryPoints {
    int32_t(QLFFHOOK_CALL* initSession)(void) = nullptr;
    int32_t(QLFFHOOK_CALL* proc)(const PropertyEntry*, int32_t, int32_t, uintptr_t, LogCallback) = nullptr;
    int32_t(QLFFHOOK_CALL* closeSession)(void) = nullptr;
};

// `text` as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8Of(const std::u16string& text);

// The program's arguments without its name, as UTF-8 (on Windows read from
// the wide command line).
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Makes standard output and error carry exactly the bytes written: no CRLF translation.
void UseBinaryStandardStreams();

// The path of the hook library beside this program.
std::string DefaultLibraryPath();

// Loads the library for the life of the process and finds its entry points.
// On failure returns false with the loader's reason in *error.
bool LoadHookLibrary(const std::string& path, HookEntryPoints* entryPoints, std::string* error);

// What makes the emulated machine unusable, as a sentence for standard error:
// a machine folder that is named but missing or no folder, a registry.reg
// that is no regular file, too large, in an encoding the reader does not
// take or malformed (with its line). The hook then sees no registry; it runs
// all the same. "" when nothing is wrong, and where there is no emulation (Windows).
std::string MachineProblem();

// Points the platform emulation at a machine folder. False where there is no
// emulation (Windows), with the reason in *error.
bool SetMachineRoot(const std::string& root, std::string* error);

// Holds each file or folder for the rest of the process, as a running
// program would: a library loaded (as a running Firefox holds its plug-in), a
// file held open for reading, or a folder held open for listing (as a
// directory watcher holds it), with the sharing given. On Windows the library
// is mapped as Windows loads it, without running its code, and the file or
// folder is opened; over the emulation each is marked for the hook
// (TESKHOOK_IN_USE), and the holds end as the process ends: a name deleted
// while they held it goes then. False, with the reason, for a path that
// names no file (for a folder hold: no folder), and on Windows for a file
// that is no library Windows can load.
bool HoldFiles(const std::vector<HeldFile>& holds, std::string* error);
