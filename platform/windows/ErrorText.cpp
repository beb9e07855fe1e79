// ErrorText.cpp - a Win32 error in words: FormatMessageW's text, as UTF-8.
#include "ErrorText.h"

#include "Unicode.h"
#include "windows/WindowsSupport.h"

namespace platform::windows {

std::string SystemErrorText(uint32_t code) {
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER, Windows allocates the text and stores its address in
    // `message`, hence the cast of &message; it must be freed with LocalFree.
    wchar_t* message = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::string text =
        message != nullptr ? EncodeUtf8Replacing(reinterpret_cast<const char16_t*>(message), length) : std::string();
    LocalFree(message);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

std::string ErrorInWords(uint32_t code) {
    const std::string text = SystemErrorText(code);
    // The code is always given, even when Windows has no text for it.
    return "error " + std::to_string(code) + (text.empty() ? "" : ": " + text);
}

}  // namespace platform::windows
