// MachinePath.cpp - Windows paths mapped into the machine folder.
#include "MachinePath.h"

#include "Unicode.h"
#include "WindowsPaths.h"

namespace platform::posix {

namespace {

// A separator can stand in a name only of a "\\?\" path, where '/' does not separate.
bool IsForbiddenInName(char16_t c) {
    return c < 0x20 || c == u'/' || c == u'\\' || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'|' ||
           c == u'?' || c == u'*';
}

}  // namespace

std::string MachinePath::Relative() const {
    std::string relative = drive;
    for (const std::string& component : components) {
        relative += '/';
        relative += component;
    }
    return relative;
}

bool MapWindowsPath(const std::u16string& path, MachinePath* result) {
    WindowsPath normal;
    if (!NormaliseWindowsPath(path, &normal)) return false;
    MachinePath mapped;
    mapped.drive = std::string("drive_") + static_cast<char>(normal.drive | 0x20);
    for (const std::u16string& name : normal.names) {
        for (char16_t c : name) {
            if (IsForbiddenInName(c)) return false;
        }
        std::string utf8;
        if (!EncodeUtf8(name.data(), name.size(), &utf8)) return false;
        mapped.components.push_back(std::move(utf8));
    }
    *result = std::move(mapped);
    return true;
}

}  // namespace platform::posix
