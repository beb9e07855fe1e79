// name_rules_test.cpp - Windows' letter case, order of names and path keys, as the emulation and the dry run take them.
#include <gtest/gtest.h>

#include <string>

#include "WindowsNames.h"
#include "WindowsPaths.h"

namespace {

TEST(NameRules, UpperCaseIsWindowsTableUnitByUnit) {
    struct Case {
        const char* what;
        char16_t unit;
        char16_t upper;
    };
    const Case cases[] = {
        {"ASCII", u'k', u'K'},
        {"ASCII that is no letter", u'_', u'_'},
        {"dotless i: not I", 0x0131, 0x0131},
        {"long s: not S", 0x017F, 0x017F},
        {"Kelvin sign: its own upper case (and k's is K)", 0x212A, 0x212A},
        {"sharp s: its upper case is two letters", 0x00DF, 0x00DF},
        {"micro sign: not Greek mu", 0x00B5, 0x00B5},
        {"e acute", 0x00E9, 0x00C9},
        {"y with diaeresis, across blocks", 0x00FF, 0x0178},
        {"Greek omega", 0x03C9, 0x03A9},
        {"Greek sigma", 0x03C3, 0x03A3},
        {"Greek final sigma stays", 0x03C2, 0x03C2},
        {"Cyrillic zhe", 0x0436, 0x0416},
        {"Cyrillic yo", 0x0451, 0x0401},
        {"a lower-case digraph", 0x01C6, 0x01C4},
        {"a title-case digraph stays", 0x01C5, 0x01C5},
        {"Greek alpha with ypogegrammeni: one unit, though its full upper case is two", 0x1FB3, 0x1FBC},
        {"fullwidth a", 0xFF41, 0xFF21},
        {"high surrogate", 0xD83D, 0xD83D},
        {"low surrogate", 0xDE00, 0xDE00},
        {"the last unit", 0xFFFF, 0xFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(platform::UpcaseUnit(c.unit), c.upper);
    }
    // No unit outside ASCII folds into ASCII.
    for (unsigned unit = 0x80; unit <= 0xFFFF; ++unit) {
        ASSERT_GE(platform::UpcaseUnit(static_cast<char16_t>(unit)), 0x80) << unit;
    }
}

TEST(NameRules, SameNameAndOrderFollowTheUpperCase) {
    EXPECT_TRUE(platform::SameName(u"Mozilla Firefox", u"MOZILLA firefox"));
    EXPECT_FALSE(platform::SameName(u"Mozilla", u"Moz\u0131lla"));
    EXPECT_FALSE(platform::SameName(u"Stra\u00DFe", u"STRASSE"));
    EXPECT_TRUE(platform::SameName(u"\U0001F600", u"\U0001F600"));
    // By upper-cased units: '_' (0x5F) after 'Z' (0x5A), though before 'a'.
    EXPECT_TRUE(platform::ListsBefore(u"a", u"B"));
    EXPECT_TRUE(platform::ListsBefore(u"Z", u"_x"));
    EXPECT_TRUE(platform::ListsBefore(u"_x", u"\u00E4"));
    EXPECT_TRUE(platform::ListsBefore(u"\u00FF", u"\u0178x"));  // a name before a longer one it begins
    EXPECT_TRUE(platform::ListsBefore(u"K", u"k"));             // only the case differs: by the units
    EXPECT_FALSE(platform::ListsBefore(u"k", u"K"));
    EXPECT_TRUE(platform::ListsBefore(u"\U0001F600", u"\uFB00"));  // UTF-16 units, not code points
}

// The dry run tells paths apart as Windows does: one key for every spelling
// of one file.
TEST(NameRules, PathKeysAreNormalisedAndUpperCased) {
    const std::u16string key = u"C:\\PROGRAM FILES\\MOZILLA FIREFOX\\PLUGINS";
    for (const char16_t* path :
         {u"C:\\Program Files\\Mozilla Firefox\\plugins", u"c:/program files//mozilla firefox./plugins\\",
          u"C:\\Program Files\\x\\..\\Mozilla Firefox\\.\\plugins. .",
          u"\\\\?\\C:\\Program Files\\Mozilla Firefox\\plugins"}) {
        SCOPED_TRACE(std::string(path, path + std::char_traits<char16_t>::length(path)));
        EXPECT_EQ(platform::PathKey(path), key);
    }
    EXPECT_NE(platform::PathKey(u"C:\\Program Files\\Mozilla Firefox \\plugins"), key);
    EXPECT_NE(platform::PathKey(u"\\\\?\\C:\\Program Files\\Mozilla Firefox.\\plugins"), key);
    EXPECT_NE(platform::PathKey(u"C:\\Program Files\\Moz\u0131lla Firefox\\plugins"), key);
    EXPECT_EQ(platform::PathKey(u"\\\\server\\share//x\\"), u"\\SERVER\\SHARE\\X");
}

}  // namespace
