// Cp1252.h - UTF-16 to Windows' code page 1252 as WideCharToMultiByte gives it, best-fit mappings included.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Converts `units` units of `input` to code page 1252 as
// WideCharToMultiByte(1252, 0, ...) does, each UTF-16 unit on its own: ASCII
// and U+00A0..U+00FF as themselves, the units that 1252 holds elsewhere (the
// euro sign, the quotation marks) to their bytes, others to Windows' best fit
// where it has one (U+0100 to 'A', U+221E infinity to '8'), and everything
// else, each surrogate too, to '?'. The table (Cp1252Table.inc) was measured
// under Wine 8.0; the 32-bit suite holds it against that call.
std::string EncodeCp1252(const char16_t* input, std::size_t units);

// Converts bytes of code page 1252 to UTF-16 as MultiByteToWideChar(1252, 0,
// ...) does: every byte to one unit, the five bytes that 1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) to the control characters of the
// same value. EncodeCp1252 gives the same bytes back.
std::u16string DecodeCp1252(const std::string& bytes);

}  // namespace platform
