// AnsiCodePage.h - UTF-16 to the emulated machine's ANSI code page: 1252, or what its registry chooses.
#pragma once

#include <cstddef>
#include <string>

namespace platform::posix {

// The code pages the emulated machine can have as its ANSI code page.
enum class AnsiCodePage { kWindows1252, kUtf8 };

// The machine's ANSI code page, as Windows takes it from the registry at
// start-up: "ACP" of HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Nls\CodePage.
// "65001" is UTF-8; anything else, and no value (or no machine), is 1252,
// Windows' default for the Western European and English machines it serves.
// Whatever the process's locale is.
AnsiCodePage MachineAnsiCodePage();

// Converts `units` units of `input` as WideCharToMultiByte(CP_THREAD_ACP, 0)
// does on the machine: in 1252 each unit on its own with Windows' best fit
// (Cp1252.h); in UTF-8 an unpaired surrogate becomes U+FFFD. Never fails.
std::string EncodeForAnsiCodePage(const char16_t* input, std::size_t units);

}  // namespace platform::posix
