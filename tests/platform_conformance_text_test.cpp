// platform_conformance_text_test.cpp - the platform interface's text conversions, held against both implementations.
//
// Natively this runs against the emulation's conversions, cross-built under
// Wine against the Win32 calls: the same cases, the same expected results.
#include <gtest/gtest.h>

#include <string>

#include "Platform.h"

namespace {

std::u16string FromUtf8(const std::string& bytes) {
    const int32_t units =
        platform::MultiByteToWide(platform::kCpUtf8, 0, bytes.data(), static_cast<int32_t>(bytes.size()), nullptr, 0);
    std::u16string wide(static_cast<std::size_t>(units), u'\0');
    const int32_t written = platform::MultiByteToWide(platform::kCpUtf8, 0, bytes.data(),
                                                      static_cast<int32_t>(bytes.size()), &wide[0], units);
    EXPECT_EQ(written, units);
    return wide;
}

TEST(ConformanceText, Utf8BecomesUtf16AsWindowsRendersIt) {
    const char16_t R = 0xFFFD;
    struct Case {
        const char* what;
        std::string input;
        std::u16string output;
    };
    const Case cases[] = {
        {"ASCII", "C:\\Program Files", u"C:\\Program Files"},
        {"two-byte character", "caf\xC3\xA9", u"caf\u00E9"},
        {"three-byte character", "\xE2\x82\xAC", u"\u20AC"},
        {"beyond the BMP: a surrogate pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"embedded NUL kept", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"byte order mark kept",
         "\xEF\xBB\xBF"
         "a",
         u"\uFEFFa"},
        {"stray continuation byte",
         "a\x80"
         "b",
         {u'a', R, u'b'}},
        {"invalid lead bytes", "\xC0\xC1\xF5\xFF", {R, R, R, R}},
        {"overlong two-byte form", "\xC0\xAF", {R, R}},
        {"overlong three-byte form", "\xE0\x80\x80", {R, R}},
        {"encoded surrogate", "\xED\xA0\x80", {R, R}},
        {"above U+10FFFF", "\xF4\x90\x80\x80", {R, R, R}},
        {"cut short before a plain byte",
         "\xE4\xB8"
         "A",
         {R, u'A'}},
        {"four-byte form cut short",
         "\xF0\x9F\x98"
         "A",
         {R, u'A'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FromUtf8(c.input), c.output);
    }
}

TEST(ConformanceText, Utf8ConversionFailsOnlyForAShortBuffer) {
    char16_t out[2] = {};
    EXPECT_EQ(platform::MultiByteToWide(platform::kCpUtf8, 0, "abc", 3, out, 2), 0);
    EXPECT_EQ(platform::MultiByteToWide(platform::kCpUtf8, 0, "abc", -1, nullptr, 0), 4);  // with the NUL
}

std::string ToThreadCodePage(const std::u16string& text) {
    const int32_t bytes =
        platform::WideToMultiByte(platform::kCpThreadAcp, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return "<failed>";
    std::string narrow(static_cast<std::size_t>(bytes), '\0');
    EXPECT_EQ(
        platform::WideToMultiByte(platform::kCpThreadAcp, 0, text.c_str(), -1, &narrow[0], bytes, nullptr, nullptr),
        bytes);
    narrow.pop_back();  // the terminator
    return narrow;
}

TEST(ConformanceText, ThreadCodePageKeepsAsciiAndReplacesWhatItLacks) {
    EXPECT_EQ(ToThreadCodePage(u"C:\\Program Files\\Corvane"), "C:\\Program Files\\Corvane");
    EXPECT_EQ(ToThreadCodePage(u"\u4E2D\u6587"), "??");  // CJK: no rendering in either code page
    EXPECT_EQ(ToThreadCodePage(u"a\xD800"
                               "b"),
              "a?b");  // an unpaired surrogate
    EXPECT_EQ(ToThreadCodePage(u""), "");
}

// The machines the installer serves have code page 1252 as their ANSI code
// page: each UTF-16 unit on its own, with Windows' best fit.
TEST(ConformanceText, ThreadCodePageIs1252WithWindowsBestFit) {
    struct Case {
        std::u16string text;
        const char* narrow;
    };
    const Case cases[] = {
        {u"C:\\Caf\u00E9 \u00FF", "C:\\Caf\xE9 \xFF"},
        {u"\u20AC\u201C\u2122", "\x80\x93\x99"},  // the euro sign, a quotation mark, the trade mark sign
        {u"\u0100\u0101\u221E", "Aa8"},           // best fit: A with macron, infinity
        {u"\u0131\u017F", "i?"},                  // the dotless i fits i, the long s nothing
        {u"\u03A9\u03B1\uFF21", "OaA"},           // best fit: Greek omega and alpha, fullwidth A
        {u"\u0416\uFFFD", "??"},                  // Cyrillic, the replacement character: no fit
        {u"\U0001F600", "??"},                    // a surrogate pair: each unit on its own
        {u"\x80\x81", "?\x81"},                   // C1 controls: only 1252's unused bytes map
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.narrow);
        EXPECT_EQ(ToThreadCodePage(c.text), c.narrow);
    }
}

TEST(ConformanceText, ThreadCodePageConversionFailsForAShortBuffer) {
    char out[3] = {};
    EXPECT_EQ(platform::WideToMultiByte(platform::kCpThreadAcp, 0, u"abc", -1, out, 3, nullptr, nullptr), 0);
}

}  // namespace
