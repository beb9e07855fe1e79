// Links.cpp - the platform interface over the Win32 calls themselves: links (reparse points) and paths too long for the
// shell in a folder tree.
//
// The walk allocates nothing: one path buffer and a listing per level, on the
// stack. It stops at the first link or path of MAX_PATH units or more, so it
// never needs a longer buffer.
#include "Platform.h"
#include "windows/NoSystemErrorBoxes.h"
#include "windows/WindowsSupport.h"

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
HANDLE OpenListing(WCHAR* path, std::size_t length, WIN32_FIND_DATAW* entry) {
    path[length] = L'\\';
    path[length + 1] = L'*';
    path[length + 2] = L'\0';
    return FindFirstFileW(path, entry);
}

// Whether anything below the folder path[0, length) is a link, or has a
// path of MAX_PATH units or more.
bool FolderHoldsLinkOrLongPath(WCHAR* path, std::size_t length) {
    struct Level {
        HANDLE listing;
        std::size_t length;
    };
    Level levels[kRoom / 2];  // each level adds a separator and a name
    std::size_t depth = 0;
    WIN32_FIND_DATAW entry;
    const HANDLE root = OpenListing(path, length, &entry);
    if (root == INVALID_HANDLE_VALUE) return false;
    levels[depth++] = Level{root, length};
    bool listed = true;  // `entry` holds the deepest level's next entry
    bool found = false;
    while (depth > 0 && !found) {
        const Level level = levels[depth - 1];
        if (!listed && FindNextFileW(level.listing, &entry) == 0) {
            FindClose(level.listing);
            --depth;
            continue;
        }
        listed = false;
        if (IsDotOrDotDot(entry.cFileName)) continue;
        const std::size_t nameLength = Length(entry.cFileName);
        const std::size_t entryLength = level.length + 1 + nameLength;
        if (IsLink(entry.dwFileAttributes) || entryLength >= MAX_PATH || depth == sizeof levels / sizeof levels[0]) {
            found = true;
            continue;
        }
        if (!IsFolder(entry.dwFileAttributes)) continue;
        path[level.length] = L'\\';
        for (std::size_t i = 0; i < nameLength; ++i) path[level.length + 1 + i] = entry.cFileName[i];
        const HANDLE child = OpenListing(path, entryLength, &entry);
        if (child == INVALID_HANDLE_VALUE) continue;
        levels[depth++] = Level{child, entryLength};
        listed = true;
    }
    while (depth > 0) FindClose(levels[--depth].listing);
    return found;
}

// The attributes of the entry at `path`, as its folder lists it (a search
// for its name alone), or INVALID_FILE_ATTRIBUTES. Not GetFileAttributesW:
// a host that watches the hook's file calls (teskhost's report) sees only
// the calls that a dry run makes too.
DWORD ListedAttributes(const WCHAR* path) {
    WIN32_FIND_DATAW entry;
    const HANDLE found = FindFirstFileW(path, &entry);
    if (found == INVALID_HANDLE_VALUE) return INVALID_FILE_ATTRIBUTES;
    FindClose(found);
    return entry.dwFileAttributes;
}

}  // namespace

bool TreeHoldsLinkOrLongPath(const char16_t* path) {
    const NoSystemErrorBoxes quiet;
    const DWORD error = GetLastError();
    const WCHAR* wide = reinterpret_cast<const WCHAR*>(path);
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
