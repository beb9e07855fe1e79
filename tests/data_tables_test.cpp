// data_tables_test.cpp - a data file's header (scripts/lib/data_tables.py) gives C++ exactly the texts and values the
// file holds, narrow and UTF-16.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "data-tables-sample.inc"

namespace {

struct Row {
    const char* text;
    const char16_t* utf16;
};

#define SAMPLE_ROW(name, text) constexpr Row name = {text, u"" text};
DATA_TABLES_SAMPLE_TEXTS(SAMPLE_ROW)
#undef SAMPLE_ROW

struct Value {
    int64_t number;
    bool flag;
};
#define SAMPLE_VALUE(name, number, flag) constexpr Value name = {number, flag};
DATA_TABLES_SAMPLE_VALUES(SAMPLE_VALUE)
#undef SAMPLE_VALUE

// Each text as the data file holds it, written here by hand: narrow as
// UTF-8 bytes, UTF-16 as its units.
TEST(DataTables, TextsAreTheDataFilesNarrowAndInUtf16) {
    struct Case {
        const char* what;
        Row row;
        std::string utf8;
        std::u16string utf16;
    };
    const Case cases[] = {
        {"quoted", kQuoted, "say \"x\"; then -> go", u"say \"x\"; then -> go"},
        {"backslashes", kBackslashes, "SOFTWARE\\A \\\\B\\", u"SOFTWARE\\A \\\\B\\"},
        // Octal escapes of three digits: the digit after \177 is a character of its own.
        {"controls", kControls, "a\tb\nc\001d\1777", u"a\tb\nc\001d\1777"},
        {"beyond ASCII", kBeyondAscii, "caf\xC3\xA9 \xE2\x82\xAC \xD0\xB6 \xF0\x9F\x98\x80",
         u"caf\u00E9 \u20AC \u0436 \xD83D\xDE00"},
        {"hex-looking", kHexLooking, "\303\251ABCDEF", u"\u00E9ABCDEF"},
        {"empty", kEmpty, "", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(std::string(c.row.text), c.utf8);
        EXPECT_EQ(std::u16string(c.row.utf16), c.utf16);
    }
}

TEST(DataTables, NumbersAndFlagsAreTheDataFiles) {
    static_assert(kNegative.number == -2147483648LL && !kNegative.flag, "the first row of values");
    static_assert(kLarge.number == 4294967295LL && kLarge.flag, "the second row of values");
    EXPECT_EQ(kNegative.number, INT64_C(-2147483648));
    EXPECT_EQ(kLarge.number, INT64_C(4294967295));
}

}  // namespace
