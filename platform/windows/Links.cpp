// Links.cpp - the platform interface over the Win32 calls themselves: links (reparse points) and paths too long for the
// shell in a folder tree.
//
// The walk allocates nothing: one path buffer and a listing per level, on the
// stack. It stops at the first link or path of MAX_PATH units or more, so it
// never needs a longer buffer.
#include "Platform.h"

#include <utility>

#include "windows/NoSystemErrorBoxes.h"
#include "windows/Owned.h"

namespace platform {

namespace {

constexpr std::size_t kRoom = MAX_PATH + 3;  // a path, its "\*" and its NUL

bool IsLink(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

bool IsFolder(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

bool IsDotOrDotDot(const WCHAR* name) {
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

std::size_t Length(const WCHAR* text) {
    std::size_t length = 0;
    while (text[length] != L'\0') ++length;
    return length;
}

// Lists the folder path[0, length), its first entry into `entry`.
windows::UniqueFind OpenListing(WCHAR* path, std::size_t length, WIN32_FIND_DATAW* entry) noexcept {
    path[length] = L'\\';
    path[length + 1] = L'*';
    path[length + 2] = L'\0';
    return windows::UniqueFind(FindFirstFileW(path, entry));
}

// The walk's open folders, from the first down, each with its search: the
// deepest is listed next. Those still open close, deepest first, on every
// way out.
class OpenFolders {
public:
    struct Level {
        HANDLE listing;
        std::size_t length;  // of the folder's path
    };

    OpenFolders() = default;
    OpenFolders(const OpenFolders&) = delete;
    OpenFolders& operator=(const OpenFolders&) = delete;
    ~OpenFolders() {
        while (depth_ > 0) CloseDeepest();
    }

    std::size_t Depth() const { return depth_; }
    bool Full() const { return depth_ == sizeof levels_ / sizeof levels_[0]; }
    const Level& Deepest() const { return levels_[depth_ - 1]; }
    void Open(windows::UniqueFind listing, std::size_t length) { levels_[depth_++] = Level{listing.release(), length}; }
    void CloseDeepest() { windows::SearchKind::Close(levels_[--depth_].listing); }

private:
    Level levels_[kRoom / 2];  // each level adds a separator and a name
    std::size_t depth_ = 0;
};

// Whether anything below the folder path[0, length) is a link, or has a
// path of MAX_PATH units or more.
bool FolderHoldsLinkOrLongPath(WCHAR* path, std::size_t length) noexcept {
    OpenFolders folders;
    WIN32_FIND_DATAW entry;
    windows::UniqueFind root = OpenListing(path, length, &entry);
    if (!root) return false;
    folders.Open(std::move(root), length);
    bool listed = true;  // `entry` holds the deepest level's next entry
    bool found = false;
    while (folders.Depth() > 0 && !found) {
        const OpenFolders::Level level = folders.Deepest();
        if (!listed && FindNextFileW(level.listing, &entry) == 0) {
            folders.CloseDeepest();
            continue;
        }
        listed = false;
        if (IsDotOrDotDot(entry.cFileName)) continue;
        const std::size_t nameLength = Length(entry.cFileName);
        const std::size_t entryLength = level.length + 1 + nameLength;
        if (IsLink(entry.dwFileAttributes) || entryLength >= MAX_PATH || folders.Full()) {
            found = true;
            continue;
        }
        if (!IsFolder(entry.dwFileAttributes)) continue;
        path[level.length] = L'\\';
        for (std::size_t i = 0; i < nameLength; ++i) path[level.length + 1 + i] = entry.cFileName[i];
        windows::UniqueFind child = OpenListing(path, entryLength, &entry);
        if (!child) continue;
        folders.Open(std::move(child), entryLength);
        listed = true;
    }
    return found;
}

// The attributes of the entry at `path`, as its folder lists it (a search
// for its name alone), or INVALID_FILE_ATTRIBUTES. Not GetFileAttributesW:
// a host that watches the hook's file calls (teskhost's report) sees only
// the calls that a dry run makes too.
DWORD ListedAttributes(const WCHAR* path) noexcept {
    WIN32_FIND_DATAW entry;
    const windows::UniqueFind found(FindFirstFileW(path, &entry));
    return found ? entry.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
}

}  // namespace

bool TreeHoldsLinkOrLongPath(const char16_t* path) {
    const NoSystemErrorBoxes quiet;
    const DWORD error = GetLastError();
    const WCHAR* wide = windows::W(path);
    const DWORD attributes = ListedAttributes(wide);
    const std::size_t length = Length(wide);
    bool found = attributes != INVALID_FILE_ATTRIBUTES && (IsLink(attributes) || length >= MAX_PATH);
    if (!found && attributes != INVALID_FILE_ATTRIBUTES && IsFolder(attributes)) {
        WCHAR buffer[kRoom];
        for (std::size_t i = 0; i < length; ++i) buffer[i] = wide[i];
        found = FolderHoldsLinkOrLongPath(buffer, length);
    }
    SetLastError(error);
    return found;
}

}  // namespace platform
