// Cp1252.cpp - code page 1252 with Windows' best-fit mappings, one UTF-16 unit at a time.
#include "Cp1252.h"

#include <algorithm>
#include <iterator>

namespace platform {

namespace {

// One entry of the best-fit table: a UTF-16 unit and the code page 1252 byte that Windows gives
// it.
struct BestFit {
    char16_t unit;
    unsigned char byte;
};

// ByteOf searches this with std::lower_bound, so the included entries must stay sorted by unit,
// ascending; a unit out of order would be missed and come out as '?'.
constexpr BestFit kCp1252[] = {
#include "Cp1252Table.inc"
};

char ByteOf(char16_t unit) {
    // ASCII and U+00A0..U+00FF are bytes of the same value, so they skip the search;
    // U+0080..U+009F and everything above U+00FF go to the table.
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) return static_cast<char>(unit);
    const auto found = std::lower_bound(std::begin(kCp1252), std::end(kCp1252), unit,
                                        [](const BestFit& entry, char16_t value) { return entry.unit < value; });
    // lower_bound gives the first entry not below `unit`, and only an exact match counts, so a
    // unit between two entries, or past the last, becomes '?'.
    return found != std::end(kCp1252) && found->unit == unit ? static_cast<char>(found->byte) : '?';
}

}  // namespace

std::string EncodeCp1252(const char16_t* input, std::size_t units) {
    std::string output;
    // One byte per unit, because each unit is encoded on its own: a surrogate pair gives two
    // bytes.
    output.reserve(units);
    for (std::size_t i = 0; i < units; ++i) output.push_back(ByteOf(input[i]));
    return output;
}

std::u16string DecodeCp1252(const std::string& bytes) {
    // The units of 0x80..0x9F; the others are the byte's value.
    static const char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                       0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::u16string output;
    output.reserve(bytes.size());
    for (const char c : bytes) {
        // The cast keeps bytes of 0x80 and above positive where char is signed, so they index
        // kHigh or widen to U+0080..U+00FF rather than going negative.
        const auto byte = static_cast<unsigned char>(c);
        // Only 0x80..0x9F go through kHigh, indexed by the byte less 0x80 (byte 0x85 reads
        // kHigh[5]).
        output.push_back(byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : static_cast<char16_t>(byte));
    }
    return output;
}

}  // namespace platform
