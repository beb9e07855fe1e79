// Payload.cpp - INSTALLDIR is a folder of this Windows machine as it stands, changed only beneath itself.
//
// Only an absolute INSTALLDIR below a drive's root is taken, and nothing is
// changed through a reparse point (a junction or a symbolic link): each
// change first looks at every part of its path below the drive's root, so an
// uninstall never deletes payload-named files wherever a link leads.
#include <windows.h>

#include <system_error>

#include "Payload.h"
#include "Prediction.h"

namespace fs = std::filesystem;

namespace {

// The attributes of `path`, or INVALID_FILE_ATTRIBUTES.
DWORD AttributesOf(const std::wstring& path) { return GetFileAttributesW(path.c_str()); }

// What is at `path`, an absolute path below a drive's root, looking at each
// of its parts in turn: a reparse point or a file on the way blocks.
EntryKind KindOf(const std::wstring& path) {
    for (std::size_t end = path.find(L'\\', 3);; end = path.find(L'\\', end + 1)) {
        const std::wstring part = path.substr(0, end);
        const DWORD attributes = AttributesOf(part);
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            const DWORD error = GetLastError();
            if (error == ERROR_INVALID_NAME) return EntryKind::kBadName;
            return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? EntryKind::kMissing
                                                                                  : EntryKind::kBlocked;
        }
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntryKind::kBlocked;
        const bool isFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (end == std::wstring::npos) return isFolder ? EntryKind::kFolder : EntryKind::kFile;
        if (!isFolder) return EntryKind::kBlocked;
    }
}

std::wstring PathOf(const InstallFolder& folder, const std::string& relative) {
    std::wstring path = folder.shown.wstring();
    if (!relative.empty()) path += L"\\" + fs::u8path(relative).make_preferred().wstring();
    return path;
}

// Where a change may go: every part of its path is a folder (or, for the
// last, missing or of the kind wanted), none a reparse point.
bool MayChange(const InstallFolder& folder, const std::string& relative, std::string* error) {
    const std::wstring path = PathOf(folder, relative);
    if (KindOf(path) == EntryKind::kBlocked) {
        if (error != nullptr) *error = fs::path(path).u8string() + " is, or lies behind, a reparse point or a file";
        return false;
    }
    return true;
}

// Why the call failed, when the platform's own checks (those of the dry run)
// tell more than its code `error`; "" otherwise.
std::string WhyRefused(const platform::FileAnswer& predicted, int32_t error) {
    return predicted.error == error ? predicted.why : std::string();
}

}  // namespace

bool InstallDirFolder(const std::string& installDir, InstallFolder* folder, std::string* error) {
    const int units =
        MultiByteToWideChar(CP_UTF8, 0, installDir.data(), static_cast<int>(installDir.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(units > 0 ? units : 0), L'\0');
    if (units > 0) {
        MultiByteToWideChar(CP_UTF8, 0, installDir.data(), static_cast<int>(installDir.size()), &wide[0], units);
    }
    for (wchar_t& c : wide) {
        if (c == L'/') c = L'\\';
    }
    while (wide.size() > 3 && wide.back() == L'\\') wide.pop_back();
    if (!IsFolderBelowDriveRoot(installDir)) {
        *error = "INSTALLDIR '" + installDir + "' is not a folder below a drive's root (X:\\folder)";
        return false;
    }
    folder->shown = fs::path(wide);
    folder->windows.assign(wide.begin(), wide.end());
    return true;
}

bool CheckInstallDrive(const InstallFolder& folder, std::string* error) {
    const DWORD root = AttributesOf(folder.shown.wstring().substr(0, 3));
    if (root != INVALID_FILE_ATTRIBUTES && (root & FILE_ATTRIBUTE_DIRECTORY) != 0) return true;
    *error = "INSTALLDIR lies on drive " + folder.shown.u8string().substr(0, 2) + ", which this machine does not have";
    return false;
}

EntryKind InstallEntryKind(const InstallFolder& folder, const std::string& relative) {
    return KindOf(PathOf(folder, relative));
}

bool MakeInstallSubfolder(const InstallFolder& folder, const std::string& relative, std::string* error) {
    if (!MayChange(folder, relative, error)) return false;
    std::error_code failure;
    fs::create_directories(PathOf(folder, relative), failure);
    if (failure) *error = failure.message();
    return !failure;
}

platform::FileAnswer CopyIntoInstallFolder(const InstallFolder& folder, const fs::path& source,
                                           const std::string& relative) {
    std::string blocked;
    if (!MayChange(folder, relative, &blocked)) return platform::Refusal(ERROR_ACCESS_DENIED, blocked);
    // CopyFileW itself: MinGW's std::filesystem::copy_file refuses to write
    // over an existing file ("File exists") even when told to.
    if (CopyFileW(source.wstring().c_str(), PathOf(folder, relative).c_str(), FALSE)) return platform::FileAnswer();
    const auto error = static_cast<int32_t>(GetLastError());
    uint32_t unused = 0;
    return platform::Refusal(
        error, WhyRefused(platform::PredictCopy(nullptr, InstalledPath(folder, relative), false, &unused), error));
}

platform::FileFacts PayloadSourceFacts(const fs::path& file) {
    return platform::FactsAsTheyStand(file.u16string(), platform::FileCall::kCopyFrom);
}

platform::FileAnswer PayloadSourceHolds(const fs::path& file) {
    return platform::PredictHoldsAnswer(file.u16string(), platform::FileCall::kCopyFrom);
}

uint32_t PayloadFileAttributes(const fs::path& file) {
    const DWORD attributes = AttributesOf(file.wstring());
    if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
    return attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
}

int32_t PayloadFileContents(const fs::path& file, std::string* bytes) {
    return platform::ContentsAsTheyStand(file.u16string(), bytes);
}

platform::FileAnswer RemoveFileFromInstallFolder(const InstallFolder& folder, const std::string& relative) {
    std::string blocked;
    if (!MayChange(folder, relative, &blocked)) return platform::Refusal(ERROR_ACCESS_DENIED, blocked);
    // DeleteFileW itself: one that a running program holds, a read-only file
    // and a folder stay.
    // A file held open sharing deleting keeps its name, and its folders stay.
    if (DeleteFileW(PathOf(folder, relative).c_str())) return platform::FileAnswer();
    const auto error = static_cast<int32_t>(GetLastError());
    return platform::Refusal(error, WhyRefused(platform::PredictDelete(InstalledPath(folder, relative)), error));
}

bool RemoveEmptyFolderFromInstallFolder(const InstallFolder& folder, const std::string& relative) {
    // RemoveDirectoryW removes only an empty folder, never a file.
    return MayChange(folder, relative, nullptr) && RemoveDirectoryW(PathOf(folder, relative).c_str()) != 0;
}
