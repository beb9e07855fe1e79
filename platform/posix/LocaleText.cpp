// LocaleText.cpp - the thread's ANSI code page, emulated with the locale's charset and iconv.
#include "LocaleText.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <memory>

#include "Unicode.h"

namespace platform::posix {

namespace {

const char* ThreadCodeset() {
    // A null locale_t asks uselocale for the thread's current locale without changing it.
    const locale_t current = uselocale(static_cast<locale_t>(nullptr));
    // LC_GLOBAL_LOCALE means the thread follows the process locale, which nl_langinfo reads.
    return current == LC_GLOBAL_LOCALE ? nl_langinfo(CODESET) : nl_langinfo_l(CODESET, current);
}

struct IconvCloser {
    void operator()(void* handle) const { iconv_close(static_cast<iconv_t>(handle)); }
};
using UniqueIconv = std::unique_ptr<void, IconvCloser>;

// Converts one character, given as UTF-8; false when the charset has no
// rendering of it at all.
bool ConvertCharacter(iconv_t converter, const std::string& character, std::string* output) {
    char buffer[32];
    char* in = const_cast<char*>(character.data());
    std::size_t inLeft = character.size();
    char* out = buffer;
    std::size_t outLeft = sizeof buffer;
    // Resetting the shift state lets each character be converted on its own in a stateful charset.
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    // Input left over means the character was only partly converted, which also counts as a
    // failure.
    if (iconv(converter, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0) {
        return false;
    }
    output->append(buffer, sizeof buffer - outLeft);
    return true;
}

}  // namespace

std::string EncodeForThreadLocale(const char16_t* input, std::size_t units) {
    // With glibc's //TRANSLIT suffix, a character the charset lacks may be approximated instead of
    // failing.
    const std::string target = std::string(ThreadCodeset()) + "//TRANSLIT";
    iconv_t raw = iconv_open(target.c_str(), "UTF-8");
    // (iconv_t)-1 is how iconv_open says it failed.
    iconv_t failed = reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr): iconv's own value
    // If the locale's charset cannot be opened, transliterated ASCII is tried instead.
    if (raw == failed) raw = iconv_open("ASCII//TRANSLIT", "UTF-8");
    const UniqueIconv converter(raw == failed ? nullptr : raw);

    std::string output;
    std::string character;
    for (std::size_t i = 0; i < units; ++i) {
        // A high surrogate followed by a low one forms one character of two units. A lone
        // surrogate is taken as length 1 and fails in EncodeUtf8.
        const bool pair = input[i] >= 0xD800 && input[i] <= 0xDBFF && i + 1 < units && input[i + 1] >= 0xDC00 &&
                          input[i + 1] <= 0xDFFF;
        const std::size_t length = pair ? 2 : 1;
        // ASCII units are copied directly, without going through iconv.
        if (input[i] < 0x80) {
            output.push_back(static_cast<char>(input[i]));
        } else if (!EncodeUtf8(input + i, length, &character) || converter == nullptr ||
                   !ConvertCharacter(static_cast<iconv_t>(converter.get()), character, &output)) {
            output.push_back('?');
        }
        // This skips the second unit of a pair.
        i += length - 1;
    }
    return output;
}

}  // namespace platform::posix
