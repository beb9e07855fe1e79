// WindowsNames.cpp - Windows' upper-case table of UTF-16 units, and the listing order it gives.
#include "WindowsNames.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "Unicode.h"

namespace platform {

namespace {

// Every `step`-th unit from `first` to `last` upper-cases to unit + `delta`.
struct UpcaseRun {
    // The range is inclusive at both ends.
    char16_t first;
    char16_t last;
    // With a step of 2, only units an even distance from `first` map; the units in between keep
    // their own value.
    uint8_t step;
    // Signed, because a unit's upper case may lie below or above it.
    int32_t delta;
};

// The runs must stay sorted by `first`, since UpcaseUnit finds a unit's run with a binary search.
constexpr UpcaseRun kUpcaseRuns[] = {
#include "UpcaseTable.inc"
};

}  // namespace

char16_t UpcaseUnit(char16_t unit) {
    // ASCII is mapped directly, so only a-z change below 0x80.
    if (unit < 0x80) return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - (u'a' - u'A')) : unit;
    // The last run that begins at or before the unit.
    const auto after = std::upper_bound(std::begin(kUpcaseRuns), std::end(kUpcaseRuns), unit,
                                        [](char16_t value, const UpcaseRun& run) { return value < run.first; });
    // The unit lies below the first run's start, so no run covers it.
    if (after == std::begin(kUpcaseRuns)) return unit;
    const UpcaseRun& run = *std::prev(after);
    // The unit lies past the run's end or between its steps. With first 0x0100 and step 2, for
    // example, 0x0101 gives a remainder of 1 and stays as it is.
    if (unit > run.last || (unit - run.first) % run.step != 0) return unit;
    // A negative delta subtracts, and the cast brings the sum back into 16 bits.
    return static_cast<char16_t>(unit + run.delta);
}

std::u16string UpcaseName(std::u16string name) {
    for (char16_t& unit : name) unit = UpcaseUnit(unit);
    return name;
}

bool SameName(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Equal units match without a table lookup. Only units that differ are compared
        // upper-cased.
        if (a[i] != b[i] && UpcaseUnit(a[i]) != UpcaseUnit(b[i])) return false;
    }
    return true;
}

bool ListsBefore(const std::u16string& a, const std::u16string& b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const char16_t upperA = UpcaseUnit(a[i]);
        const char16_t upperB = UpcaseUnit(b[i]);
        if (upperA != upperB) return upperA < upperB;
    }
    // One name begins the other once case is ignored, so the shorter one lists first.
    if (a.size() != b.size()) return a.size() < b.size();
    // The names differ only in case, so raw units decide, and "A" (0x41) comes before "a" (0x61).
    // Because of this, no two distinct names compare as equal.
    return a < b;
}

std::string NameKey(const std::string& name) {
    const std::u16string wide = DecodeUtf8(name.data(), name.size());
    std::string back;
    // Bytes that do not come back unchanged from decoding and re-encoding are not valid UTF-8, so
    // the key is built from the raw bytes behind two NULs.
    if (!EncodeUtf8(wide.data(), wide.size(), &back) || back != name) return std::string(2, '\0') + name;
    std::string key;
    for (const char16_t unit : UpcaseName(wide)) {
        // Writing the high byte first makes a byte-wise comparison of keys follow the order of the
        // units.
        key += static_cast<char>(unit >> 8);
        key += static_cast<char>(unit & 0xFF);
    }
    return key;
}

bool IsDeviceName(const std::u16string& name) {
    // Only the part before the first period counts. Its trailing blanks are dropped, so "nul
    // .json" reduces to "NUL".
    std::u16string base = UpcaseName(name.substr(0, name.find(u'.')));
    while (!base.empty() && base.back() == u' ') base.pop_back();
    for (const char16_t* device : {u"CON", u"PRN", u"AUX", u"NUL"}) {
        if (base == device) return true;
    }
    const std::u16string port = base.substr(0, 3);
    if (port != u"COM" && port != u"LPT") return false;
    const std::u16string number = base.substr(3);
    // Exactly one character must follow COM or LPT, so "COM10" and "COM" alone are not devices.
    return number.size() == 1 && ((number[0] >= u'0' && number[0] <= u'9') || number[0] == u'\u00B9' ||
                                  number[0] == u'\u00B2' || number[0] == u'\u00B3');
}

bool IsNameWindowsKeeps(const std::u16string& name) {
    return !name.empty() && name.back() != u' ' && name.back() != u'.' && !IsDeviceName(name);
}

}  // namespace platform
