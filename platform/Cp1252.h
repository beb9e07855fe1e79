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

}  // namespace platform
