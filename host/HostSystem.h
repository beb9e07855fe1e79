// HostSystem.h - what teskhost needs of the operating system, one implementation per platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "FileCallRecord.h"
#include "HostOptions.h"
#include "qlffhook.h"

// What the system tells of the run, as the run's types hold it (RunModel.h).
struct MachineDescription;
enum class VersionFrom : uint8_t;
enum class FileCallRecording : uint8_t;

// The three entry points of a loaded hook library.
struct HookEntryPoints {
    int32_t(QLFFHOOK_CALL* initSession)(void) = nullptr;
    int32_t(QLFFHOOK_CALL* proc)(const PropertyEntry*, int32_t, int32_t, uintptr_t, LogCallback) = nullptr;
    int32_t(QLFFHOOK_CALL* closeSession)(void) = nullptr;
};

// `text` as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8Of(const std::u16string& text);

// The standard streams that teskhost was started without, each of which
// now goes to the null device.
struct MissingStandardStreams {
    bool input = false;
    bool output = false;
    bool error = false;
};

// Keeps descriptors 0 to 2 taken before anything else is opened: each that
// is closed gets the null device, so that no file opened later takes its
// number and receives what is written to standard output or error. On
// Windows, where the C runtime keeps the descriptor of a missing standard
// handle taken by no handle at all (writes to it fail), the stream and the
// standard handle get the null device. *missing says which were missing.
// False when it cannot be opened.
bool KeepStandardStreamsTaken(MissingStandardStreams* missing);

// The program's command line, its name first, as UTF-8 (on Windows read
// from the wide command line).
std::vector<std::string> ProgramCommandLine(int argc, char** argv);

// This process's id, as the operating system numbers it.
unsigned long ThisProcessId();

// `size` bytes from the operating system's source of random numbers; false
// when it gives none.
bool RandomBytes(unsigned char* bytes, std::size_t size);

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

// ---------------------------------------------------------------- the report

// The version that the loaded library carries: on Windows its version
// resource (FILEVERSION, "1.0.0", a fourth part only when not 0), on POSIX
// its version note (hook/VersionNote.cpp); "" when it carries none. The
// library is the one that holds `entryPoints`. *from says where it was read.
std::string LoadedLibraryVersion(const HookEntryPoints& entryPoints, VersionFrom* from);

// The machine the hook sees: the emulation with its folder, or Windows
// (under Wine, with Wine's version); its ANSI code page, in which the hook's
// log lines are.
MachineDescription DescribeMachine();

// A log line's bytes, in the ANSI code page of the machine the hook runs on,
// as UTF-8 in *text. False when *text does not give the same bytes back in
// that code page (bytes that it does not define); *text is then what could
// be read, each undefined byte or sequence as U+FFFD.
bool LogLineText(const std::string& bytes, std::string* text);

// From now on records each file call that the loaded library makes (the
// library that holds `entryPoints`): on Windows by pointing its imports of
// the file calls at teskhost's own, which make the call and record it; over
// the emulation through its journal (platform/posix/FileCallJournal.h). The
// library itself is not changed. *how says which; false, with the reason,
// when the calls cannot be recorded.
bool StartRecordingFileCalls(const HookEntryPoints& entryPoints, FileCallRecording* how, std::string* error);

// The file calls recorded since the last call of this, in order
// (platform/FileCallRecord.h).
std::vector<platform::FileCallRecord> RecordedFileCalls();

// The report is written into a new file beside its path, named in UTF-8,
// and moved onto that path once the run has ended (PutReportInPlace): until
// then a file of that name stays as it was. Null, with the reason, when the
// new file cannot be made, or what was opened is no regular file (a disk
// file, on Windows: a name that Windows takes for a device opens the
// device); `temporary` is its name.
std::FILE* OpenReportFile(const std::string& path, std::string* temporary, std::string* error);

// Why another teskhost run is writing its report to `path` now, naming its
// process, or "". Each run writes its report into a partial file of its
// own beside `path`, named for its process (OpenReportFile: `own`, made
// before this is asked, so that of two runs begun at once at least one sees
// the other), and holds it until the report is in place: natively a lock on
// it, on Windows an open that shares no reading. A partial file that no run
// holds (natively: nor does the process it names run) is what a run that
// was ended from outside left, and is removed.
std::string AnotherRunWritingTheReport(const std::string& path, const std::string& own);

// The file that a report at `path` is written into: where the last part of
// `path` is a symbolic link, the file at the end of its links (a relative
// link read from the link's folder), so that the link stays and its target
// gets the report; `path` itself otherwise. On Windows the same for a
// symbolic link (a reparse point), as the system resolves it.
std::string FileBehindLinks(const std::string& path);

// Whether the file at `path` is read-only: natively a mode without a write
// bit, or one that this user may not write; on Windows its read-only
// attribute. A report does not replace it.
bool IsReadOnlyFile(const std::string& path);

// Opens the file at `path` (UTF-8) for reading its bytes; null when it
// cannot. (No std::ifstream: teskhost.exe links the C++ runtime of the
// win32 thread model, whose file buffer holds a lock of another size than
// the headers' std::basic_filebuf.)
std::FILE* OpenFileToRead(const std::string& path);

// From now on, a run ended from outside (natively SIGINT, SIGTERM, SIGHUP
// or SIGPIPE; on Windows Ctrl+C, Ctrl+Break, its console closed, the user
// logging off or the system shutting down) first removes `temporary` and
// `path`: no partial file stays, and no earlier report stands for the
// interrupted run. Then it ends as that signal or event ends a program, so
// that its exit status still says so. Natively the handler makes no call
// but unlink, signal and raise, with the paths made before.
void RemoveReportIfInterrupted(const std::string& temporary, const std::string& path);

// From now on an interruption removes nothing: the report is in place.
void KeepReportIfInterrupted();

// Whether the file name at the end of `path` is one that Windows takes for
// a device, in any folder (NUL, nul.json, CON, COM1 ...): on Windows the
// report is then refused. On POSIX false: such a name is a file's like any
// other, and a device is a file that is there (/dev/null), no regular file.
bool NamesAWindowsDevice(const std::string& path);

// Whether a file at `path` would lie in `folder` or in a folder below it,
// however either is named: by its path with every link resolved (on Windows
// Vista and later), and by identity, the folder that would hold the file
// compared as files are with `folder` and every folder of its tree (walked
// into no link), natively by device and inode, on Windows by volume and file
// index, so that letter case, short names, a bind mount or a drive letter
// mapped onto one of its folders do not matter.
bool IsInFolder(const std::string& path, const std::string& folder);

// Why the report could not replace the file that stands at `path` when the
// run ends, as things stand now, or "": on Windows a file that another
// program holds open, which cannot be opened for deleting while sharing
// nothing (MoveFileExW could not replace it, nor DeleteFileW remove an
// earlier report there). Natively "": a name is replaced whoever holds the
// file.
std::string WhyReportCannotReplace(const std::string& path);

// Moves the closed report `temporary` onto `path` when it is `complete`;
// false, with the reason, when it cannot, and false when it is not complete.
// A report that is not put in place is removed. One put in place keeps the
// mode of the file it replaces (natively its permission bits, and its owner
// where this user may give it; on Windows its hidden, system and
// not-content-indexed attributes). Either way the run's hold on its partial
// file ends.
bool PutReportInPlace(const std::string& temporary, const std::string& path, bool complete, std::string* error);

// Whether a file at `path` would be a file of the machine that the hook
// sees, where a report would change the machine: natively a file below the
// machine folder (TESKHOOK_ROOT). On Windows the machine is the whole system,
// and this is false (MachineFoldersOfTheRun names its parts that a run reads
// or changes).
bool IsOnTheMachine(const std::string& path);

// A folder of the machine whose tree a run reads or changes, as this system
// names it, and what it is, in words.
struct FolderOfTheRun {
    std::string path;
    std::string what;
};

// On Windows the folders of the machine that the run `options` describe
// reads or changes, where a report would change what the run sees: Firefox's
// folder as the registry names it (App Paths "Path", read whole), and the
// folder that INSTALLDIR names (where the payload goes and the plug-in's
// source is). Natively none: they lie on the machine (IsOnTheMachine).
std::vector<FolderOfTheRun> MachineFoldersOfTheRun(const HostOptions& options);

// Whether the last part of `path` names a stream of a file (on Windows: a
// ':' after the drive, "C:\r.json:alt"), which Windows writes beside the
// file's data. Natively false: ':' is a plain character of a name.
bool NamesAFileStream(const std::string& path);
