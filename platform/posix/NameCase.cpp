// NameCase.cpp - Windows' comparison of names, for the UTF-8 names of the machine folder.
#include "NameCase.h"

#include "Unicode.h"
#include "WindowsNames.h"

namespace platform::posix {

namespace {

// The name as UTF-16; false when its bytes are not valid UTF-8.
bool StrictlyDecode(const std::string& name, std::u16string* wide) {
    *wide = DecodeUtf8(name.data(), name.size());
    std::string back;
    return EncodeUtf8(wide->data(), wide->size(), &back) && back == name;
}

}  // namespace

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
    if (a == b) return true;
    std::u16string wideA;
    std::u16string wideB;
    if (!StrictlyDecode(a, &wideA) || !StrictlyDecode(b, &wideB)) return false;
    return SameName(wideA, wideB);
}

}  // namespace platform::posix
