// Cp1252.cpp - code page 1252 with Windows' best-fit mappings, one UTF-16 unit at a time.
#include "Cp1252.h"

#include <algorithm>
#include <iterator>

namespace platform {

namespace {

struct BestFit {
    char16_t unit;
    unsigned char byte;
};

constexpr BestFit kCp1252[] = {
#include "Cp1252Table.inc"
};

char ByteOf(char16_t unit) {
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) return static_cast<char>(unit);
    const auto found = std::lower_bound(std::begin(kCp1252), std::end(kCp1252), unit,
                                        [](const BestFit& entry, char16_t value) { return entry.unit < value; });
    return found != std::end(kCp1252) && found->unit == unit ? static_cast<char>(found->byte) : '?';
}

}  // namespace

std::string EncodeCp1252(const char16_t* input, std::size_t units) {
    std::string output;
    output.reserve(units);
    for (std::size_t i = 0; i < units; ++i) output.push_back(ByteOf(input[i]));
    return output;
}

}  // namespace platform
