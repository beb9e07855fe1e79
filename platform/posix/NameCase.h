// NameCase.h - the machine folder's UTF-8 names compared as Windows compares names.
#pragma once

#include <string>

namespace platform::posix {

// Whether two UTF-8 file names are the same name to Windows (WindowsNames.h:
// its upper-case table, one UTF-16 unit at a time). Names that are not
// valid UTF-8 compare as their bytes.
bool SameNameIgnoringCase(const std::string& a, const std::string& b);

}  // namespace platform::posix
