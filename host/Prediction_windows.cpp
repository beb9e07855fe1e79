// Prediction_windows.cpp - this Windows machine's answers for the dry run, from Win32 calls that change nothing.
//
// Each prediction opens what the real call would open, with the access and
// sharing it needs, and closes it again at once (nothing is created,
// truncated or deleted), or reads attributes. So a file that a running
// Firefox holds answers here as it would answer the real call. As in the
// real calls, the system's error boxes are off for the thread meanwhile.
#include <windows.h>

#include <string>
#include <vector>

#include "DryRun.h"
#include "windows/NoSystemErrorBoxes.h"

namespace dryrun {

namespace {

const wchar_t* W(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

// Opens `path` as the real call would, then closes it: 0, or why not.
DWORD Probe(const std::u16string& path, DWORD access, DWORD sharing, DWORD flags = 0,
            BY_HANDLE_FILE_INFORMATION* information = nullptr) {
    const HANDLE file = CreateFileW(W(path), access, sharing, nullptr, OPEN_EXISTING, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    if (information != nullptr && !GetFileInformationByHandle(file, information)) {
        ZeroMemory(information, sizeof *information);
    }
    CloseHandle(file);
    return ERROR_SUCCESS;
}

std::u16string FolderOf(const std::u16string& path) {
    const std::size_t slash = path.find_last_of(u"\\/");
    return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

// Whether a new file could be made in `folder`: it is a folder, and this
// user may add a file to it.
DWORD CanAddFileTo(const std::u16string& folder) {
    const DWORD attributes = GetFileAttributesW(W(folder));
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return ERROR_PATH_NOT_FOUND;
    }
    return Probe(folder, FILE_ADD_FILE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                 FILE_FLAG_BACKUP_SEMANTICS);
}

}  // namespace

int32_t PredictCopy(const std::u16string* source, const std::u16string& target, bool targetGone,
                    std::string* /*unknown*/) {
    const platform::NoSystemErrorBoxes quiet;
    BY_HANDLE_FILE_INFORMATION from = {};
    if (source != nullptr) {
        // CopyFileW reads its source sharing reading and deleting.
        if (const DWORD error = Probe(*source, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, 0, &from)) {
            return static_cast<int32_t>(error);
        }
    }
    const DWORD attributes = GetFileAttributesW(W(target));
    if (targetGone || attributes == INVALID_FILE_ATTRIBUTES) {
        if (!targetGone && GetLastError() != ERROR_FILE_NOT_FOUND) return static_cast<int32_t>(GetLastError());
        const DWORD error = CanAddFileTo(FolderOf(target));
        if (error == ERROR_SUCCESS && source != nullptr) {
            ULARGE_INTEGER free = {};
            const ULONGLONG size = (static_cast<ULONGLONG>(from.nFileSizeHigh) << 32) | from.nFileSizeLow;
            if (GetDiskFreeSpaceExW(W(FolderOf(target)), &free, nullptr, nullptr) && free.QuadPart < size) {
                return ERROR_DISK_FULL;
            }
        }
        return static_cast<int32_t>(error);
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return ERROR_ACCESS_DENIED;
    }
    // CopyFileW writes over the target shared with no one: any other open
    // handle (a running Firefox's) makes it fail.
    BY_HANDLE_FILE_INFORMATION to = {};
    if (const DWORD error = Probe(target, GENERIC_WRITE, 0, 0, &to)) return static_cast<int32_t>(error);
    if (source != nullptr && from.dwVolumeSerialNumber == to.dwVolumeSerialNumber &&
        from.nFileIndexHigh == to.nFileIndexHigh && from.nFileIndexLow == to.nFileIndexLow) {
        return ERROR_SHARING_VIOLATION;
    }
    return ERROR_SUCCESS;
}

int32_t PredictDelete(const std::u16string& path, std::string* /*unknown*/) {
    const platform::NoSystemErrorBoxes quiet;
    const DWORD attributes = GetFileAttributesW(W(path));
    if (attributes == INVALID_FILE_ATTRIBUTES) return static_cast<int32_t>(GetLastError());
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return ERROR_ACCESS_DENIED;
    }
    return static_cast<int32_t>(
        Probe(path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_FLAG_OPEN_REPARSE_POINT));
}

int32_t PredictTreeDelete(const std::u16string& path, std::string* unknown) {
    const platform::NoSystemErrorBoxes quiet;
    const DWORD attributes = GetFileAttributesW(W(path));
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return ERROR_FILE_NOT_FOUND;
        *unknown = "the code the shell gives for a folder whose parent is missing (0x7C here, 0x402 on Windows XP)";
        return 0x7C;
    }
    // Every entry of the tree, deepest last; links are removed, never followed.
    const DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    std::vector<std::u16string> pending{path};
    while (!pending.empty()) {
        const std::u16string entry = pending.back();
        pending.pop_back();
        const DWORD kind = GetFileAttributesW(W(entry));
        const bool folder = (kind & FILE_ATTRIBUTE_DIRECTORY) != 0 && (kind & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
        if (const DWORD error =
                Probe(entry, DELETE, sharing, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT)) {
            return static_cast<int32_t>(error);
        }
        if (!folder) continue;
        WIN32_FIND_DATAW found;
        const HANDLE listing = FindFirstFileW(W(entry + u"\\*"), &found);
        if (listing == INVALID_HANDLE_VALUE) continue;
        do {
            const std::u16string name(reinterpret_cast<const char16_t*>(found.cFileName));
            if (name != u"." && name != u"..") pending.push_back(entry + u"\\" + name);
        } while (FindNextFileW(listing, &found));
        FindClose(listing);
    }
    return ERROR_SUCCESS;
}

}  // namespace dryrun
