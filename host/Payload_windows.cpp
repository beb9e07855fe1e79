// Payload_windows.cpp - INSTALLDIR is a folder of this Windows machine as it stands.
#include <windows.h>

#include <system_error>

#include "Payload.h"

namespace fs = std::filesystem;

// The UTF-8 path is widened in two passes: the first asks how many UTF-16 units it needs, the
// second fills a buffer of exactly that size. Only `shown` is set here; `windows` and `belowRoot`
// keep whatever they held.
bool InstallDirFolder(const std::string& installDir, InstallFolder* folder, std::string* error) {
    const int units = MultiByteToWideChar(CP_UTF8, 0, installDir.data(), static_cast<int>(installDir.size()), nullptr, 0);
    // An empty INSTALLDIR gives zero units and ends here.
    if (units <= 0) {
        *error = "INSTALLDIR '" + installDir + "' names no folder";
        return false;
    }
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, installDir.data(), static_cast<int>(installDir.size()), &wide[0], units);
    folder->shown = fs::path(wide);
    return true;
}

bool MakeInstallSubfolder(const InstallFolder& folder, const std::string& relative, std::string* error) {
    std::error_code failure;
    // Each missing folder on the way is made, so "a/b" makes a, then a/b; a folder already there
    // is no failure.
    fs::create_directories(folder.shown / fs::u8path(relative), failure);
    if (failure) *error = failure.message();
    return !failure;
}

bool CopyIntoInstallFolder(const InstallFolder& folder, const fs::path& source, const std::string& relative,
                           std::string* error) {
    std::error_code failure;
    // overwrite_existing replaces a file already at the target instead of failing.
    fs::copy_file(source, folder.shown / fs::u8path(relative), fs::copy_options::overwrite_existing, failure);
    if (failure) *error = failure.message();
    return !failure;
}

bool RemoveFromInstallFolder(const InstallFolder& folder, const std::string& relative, bool isFolder) {
    std::error_code failure;
    const fs::path target = folder.shown / fs::u8path(relative);
    // A folder that still holds entries is left alone. A target that cannot be read also returns
    // false, because is_empty then reports false.
    if (isFolder && !fs::is_empty(target, failure)) return false;
    // A missing target gives false, and so does any failure, since the error code is not looked
    // at.
    return fs::remove(target, failure);
}
