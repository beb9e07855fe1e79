// NameCase.cpp - NTFS' comparison of names, over the C library's Unicode case mapping.
#include "NameCase.h"

#include <locale.h>
#include <wctype.h>

#include "Unicode.h"

namespace platform::posix {

namespace {

// The C.UTF-8 locale of the C library, whatever the process's own locale is:
// its towupper is Unicode's simple mapping. Without it only ASCII is folded.
locale_t UnicodeLocale() {
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

char16_t UpcaseUnit(char16_t unit) {
    if (unit < 0x80) return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - (u'a' - u'A')) : unit;
    if (unit >= 0xD800 && unit <= 0xDFFF) return unit;
    const locale_t locale = UnicodeLocale();
    if (locale == static_cast<locale_t>(nullptr)) return unit;
    const wint_t upper = towupper_l(static_cast<wint_t>(unit), locale);
    return upper <= 0xFFFF && (upper < 0xD800 || upper > 0xDFFF) ? static_cast<char16_t>(upper) : unit;
}

}  // namespace

std::u16string UpcaseName(std::u16string text) {
    for (char16_t& unit : text) unit = UpcaseUnit(unit);
    return text;
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
    if (a == b) return true;
    std::u16string wideA;
    std::u16string wideB;
    const auto strictlyDecode = [](const std::string& name, std::u16string* wide) {
        *wide = DecodeUtf8(name.data(), name.size());
        std::string back;
        return EncodeUtf8(wide->data(), wide->size(), &back) && back == name;
    };
    if (!strictlyDecode(a, &wideA) || !strictlyDecode(b, &wideB)) return false;
    return wideA.size() == wideB.size() && UpcaseName(wideA) == UpcaseName(wideB);
}

}  // namespace platform::posix
