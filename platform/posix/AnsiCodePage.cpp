// AnsiCodePage.cpp - the emulated machine's ANSI code page, from its registry, and conversion to it.
#include "AnsiCodePage.h"

#include <optional>

#include "Cp1252.h"
#include "MachineRoot.h"
#include "RegistryFile.h"
#include "Unicode.h"
#include "WindowsNames.h"

namespace platform::posix {

AnsiCodePage MachineAnsiCodePage() {
    std::string bytes;
    std::optional<RegistryValues> values;
    // Any failure to read the machine's registry file or the key falls back to 1252.
    if (ReadMachineRegistryFile(&bytes) != RegistryFileRead::kRead ||
        !ReadRegistryKey(bytes, u"SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage", &values) || !values) {
        return AnsiCodePage::kWindows1252;
    }
    // The value is looked up by its upper-cased name.
    const auto found = values->find(UpcaseName(u"ACP"));
    if (found == values->end()) return AnsiCodePage::kWindows1252;
    // The value's text, UTF-16LE, up to its NUL.
    std::u16string text;
    const std::vector<uint8_t>& data = found->second.data;
    // Bytes are read in little-endian pairs, and a trailing odd byte is ignored. Reading stops at
    // the first NUL, so "65001" followed by a NUL still matches.
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
        const auto unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (unit == u'\0') break;
        text += unit;
    }
    return text == u"65001" ? AnsiCodePage::kUtf8 : AnsiCodePage::kWindows1252;
}

std::string EncodeForAnsiCodePage(const char16_t* input, std::size_t units) {
    // The code page is read from the registry again on every call.
    return MachineAnsiCodePage() == AnsiCodePage::kUtf8 ? EncodeUtf8Replacing(input, units)
                                                        : EncodeCp1252(input, units);
}

}  // namespace platform::posix
