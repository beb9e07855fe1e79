// name_rules_test.cpp - Windows' letter case, order of names, the names it keeps and path keys, as the emulation,
// teskhost and its dry run take them.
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

// teskhost orders and tells apart a payload's names (UTF-8) by one key.
TEST(NameRules, NameKeysAreOneForOneNameAndOrderAsWindowsLists) {
    EXPECT_EQ(platform::NameKey("Readme.TXT"), platform::NameKey("README.txt"));
    EXPECT_EQ(platform::NameKey("\xC3\xA9t\xC3\xA9"), platform::NameKey("\xC3\x89T\xC3\x89"));  // été, ÉTÉ
    EXPECT_NE(platform::NameKey("Moz\xC4\xB1lla"), platform::NameKey("MOZILLA"));               // dotless i
    EXPECT_NE(platform::NameKey("Stra\xC3\x9F"
                                "e"),
              platform::NameKey("STRASSE"));  // sharp s
    // As ListsBefore orders them: by upper-cased UTF-16 units, high byte first.
    EXPECT_LT(platform::NameKey("a"), platform::NameKey("B"));
    EXPECT_LT(platform::NameKey("Z"), platform::NameKey("_x"));
    EXPECT_LT(platform::NameKey("_x"), platform::NameKey("\xC3\xA4"));        // ä
    EXPECT_LT(platform::NameKey("\xC4\x80"), platform::NameKey("\xC4\x82"));  // Ā before Ă, past one byte
    // A name that is not UTF-8 is no name of Windows': apart from every one that is.
    EXPECT_NE(platform::NameKey("\xFF"), platform::NameKey("\xEF\xBF\xBD"));  // not U+FFFD's key
    EXPECT_LT(platform::NameKey("\xFF"), platform::NameKey("A"));
}

TEST(NameRules, WindowsKeepsNoDeviceNameAndNoNameEndingInABlankOrPeriod) {
    struct Case {
        const char16_t* name;
        bool kept;
    };
    const Case cases[] = {
        {u"quillet.exe", true}, {u"npQuillet.dll", true}, {u"a..b", true},
        {u"CONSOLE", true},     {u"COM10", true},         {u"COMx", true},
        {u"LPT", true},         {u"con2", true},          {u"", false},
        {u"a.", false},         {u"a ", false},           {u"a. .", false},
        {u"CON", false},        {u"con", false},          {u"nul.txt", false},
        {u"Aux .log", false},   {u"PRN.tar.gz", false},   {u"com1", false},
        {u"LPT0", false},       {u"COM\u00B9", false},    {u"lpt\u00B3.dll", false},
        {u"COM\u00B4", true},   {u"LPT\u2074", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
        EXPECT_EQ(platform::IsNameWindowsKeeps(c.name), c.kept);
    }
}

// A folder whose name ends in a blank, or in more than one period, is made
// without them, while the paths below it keep them: they lie elsewhere.
TEST(NameRules, PathsBelowAFolderPassThroughItUnlessItsNameEndsInABlankOrPeriods) {
    struct Case {
        const char16_t* folder;
        bool passes;
    };
    const Case cases[] = {
        {u"C:\\Programs\\Corvane", true},    {u"C:\\Corvane.", true},
        {u"C:\\Programs\\Corvane\\", true},  {u"C:\\Corvane ", false},
        {u"C:\\Corvane..", false},           {u"C:\\Programs \\Corvane", false},
        {u"C:\\Programs..\\Corvane", false}, {u"C:\\Pro grams\\Corvane", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder, c.folder + std::char_traits<char16_t>::length(c.folder)));
        EXPECT_EQ(platform::PathsBelowPassThroughEachFolder(c.folder), c.passes);
    }
}

// Plain file calls measure a path against MAX_PATH as Win32 forms it before
// the call: normalised, with "C:" (a device path with its "\\.\" prefix) and a
// separator at the end; 260 units or more are refused where long paths are
// not enabled. A "\\?\" path is measured against nothing.
TEST(NameRules, APathOfMaxPathOrMoreIsTooLongUnlessItIsVerbatim) {
    const std::u16string name250(250, u'n');  // "C:\" + 250 = 253 units
    struct Case {
        std::u16string path;
        bool tooLong;
    };
    const Case cases[] = {
        {u"C:\\" + name250 + u"\\abcde", false},               // 259
        {u"C:\\" + name250 + u"\\abcdef", true},               // 260
        {u"C:\\" + name250 + u"\\abcde\\", true},              // 259 and the separator at the end
        {u"C:\\" + name250 + u"\\abcde.", false},              // the last name loses its period
        {u"C:\\x\\..\\" + name250 + u"\\abcde", false},        // ".." is gone before it is measured
        {u"\\" + name250 + u"\\abcdef", true},                 // on drive C
        {u"\\\\.\\C:\\" + name250 + u"\\abcde", true},         // 259 on the drive, 263 with "\\.\"
        {u"//?/C:/" + name250 + u"/abcde", true},              // a device path too
        {u"\\\\?\\C:\\" + name250 + u"\\abcdefghijk", false},  // "\\?\": no MAX_PATH
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
        EXPECT_EQ(platform::ExceedsMaxPath(c.path), c.tooLong);
    }
}

}  // namespace
