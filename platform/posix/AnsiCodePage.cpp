// AnsiCodePage.cpp - the emulated machine's ANSI code page, from its registry, and conversion to it.
#include "AnsiCodePage.h"

#include <optional>

#include "Cp1252.h"
#include "MachineRoot.h"
#include "RegistryFile.h"
#include "Unicode.h"
#include "WindowsNames.h"

namespace platform::posix {

namespace {

// UTF-8, an unpaired surrogate as U+FFFD (as Windows has done since Vista).
std::string EncodeUtf8Replacing(const char16_t* input, std::size_t units) {
    std::string output;
    std::string character;
    for (std::size_t i = 0; i < units; ++i) {
        const bool pair = input[i] >= 0xD800 && input[i] <= 0xDBFF && i + 1 < units && input[i + 1] >= 0xDC00 &&
                          input[i + 1] <= 0xDFFF;
        const std::size_t length = pair ? 2 : 1;
        const char16_t replacement = kReplacementCharacter;
        if (!EncodeUtf8(input + i, length, &character)) (void)EncodeUtf8(&replacement, 1, &character);
        output += character;
        i += length - 1;
    }
    return output;
}

}  // namespace

AnsiCodePage MachineAnsiCodePage() {
    std::string bytes;
    std::optional<RegistryValues> values;
    if (ReadMachineRegistryFile(&bytes) != RegistryFileRead::kRead ||
        !ReadRegistryKey(bytes, u"SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage", &values) || !values) {
        return AnsiCodePage::kWindows1252;
    }
    const auto found = values->find(UpcaseName(u"ACP"));
    if (found == values->end()) return AnsiCodePage::kWindows1252;
    // The value's text, UTF-16LE, up to its NUL.
    std::u16string text;
    const std::vector<uint8_t>& data = found->second.data;
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
        const auto unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (unit == u'\0') break;
        text += unit;
    }
    return text == u"65001" ? AnsiCodePage::kUtf8 : AnsiCodePage::kWindows1252;
}

std::string EncodeForAnsiCodePage(const char16_t* input, std::size_t units) {
    return MachineAnsiCodePage() == AnsiCodePage::kUtf8 ? EncodeUtf8Replacing(input, units)
                                                        : EncodeCp1252(input, units);
}

}  // namespace platform::posix
