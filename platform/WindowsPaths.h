// WindowsPaths.h - a Windows path as Win32 normalises it before any file call sees it.
//
// One rule for the emulated machine's files, teskhost's payload and the dry
// run's record of what a run changed, on both platforms, as "File path
// formats on Windows systems" states it and Wine 8.0 does it:
//   - '\' and '/' both separate, and runs of them count as one;
//   - "." is dropped, ".." removes the part before it and never climbs above
//     the drive;
//   - a part followed by a separator loses one period at its end, wherever
//     it stands ("C:\Mozilla Firefox.\plugins" is "C:\Mozilla Firefox\plugins");
//     one that ends in a blank is kept as written;
//   - unless the path ends in a separator, its last part loses all its
//     periods and blanks at the end ("C:\Corvane. ." is "C:\Corvane").
// A path that begins "\\?\" skips all of this: "\\?\C:\a\b" is taken as
// written, '\' alone separating.
// A device path whose device is a drive ("\\.\C:\a", and "//?/C:/a", which
// is no "\\?\" path) is normalised as a path on that drive.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// A path on a drive of the machine, normalised: the drive's letter in upper
// case and the names below the drive's root, in order.
struct WindowsPath {
    char16_t drive = u'C';
    std::vector<std::u16string> names;
};

// Normalises `path` as Win32 does. "X:\a\b" is on drive X; a path that starts
// with one separator, and a relative path, are on drive C (the machines here
// have no current folder). Fails for UNC paths ("\\server\share"), devices
// that are no drive's folder ("\\.\pipe\x", "\\.\C:"), a "\\?\" path that
// names no drive's folder ("\\?\UNC\...", "\\?\C:") or holds an empty, "."
// or ".." name, and a name that normalising leaves as ".." ("C:\a\...\b").
bool NormaliseWindowsPath(const std::u16string& path, WindowsPath* result);

// MAX_PATH: the longest path, its NUL included, that Win32's file calls
// (CopyFileW, DeleteFileW, GetFileAttributesW, SetFileAttributesW) take
// where long paths are not enabled for the calling program ("Maximum Path
// Length Limitation": Windows before 10 version 1607, and since then every
// program without longPathAware in its manifest or on a machine without
// LongPathsEnabled). The shell's file operations are bound to it always.
constexpr std::size_t kMaxPath = 260;

// Whether those file calls refuse `path` where long paths are not enabled:
// its full path, as Win32 forms it before the call ("C:", each name with the
// separator before it, a separator at the end kept; a device path with its
// "\\.\" prefix), is 260 units or more, so that with its NUL it no longer
// fits in MAX_PATH. A "\\?\" path is never refused so: that prefix is how a
// program asks for long paths. (A path that does not normalise, such as a
// UNC path, names no drive of the machines here and is not measured.) Windows then answers ERROR_PATH_NOT_FOUND, as
// its file calls answer every path they cannot convert.
bool ExceedsMaxPath(const std::u16string& path);

// Whether `path` is a "\\?\" or a device path ("\\.\", "//?/"): the shell's
// file operations take neither.
bool IsPrefixedPath(const std::u16string& path);

// The path as Windows tells paths apart, for comparing them: normalised, the
// drive and each name upper-cased (WindowsNames.h), joined with '\'
// ("C:\PROGRAM FILES\MOZILLA FIREFOX"). A path that does not normalise is
// only upper-cased, each run of separators made one '\', with none at the end.
std::u16string PathKey(const std::u16string& path);

// Whether each folder on the way to the folder `folder` (an absolute path
// "X:\..."), and that folder itself, is the folder that the paths below it
// pass through. Windows drops the blanks and periods at the end of a path's
// last name, but of a name inside a path only one period: it makes the
// folder Corvane of "C:\Corvane ", while "C:\Corvane \x" and
// "C:\Programs \Corvane\x" lie in folders that no such path makes.
bool PathsBelowPassThroughEachFolder(const std::u16string& folder);

}  // namespace platform
