// NameCase.h - file names compared as NTFS compares them: without regard to letter case.
#pragma once

#include <string>

namespace platform::posix {

// Upper-cases every letter, one UTF-16 unit at a time, as NTFS compares file
// names: Unicode's simple upper-case mapping of each unit where it maps to
// one unit, the unit itself otherwise (surrogates, and letters such as the
// sharp s whose upper case is longer).
std::u16string UpcaseName(std::u16string text);

// Whether two UTF-8 file names are the same under NTFS' comparison. Names
// that are not valid UTF-8 compare as their bytes.
bool SameNameIgnoringCase(const std::string& a, const std::string& b);

}  // namespace platform::posix
