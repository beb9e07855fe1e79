// ErrorText.h - a Win32 error in words, as Windows itself words it (FormatMessageW), for teskhost's and the tests'
// messages.
#pragma once

#include <cstdint>
#include <string>

namespace platform::windows {

// Windows' own text of the error `code`, in UTF-8 without its line end
// ("Access is denied."); "" where Windows has none.
std::string SystemErrorText(uint32_t code);

// The error as the messages name it: "error 5: Access is denied.", or
// "error 5" where Windows has no text.
std::string ErrorInWords(uint32_t code);

}  // namespace platform::windows
