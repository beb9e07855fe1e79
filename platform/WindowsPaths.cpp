// WindowsPaths.cpp - Win32's normalisation of a path: separators, ".", "..", periods and blanks at the ends of names.
#include "WindowsPaths.h"

#include "WindowsNames.h"

namespace platform {

namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

char16_t UpperLetter(char16_t letter) { return static_cast<char16_t>(letter & ~0x20); }

// "\\?\X:\a\b": taken as written. Only '\' separates, and every name must be
// one a file can have; a '\' at the end is let be.
bool TakeVerbatim(const std::u16string& path, WindowsPath* result) {
    if (path.size() < 7 || !IsAsciiLetter(path[4]) || path[5] != u':' || path[6] != u'\\') return false;
    WindowsPath verbatim;
    verbatim.drive = UpperLetter(path[4]);
    for (std::size_t i = 7; i < path.size();) {
        std::size_t end = path.find(u'\\', i);
        if (end == std::u16string::npos) end = path.size();
        std::u16string name = path.substr(i, end - i);
        const bool last = end + 1 >= path.size();
        if (name.empty() ? !last : name == u"." || name == u"..") return false;
        if (!name.empty()) verbatim.names.push_back(std::move(name));
        i = end + 1;
    }
    *result = std::move(verbatim);
    return true;
}

// "\\.\X:\a" or "//?/X:/a": a device path whose device is a drive. It is
// normalised as a path on that drive, and ".." stops at the drive's root.
// ("\\.\C:" alone is the volume, no folder.)
bool IsDevicePathOfDrive(const std::u16string& path) {
    return path.size() >= 7 && IsSeparator(path[0]) && IsSeparator(path[1]) && (path[2] == u'.' || path[2] == u'?') &&
           IsSeparator(path[3]) && IsAsciiLetter(path[4]) && path[5] == u':' && IsSeparator(path[6]);
}

// The last name loses its periods and blanks at the end; one left empty goes.
void TrimLastName(std::vector<std::u16string>* names) {
    if (names->empty()) return;
    std::u16string& last = names->back();
    while (!last.empty() && (last.back() == u'.' || last.back() == u' ')) last.pop_back();
    if (last.empty()) names->pop_back();
}

}  // namespace

bool NormaliseWindowsPath(const std::u16string& path, WindowsPath* result) {
    if (path.compare(0, 4, u"\\\\?\\") == 0) return TakeVerbatim(path, result);
    WindowsPath normal;
    std::size_t i = 0;
    if (path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == u':') {
        normal.drive = UpperLetter(path[0]);
        i = 2;
    } else if (IsDevicePathOfDrive(path)) {
        normal.drive = UpperLetter(path[4]);
        i = 6;
    } else if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        return false;  // UNC paths, and devices other than drives, name no drive of this machine
    }
    // Whether the last name met was followed by a separator: then the path
    // ends in one, and its last name keeps its periods and blanks.
    bool endsInSeparator = true;
    while (i < path.size()) {
        std::size_t end = i;
        while (end < path.size() && !IsSeparator(path[end])) ++end;
        std::u16string name = path.substr(i, end - i);
        const bool followed = end < path.size();
        i = end + 1;
        if (name.empty()) continue;
        endsInSeparator = followed;
        if (name == u".") continue;
        if (name == u"..") {
            if (!normal.names.empty()) normal.names.pop_back();
            continue;
        }
        if (followed && name.back() == u'.') name.pop_back();
        if (name == u"..") return false;  // "...": a name no file can have
        normal.names.push_back(std::move(name));
    }
    if (!endsInSeparator) TrimLastName(&normal.names);
    *result = std::move(normal);
    return true;
}

bool IsPrefixedPath(const std::u16string& path) {
    return path.size() >= 4 && IsSeparator(path[0]) && IsSeparator(path[1]) && (path[2] == u'?' || path[2] == u'.') &&
           IsSeparator(path[3]);
}

bool ExceedsMaxPath(const std::u16string& path) {
    WindowsPath normal;
    if (path.compare(0, 4, u"\\\\?\\") == 0 || !NormaliseWindowsPath(path, &normal)) return false;
    std::size_t length = IsDevicePathOfDrive(path) ? 6 : 2;  // "\\.\C:" or "C:"
    for (const std::u16string& name : normal.names) length += 1 + name.size();
    if (normal.names.empty() || IsSeparator(path.back())) ++length;  // "C:\", or "C:\a\"
    return length >= kMaxPath;
}

std::u16string PathKey(const std::u16string& path) {
    WindowsPath normal;
    std::u16string key;
    if (NormaliseWindowsPath(path, &normal)) {
        key = {normal.drive, u':'};
        for (const std::u16string& name : normal.names) key += u'\\' + UpcaseName(name);
        if (normal.names.empty()) key += u'\\';
        return key;
    }
    for (char16_t c : UpcaseName(path)) {
        if (IsSeparator(c)) {
            if (!key.empty() && key.back() == u'\\') continue;
            c = u'\\';
        }
        key += c;
    }
    while (key.size() > 1 && key.back() == u'\\') key.pop_back();
    return key;
}

bool PathsBelowPassThroughEachFolder(const std::u16string& folder) {
    std::size_t end = folder.find(u'\\', 3);
    for (;;) {
        const std::u16string above = folder.substr(0, end);
        WindowsPath made;
        WindowsPath below;
        if (NormaliseWindowsPath(above, &made) && NormaliseWindowsPath(above + u"\\x", &below)) {
            made.names.push_back(u"x");
            if (made.drive != below.drive || made.names != below.names) return false;
        }
        if (end == std::u16string::npos) return true;
        end = folder.find(u'\\', end + 1);
    }
}

}  // namespace platform
