// platform_conformance_test.cpp - the platform interface's contract, held against both implementations.
//
// Natively this runs against the emulated machine, cross-built under Wine
// against the Win32 calls: the same cases, the same expected results.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "FileHolds.h"
#include "Platform.h"
#include "TestMachine.h"
#include "TreeDelete.h"

namespace {

using platform::RegistryKey;
using platform::RegistryRoot;
using Bytes = std::vector<uint8_t>;

const std::u16string kKey = u"SOFTWARE\\QlffConformance\\Values";

class Conformance : public ::testing::Test {
protected:
    TestMachine machine_;

    std::u16string In(const std::u16string& name) const { return machine_.Folder() + u"\\" + name; }

    RegistryKey Open(const std::u16string& key, int32_t* result = nullptr) {
        RegistryKey handle = reinterpret_cast<RegistryKey>(1);
        const int32_t opened =
            platform::OpenRegistryKey(RegistryRoot::LocalMachine, key.c_str(), 0, platform::kKeyRead, &handle);
        if (result != nullptr) *result = opened;
        return handle;
    }
};

// ---------------------------------------------------------------- registry

TEST_F(Conformance, OpeningAMissingKeyFailsWithFileNotFoundAndNoKey) {
    machine_.SetString(kKey, u"Name", u"x");
    int32_t result = 0;
    EXPECT_EQ(Open(u"SOFTWARE\\QlffConformance\\Missing", &result), nullptr);
    EXPECT_EQ(result, platform::kErrorFileNotFound);
}

TEST_F(Conformance, KeysAndValueNamesCompareWithoutCase) {
    machine_.SetString(kKey, u"CurrentVersion", u"3.6");
    int32_t result = -1;
    platform::UniqueRegistryKey key(Open(u"software\\QLFFCONFORMANCE\\values", &result));
    ASSERT_EQ(result, 0);
    ASSERT_NE(key, nullptr);
    uint32_t size = 64;
    uint8_t buffer[64] = {};
    EXPECT_EQ(platform::QueryRegistryValue(key.get(), u"currentversion", nullptr, buffer, &size), 0);
    EXPECT_EQ(size, 8u);
}

TEST_F(Conformance, ParentsOfAKeyOpenToo) {
    machine_.SetString(kKey, u"Name", u"x");
    int32_t result = -1;
    platform::UniqueRegistryKey key(Open(u"SOFTWARE\\QlffConformance", &result));
    EXPECT_EQ(result, 0);
}

struct QueryCase {
    const char* what;
    uint32_t type;
    Bytes stored;
    uint32_t capacity;
    int32_t result;
    uint32_t size;
    Bytes expected;  // the whole buffer afterwards (filled with 0xAB before)
};

TEST_F(Conformance, QueryCopiesWhatFitsAndReportsTheSizeOfWhatDoesNot) {
    const uint8_t F = 0xAB;
    const QueryCase cases[] = {
        {"text that fits", 1, Utf16Bytes(u"3.6"), 10, 0, 8, {'3', 0, '.', 0, '6', 0, 0, 0, F, F}},
        {"text one byte too long", 1, Utf16Bytes(u"3.6"), 7, 234, 8, {F, F, F, F, F, F, F}},
        {"exact fit", 1, Utf16Bytes(u"ab"), 6, 0, 6, {'a', 0, 'b', 0, 0, 0}},
        {"unterminated text gets a NUL when there is room",
         1,
         Utf16Bytes(u"ab", false),
         8,
         0,
         4,
         {'a', 0, 'b', 0, 0, 0, F, F}},
        {"unterminated text without room for a NUL", 1, Utf16Bytes(u"ab", false), 5, 0, 4, {'a', 0, 'b', 0, F}},
        {"odd length stays odd, a NUL unit after it", 1, {'a', 0, 'b'}, 6, 0, 3, {'a', 0, 'b', 0, 0, F}},
        {"binary gets no NUL", 3, {1, 2, 3, 4}, 8, 0, 4, {1, 2, 3, 4, F, F, F, F}},
        {"empty data", 1, {}, 4, 0, 0, {F, F, F, F}},
        {"dword", 4, {0x78, 0x56, 0x34, 0x12}, 4, 0, 4, {0x78, 0x56, 0x34, 0x12}},
    };
    for (const QueryCase& c : cases) {
        SCOPED_TRACE(c.what);
        machine_.SetValue(kKey, u"Value", c.type, c.stored);
        platform::UniqueRegistryKey key(Open(kKey));
        ASSERT_NE(key, nullptr);
        Bytes buffer(c.capacity, F);
        uint32_t size = c.capacity;
        uint32_t type = 99;
        EXPECT_EQ(platform::QueryRegistryValue(key.get(), u"Value", &type, buffer.data(), &size), c.result);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(buffer, c.expected);
    }
}

TEST_F(Conformance, QueryWithoutBufferGivesTheSizeAndMissingValueFails) {
    machine_.SetValue(kKey, u"Path", 1, Utf16Bytes(u"C:\\Firefox"));
    platform::UniqueRegistryKey key(Open(kKey));
    ASSERT_NE(key, nullptr);
    uint32_t size = 0;
    EXPECT_EQ(platform::QueryRegistryValue(key.get(), u"Path", nullptr, nullptr, &size), 0);
    EXPECT_EQ(size, 22u);
    uint8_t buffer[32];
    size = sizeof buffer;
    EXPECT_EQ(platform::QueryRegistryValue(key.get(), u"Missing", nullptr, buffer, &size),
              platform::kErrorFileNotFound);
}

TEST_F(Conformance, TheTypePresetByTheCallerIsIgnored) {
    machine_.SetValue(kKey, u"Number", 4, {1, 0, 0, 0});
    platform::UniqueRegistryKey key(Open(kKey));
    ASSERT_NE(key, nullptr);
    uint32_t type = platform::kRegSz;
    uint8_t buffer[255] = {};
    uint32_t size = 255;
    EXPECT_EQ(platform::QueryRegistryValue(key.get(), u"Number", &type, buffer, &size), 0);
    EXPECT_EQ(type, 4u);
}

TEST_F(Conformance, TheDefaultValueHasAnEmptyName) {
    machine_.SetString(kKey, u"", u"default");
    platform::UniqueRegistryKey key(Open(kKey));
    ASSERT_NE(key, nullptr);
    uint8_t buffer[64] = {};
    uint32_t size = sizeof buffer;
    EXPECT_EQ(platform::QueryRegistryValue(key.get(), u"", nullptr, buffer, &size), 0);
    EXPECT_EQ(size, 16u);
}

// ------------------------------------------------------------------- files

TEST_F(Conformance, CopyCreatesOrOverwritesTheTarget) {
    machine_.WriteFile(In(u"source.dll"), "new bytes");
    EXPECT_NE(platform::CopyFileTo(In(u"source.dll").c_str(), In(u"target.dll").c_str(), false), 0);
    EXPECT_EQ(machine_.ReadFile(In(u"target.dll")), "new bytes");

    machine_.WriteFile(In(u"target.dll"), "an older and longer content");
    EXPECT_NE(platform::CopyFileTo(In(u"source.dll").c_str(), In(u"target.dll").c_str(), false), 0);
    EXPECT_EQ(machine_.ReadFile(In(u"target.dll")), "new bytes");
    EXPECT_EQ(machine_.ReadFile(In(u"source.dll")), "new bytes");
}

TEST_F(Conformance, CopyWithFailIfExistsKeepsAnExistingTarget) {
    machine_.WriteFile(In(u"source.dll"), "new");
    machine_.WriteFile(In(u"target.dll"), "old");
    EXPECT_EQ(platform::CopyFileTo(In(u"source.dll").c_str(), In(u"target.dll").c_str(), true), 0);
    EXPECT_EQ(platform::LastError(), 80u);  // ERROR_FILE_EXISTS
    EXPECT_EQ(machine_.ReadFile(In(u"target.dll")), "old");
}

// Every letter of a path in the other case, the drive letter too.
std::u16string OtherCase(std::u16string path) {
    for (char16_t& c : path) {
        if (c >= u'a' && c <= u'z') {
            c = static_cast<char16_t>(c - 32);
        } else if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c + 32);
        }
    }
    return path;
}

TEST_F(Conformance, CopyFailuresSayWhyAndLeaveEverythingAsItWas) {
    machine_.WriteFile(In(u"source.dll"), "bytes");
    machine_.CreateFolder(In(u"folder"));
    struct Case {
        const char* what;
        std::u16string source;
        std::u16string target;
        uint32_t error;
    };
    const Case cases[] = {
        {"missing source", In(u"missing.dll"), In(u"target.dll"), 2},
        {"missing source folder", In(u"nowhere\\source.dll"), In(u"target.dll"), 3},
        {"missing target folder", In(u"source.dll"), In(u"plugins\\target.dll"), 3},
        // CopyFileW opens its source before it looks for the target's folder.
        {"missing source and target folder", In(u"missing.dll"), In(u"plugins\\target.dll"), 2},
        {"source is a folder, target folder missing", In(u"folder"), In(u"plugins\\target.dll"), 5},
        {"target is a folder", In(u"source.dll"), In(u"folder"), 5},
        {"source is a folder", In(u"folder"), In(u"target.dll"), 5},
        {"source is the target", In(u"source.dll"), In(u"source.dll"), 32},
        {"source is the target in another case", In(u"source.dll"), OtherCase(In(u"source.dll")), 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(platform::CopyFileTo(c.source.c_str(), c.target.c_str(), false), 0);
        EXPECT_EQ(platform::LastError(), c.error);
        EXPECT_EQ(machine_.List(machine_.Folder()), (std::vector<std::u16string>{u"folder", u"source.dll"}));
        EXPECT_EQ(machine_.ReadFile(In(u"source.dll")), "bytes");
        EXPECT_TRUE(machine_.List(In(u"folder")).empty());
    }
}

// Windows refuses; Wine running as root writes over the file
// (kRootOverwritesReadOnlyFile, said where it shows).
TEST_F(Conformance, CopyOntoAReadOnlyTargetIsRefused) {
    machine_.WriteFile(In(u"source.dll"), "new");
    machine_.WriteFile(In(u"target.dll"), "old");
    machine_.SetReadOnly(In(u"target.dll"));
    const int32_t copied = platform::CopyFileTo(In(u"source.dll").c_str(), In(u"target.dll").c_str(), false);
    if (WineDeviates(platform::wine::kRootOverwritesReadOnlyFile)) {
        EXPECT_NE(copied, 0);
        EXPECT_EQ(machine_.ReadFile(In(u"target.dll")), "new");
        return;
    }
    EXPECT_EQ(copied, 0);
    EXPECT_EQ(platform::LastError(), 5u);
    EXPECT_EQ(machine_.ReadFile(In(u"target.dll")), "old");
}

TEST_F(Conformance, DeleteRemovesAFileAndNothingElse) {
    machine_.WriteFile(In(u"npQuillet.dll"), "x");
    machine_.WriteFile(In(u"other.dll"), "y");
    EXPECT_EQ(platform::DeleteOneFile(In(u"npQuillet.dll").c_str()), 1);
    EXPECT_FALSE(machine_.Exists(In(u"npQuillet.dll")));
    EXPECT_TRUE(machine_.Exists(In(u"other.dll")));
}

TEST_F(Conformance, DeleteFailuresSayWhy) {
    machine_.CreateFolder(In(u"folder"));
    machine_.WriteFile(In(u"locked.dll"), "x");
    machine_.SetReadOnly(In(u"locked.dll"));
    const std::pair<std::u16string, uint32_t> cases[] = {
        {In(u"missing.dll"), 2}, {In(u"nowhere\\missing.dll"), 3}, {In(u"folder"), 5}, {In(u"locked.dll"), 5}};
    for (const auto& [path, error] : cases) {
        SCOPED_TRACE(Utf8Of(path));
        EXPECT_EQ(platform::DeleteOneFile(path.c_str()), 0);
        EXPECT_EQ(platform::LastError(), error);
    }
    EXPECT_TRUE(machine_.IsFolder(In(u"folder")));
    EXPECT_EQ(machine_.ReadFile(In(u"locked.dll")), "x");
}

// As a running Firefox holds its plug-in: a library that it has loaded.
// Nothing holds it open, so it can be read and copied from; but it cannot be
// deleted (access denied) nor written over (sharing violation), also not as
// part of a folder.
TEST_F(Conformance, ALibraryThatARunningProgramHasLoadedCanBeReadButNotDeletedOrWrittenOver) {
    machine_.CreateFolder(In(u"plugins"));
    const std::u16string plugin = In(u"plugins\\npQuillet.dll");
    machine_.WriteLibrary(plugin);
    const std::optional<std::string> library = machine_.ReadFile(plugin);
    machine_.WriteFile(In(u"source.dll"), "new");
    machine_.LoadAsLibrary(plugin);

    EXPECT_EQ(platform::DeleteOneFile(plugin.c_str()), 0);
    EXPECT_EQ(platform::LastError(), 5u);  // ERROR_ACCESS_DENIED
    EXPECT_EQ(platform::CopyFileTo(In(u"source.dll").c_str(), plugin.c_str(), false), 0);
    EXPECT_EQ(platform::LastError(), 32u);  // ERROR_SHARING_VIOLATION
    EXPECT_NE(platform::CopyFileTo(plugin.c_str(), In(u"copy.dll").c_str(), false), 0);
    EXPECT_EQ(machine_.ReadFile(In(u"copy.dll")), library);
    EXPECT_EQ(RunFileOperationOn(ListOf({In(u"plugins")}), kPluginWorkFlags), 5);
    EXPECT_EQ(machine_.ReadFile(plugin), library);

    machine_.CloseHeldFiles();
    EXPECT_NE(platform::CopyFileTo(In(u"source.dll").c_str(), plugin.c_str(), false), 0);
    EXPECT_EQ(machine_.ReadFile(plugin), "new");
    EXPECT_EQ(platform::DeleteOneFile(plugin.c_str()), 1);
}

// A name whose deletion is pending can be opened by nothing: a copy onto it
// or from it and a second delete give ERROR_ACCESS_DENIED, as Windows
// documents for DeleteFile (STATUS_DELETE_PENDING). Wine 8.0 opens it as if
// nothing were pending (kOpensDeletePendingName): a copy writes into the file and one copies from it
// (where the holder shares writing, reading; else ERROR_SHARING_VIOLATION),
// a second delete succeeds, and the name goes with the holder all the same
// (measured with real handles).
void ExpectDeletePending(const std::u16string& held, uint32_t holderSharing) {
    const std::u16string folder = held.substr(0, held.rfind(u'\\'));
    const std::u16string source = folder + u"\\source.dll";
    const std::u16string copy = folder + u"\\pending-copy.dll";
    const auto result = [](int32_t done) { return done != 0 ? 0u : platform::LastError(); };
    const uint32_t onto = result(platform::CopyFileTo(source.c_str(), held.c_str(), false));
    const uint32_t from = result(platform::CopyFileTo(held.c_str(), copy.c_str(), false));
    const uint32_t again = result(platform::DeleteOneFile(held.c_str()));
    if (WineDeviates(platform::wine::kOpensDeletePendingName)) {
        EXPECT_EQ(onto, (holderSharing & platform::kShareWrite) != 0 ? 0u : 32u);
        EXPECT_EQ(from, (holderSharing & platform::kShareRead) != 0 ? 0u : 32u);
        EXPECT_EQ(again, 0u);
        (void)platform::DeleteOneFile(copy.c_str());
        return;
    }
    EXPECT_EQ(onto, 5u);
    EXPECT_EQ(from, 5u);
    EXPECT_EQ(again, 5u);
    EXPECT_EQ(platform::FileAttributesOf(held.c_str()), platform::kInvalidFileAttributes);
    EXPECT_EQ(platform::LastError(), 5u);
}

// A file that another program holds open (an editor, a virus scanner): each
// call fails with a sharing violation where it needs what the holder does
// not share. CopyFileW reads its source sharing reading and writing, and
// writes its target sharing the same; deleting needs the holder to share
// deleting. The table is what Wine 8.0 answers with real handles.
TEST_F(Conformance, AFileHeldOpenAnswersAsItsHolderShares) {
    using platform::kHoldReading;
    using platform::kHoldWriting;
    using platform::kShareDelete;
    using platform::kShareRead;
    using platform::kShareWrite;
    struct Case {
        uint32_t access;
        uint32_t sharing;
        uint32_t copyFrom;   // 0: copied
        uint32_t writeOver;  // 0: written over
        uint32_t remove;     // 0: deleted
    };
    const Case cases[] = {
        {kHoldReading, kShareRead, 0, 32, 32},
        {kHoldReading, 0, 32, 32, 32},
        {kHoldReading, kShareRead | kShareWrite, 0, 0, 32},
        {kHoldReading, kShareRead | kShareDelete, 0, 32, 0},
        {kHoldReading, kShareWrite | kShareDelete, 32, 0, 0},
        {kHoldReading, kShareRead | kShareWrite | kShareDelete, 0, 0, 0},
        {kHoldWriting, kShareRead, 0, 32, 32},
        {kHoldReading | kHoldWriting, kShareRead | kShareWrite | kShareDelete, 0, 0, 0},
    };
    machine_.WriteFile(In(u"source.dll"), "new");
    for (const Case& c : cases) {
        platform::FileHold hold;
        hold.access = c.access;
        hold.sharing = c.sharing;
        SCOPED_TRACE(platform::DescribeHold(hold));
        const std::u16string held = In(u"held.dll");
        machine_.WriteFile(held, "old");
        machine_.HoldOpen(held, c.access, c.sharing);

        EXPECT_EQ(platform::CopyFileTo(held.c_str(), In(u"copy.dll").c_str(), false), c.copyFrom == 0 ? 1 : 0);
        if (c.copyFrom != 0) {
            EXPECT_EQ(platform::LastError(), c.copyFrom);
        }
        EXPECT_EQ(platform::CopyFileTo(In(u"source.dll").c_str(), held.c_str(), false), c.writeOver == 0 ? 1 : 0);
        if (c.writeOver != 0) {
            EXPECT_EQ(platform::LastError(), c.writeOver);
        }
        if ((c.sharing & kShareRead) != 0) {  // the test itself must be let read it
            EXPECT_EQ(machine_.ReadFile(held), c.writeOver == 0 ? "new" : "old");
        }
        EXPECT_EQ(platform::DeleteOneFile(held.c_str()), c.remove == 0 ? 1 : 0);
        if (c.remove != 0) {
            EXPECT_EQ(platform::LastError(), c.remove);
        }
        // Deleted while its holder shares deleting, it is only marked: the
        // name stays until the holder closes it.
        EXPECT_TRUE(machine_.Exists(held));
        if (c.remove == 0) ExpectDeletePending(held, c.sharing);
        machine_.CloseHeldFiles();
        EXPECT_EQ(machine_.Exists(held), c.remove != 0);
        if (machine_.Exists(held)) {
            EXPECT_EQ(platform::DeleteOneFile(held.c_str()), 1);
        }
        (void)platform::DeleteOneFile(In(u"copy.dll").c_str());
    }
}

TEST_F(Conformance, NamesAreFoundInAnyLetterCaseAndANewFileKeepsItsOwn) {
    machine_.CreateFolder(In(u"Plugins"));
    machine_.WriteFile(In(u"Plugins\\npQuillet.dll"), "old");
    machine_.WriteFile(In(u"Source.dll"), "new");
    const std::u16string plugin = OtherCase(In(u"Plugins\\npQuillet.dll"));

    EXPECT_NE(platform::CopyFileTo(OtherCase(In(u"Source.dll")).c_str(), plugin.c_str(), false), 0);
    EXPECT_EQ(machine_.List(In(u"Plugins")), std::vector<std::u16string>{u"npQuillet.dll"});
    EXPECT_EQ(machine_.ReadFile(In(u"Plugins\\npQuillet.dll")), "new");

    EXPECT_EQ(platform::DeleteOneFile(plugin.c_str()), 1);
    EXPECT_TRUE(machine_.List(In(u"Plugins")).empty());

    EXPECT_NE(
        platform::CopyFileTo(In(u"Source.dll").c_str(), (OtherCase(In(u"Plugins")) + u"\\New.Dll").c_str(), false), 0);
    EXPECT_EQ(machine_.List(In(u"Plugins")), std::vector<std::u16string>{u"New.Dll"});
}

// Letter case outside ASCII folds by Windows' upper-case table, in which no
// letter outside ASCII folds into ASCII: the dotless i and the long s are not
// i and s, the Kelvin sign is not k; Greek and Cyrillic letters fold in pairs.
TEST_F(Conformance, NamesFoldByWindowsUpperCaseTableAlone) {
    machine_.WriteFile(In(u"Source.dll"), "new");
    struct Case {
        std::u16string made;    // the folder as it is on disk
        std::u16string called;  // the folder as the copy names it
        bool found;
    };
    const Case cases[] = {
        {u"Mozilla Firefox", u"MOZILLA FIREFOX", true},
        {u"Mozilla Sunbird", u"Moz\u0131lla Sunbird", false},                          // dotless i
        {u"Seamonkey", u"\u017Feamonkey", false},                                      // long s
        {u"kiwi", u"\u212Aiwi", false},                                                // Kelvin sign
        {u"\u03A9\u03BC\u03AD\u03B3\u03B1", u"\u03C9\u039C\u0388\u0393\u0391", true},  // Greek
        {u"\u0416\u0443\u043A \u0451", u"\u0436\u0423\u041A \u0401", true},            // Cyrillic
        {u"Stra\u00DFe \u00FF", u"STRA\u00DFE \u0178", true},  // the sharp s stays, y with diaeresis folds
        {u"Final \u03C3", u"FINAL \u03C2", false},             // the final sigma stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.called.begin(), c.called.end()));
        machine_.CreateFolder(In(c.made));
        const std::u16string target = In(c.called + u"\\npQuillet.dll");
        EXPECT_EQ(platform::CopyFileTo(In(u"Source.dll").c_str(), target.c_str(), false) != 0, c.found);
        if (!c.found) {
            EXPECT_EQ(platform::LastError(), 3u);  // ERROR_PATH_NOT_FOUND
        }
        EXPECT_EQ(machine_.Exists(In(c.made + u"\\npQuillet.dll")), c.found);
    }
}

TEST_F(Conformance, RegistryNamesFoldByWindowsUpperCaseTableAlone) {
    machine_.SetString(u"SOFTWARE\\QlffConformance\\\u00C4rger \u0416\u0443\u043A", u"\u03A9mega", u"x");
    machine_.SetString(u"SOFTWARE\\QlffConformance\\Mozilla", u"Path", u"y");
    int32_t result = -1;
    platform::UniqueRegistryKey key(Open(u"software\\qlffconformance\\\u00E4RGER \u0436\u0423\u041A", &result));
    ASSERT_EQ(result, 0);
    uint32_t size = 64;
    uint8_t buffer[64] = {};
    EXPECT_EQ(platform::QueryRegistryValue(key.get(), u"\u03C9MEGA", nullptr, buffer, &size), 0);
    EXPECT_EQ(Open(u"SOFTWARE\\QlffConformance\\Moz\u0131lla", &result), nullptr);
    EXPECT_EQ(result, platform::kErrorFileNotFound);
    platform::UniqueRegistryKey mozilla(Open(u"SOFTWARE\\QlffConformance\\Mozilla", &result));
    ASSERT_EQ(result, 0);
    size = sizeof buffer;
    EXPECT_EQ(platform::QueryRegistryValue(mozilla.get(), u"\u017Fath", nullptr, buffer, &size),
              platform::kErrorFileNotFound);
}

// Win32 normalises a path before the file system sees it: a name followed by
// a separator loses one period at its end, the last name all its periods and
// blanks; a name that ends in a blank is kept as written; "\\?\" paths are
// taken as written.
TEST_F(Conformance, PathsAreNormalisedAsWin32NormalisesThem) {
    machine_.CreateFolder(In(u"Mozilla Firefox\\plugins"));
    machine_.WriteFile(In(u"Source.dll"), "new");
    const std::u16string source = In(u"Source.dll");
    struct Case {
        std::u16string target;
        const char16_t* lands;  // where the copy lands, or nullptr: it fails with ERROR_PATH_NOT_FOUND
    };
    const Case cases[] = {
        {In(u"Mozilla Firefox.\\plugins\\a.dll"), u"Mozilla Firefox\\plugins\\a.dll"},
        {In(u"Mozilla Firefox\\plugins.\\b.dll. . "), u"Mozilla Firefox\\plugins\\b.dll"},
        {In(u"Mozilla Firefox. \\plugins\\c.dll"), nullptr},
        {In(u"Mozilla Firefox..\\plugins\\d.dll"), nullptr},
        {u"\\\\?\\" + In(u"Mozilla Firefox\\plugins\\e.dll"), u"Mozilla Firefox\\plugins\\e.dll"},
        {u"\\\\?\\" + In(u"Mozilla Firefox.\\plugins\\f.dll"), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.target.begin(), c.target.end()));
        EXPECT_EQ(platform::CopyFileTo(source.c_str(), c.target.c_str(), false) != 0, c.lands != nullptr);
        if (c.lands != nullptr) {
            EXPECT_EQ(machine_.ReadFile(In(c.lands)), "new");
        } else {
            EXPECT_EQ(platform::LastError(), 3u);
        }
    }
    EXPECT_EQ(machine_.List(In(u"Mozilla Firefox\\plugins")),
              (std::vector<std::u16string>{u"a.dll", u"b.dll", u"e.dll"}));
    EXPECT_EQ(platform::DeleteOneFile((u"\\\\?\\" + In(u"Mozilla Firefox\\plugins\\a.dll")).c_str()), 1);
    EXPECT_EQ(platform::DeleteOneFile(In(u"Mozilla Firefox.\\plugins\\B.DLL.").c_str()), 1);
    EXPECT_EQ(machine_.List(In(u"Mozilla Firefox\\plugins")), std::vector<std::u16string>{u"e.dll"});
}

// An FO_DELETE request with the flags the plug-in work uses, for `list`.
int32_t DeleteTree(const std::u16string& list) { return RunFileOperationOn(list, kPluginWorkFlags); }

TEST_F(Conformance, TreeDeleteRemovesAFolderWithEverythingInIt) {
    const std::u16string extension = In(u"{5D3B7E21-9A4F-4C08-B6E2-3F71C0A94D58}");
    machine_.CreateFolder(extension + u"\\chrome\\content");
    machine_.WriteFile(extension + u"\\install.rdf", "rdf");
    machine_.WriteFile(extension + u"\\chrome\\content\\overlay.xul", "xul");
    machine_.WriteFile(extension + u"\\chrome\\locked.jar", "jar");
    machine_.SetReadOnly(extension + u"\\chrome\\locked.jar");
    machine_.WriteFile(In(u"neighbour.txt"), "stays");
    EXPECT_EQ(DeleteTree(ListOf({extension})), 0);
    EXPECT_FALSE(machine_.Exists(extension));
    EXPECT_EQ(machine_.ReadFile(In(u"neighbour.txt")), "stays");
}

TEST_F(Conformance, TreeDeleteRemovesFilesAndEveryListedEntry) {
    machine_.WriteFile(In(u"a.txt"), "a");
    machine_.CreateFolder(In(u"b"));
    EXPECT_EQ(DeleteTree(ListOf({In(u"a.txt"), In(u"b")})), 0);
    EXPECT_TRUE(machine_.List(machine_.Folder()).empty());
}

TEST_F(Conformance, TreeDeleteReportsWhatIsMissing) {
    machine_.CreateFolder(In(u"kept"));
    EXPECT_EQ(DeleteTree(ListOf({In(u"missing")})), 2);
    EXPECT_NE(DeleteTree(ListOf({In(u"nowhere\\missing")})), 0);
    EXPECT_NE(DeleteTree(ListOf({})), 0);  // an empty list
    EXPECT_TRUE(machine_.IsFolder(In(u"kept")));
}

TEST_F(Conformance, TreeDeleteFindsTheFolderInAnyLetterCase) {
    const std::u16string extension = In(u"Extensions\\{5D3B7E21-9A4F-4C08-B6E2-3F71C0A94D58}");
    machine_.CreateFolder(extension + u"\\Chrome");
    machine_.WriteFile(extension + u"\\Chrome\\overlay.jar", "jar");
    EXPECT_EQ(DeleteTree(ListOf({OtherCase(extension)})), 0);
    EXPECT_TRUE(machine_.List(In(u"Extensions")).empty());
}

TEST_F(Conformance, TreeDeleteLeavesAHeldFileAndTheFoldersAboveIt) {
    const std::u16string extension = In(u"extension");
    machine_.CreateFolder(extension + u"\\chrome");
    machine_.WriteFile(extension + u"\\chrome\\overlay.jar", "jar");
    machine_.HoldOpen(extension + u"\\chrome\\overlay.jar");
    EXPECT_EQ(DeleteTree(ListOf({extension})), 32);
    EXPECT_EQ(machine_.ReadFile(extension + u"\\chrome\\overlay.jar"), "jar");

    machine_.CloseHeldFiles();
    EXPECT_EQ(DeleteTree(ListOf({extension})), 0);
    EXPECT_FALSE(machine_.Exists(extension));
}

// The shell deletes a folder's entries in the order Windows lists them
// (NTFS' order: by the upper-cased names), each subfolder's entries right
// after it, and stops at the first it cannot delete: what stays is what
// comes from there on.
TEST_F(Conformance, TreeDeleteMeetsEntriesInNtfsOrderAndStopsAtTheFirstHeldOne) {
    const std::u16string extension = In(u"extension");
    machine_.CreateFolder(extension);
    const std::vector<std::u16string> before = {u"a", u"B", u"c", u"Z"};  // upper-cased: A B C Z
    const std::vector<std::u16string> from = {u"_d", u"\u00E9", u"\u0131", u"\u00FF", u"\u017F"};  // _ É ı Ÿ ſ
    for (const auto* names : {&before, &from}) {
        for (const std::u16string& name : *names) machine_.WriteFile(In(u"extension\\" + name), "x");
    }
    machine_.HoldOpen(extension + u"\\_d");
    EXPECT_EQ(DeleteTree(ListOf({extension})), 32);
    std::vector<std::u16string> left = machine_.List(extension);
    std::sort(left.begin(), left.end());
    std::vector<std::u16string> expected = from;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
}

TEST_F(Conformance, TreeDeleteEmptiesASubfolderBeforeTheEntriesAfterIt) {
    const std::u16string extension = In(u"extension");
    machine_.CreateFolder(extension + u"\\B");
    machine_.WriteFile(extension + u"\\a.txt", "a");
    machine_.WriteFile(extension + u"\\B\\held.txt", "held");
    machine_.WriteFile(extension + u"\\c.txt", "c");
    machine_.HoldOpen(extension + u"\\B\\held.txt");
    EXPECT_EQ(DeleteTree(ListOf({extension})), 32);
    EXPECT_FALSE(machine_.Exists(extension + u"\\a.txt"));
    EXPECT_EQ(machine_.ReadFile(extension + u"\\B\\held.txt"), "held");
    EXPECT_EQ(machine_.ReadFile(extension + u"\\c.txt"), "c");
}

// A file held open sharing deleting is only marked: the rest of its folder
// goes, the folder cannot be removed (ERROR_DIR_NOT_EMPTY), and that ends
// the delete: what comes after it stays. Once the holder lets go, the name
// goes and its folder stays, empty. (Measured under Wine 8.0 as Windows
// documents it.)
TEST_F(Conformance, TreeDeleteMarksAFileHeldSharingDeletingAndItsFolderStays) {
    const std::u16string extension = In(u"extension");
    for (const char16_t* file : {u"a\\1.txt", u"a\\2.txt", u"b\\3.txt", u"z.txt"}) {
        const std::u16string path = extension + u"\\" + file;
        machine_.CreateFolder(path.substr(0, path.rfind(u'\\')));
        machine_.WriteFile(path, "x");
    }
    machine_.HoldOpen(extension + u"\\a\\1.txt", platform::kHoldReading, platform::kShareRead | platform::kShareDelete);
    EXPECT_EQ(DeleteTree(ListOf({extension})), 145);
    EXPECT_EQ(machine_.List(extension + u"\\a"), std::vector<std::u16string>{u"1.txt"});
    EXPECT_EQ(machine_.List(extension + u"\\b"), std::vector<std::u16string>{u"3.txt"});
    EXPECT_TRUE(machine_.Exists(extension + u"\\z.txt"));
    machine_.CloseHeldFiles();
    EXPECT_EQ(machine_.List(extension + u"\\a"), std::vector<std::u16string>{});
}

// A folder held open for listing, as a directory watcher holds one, is
// emptied like any other. Sharing deleting, it is then only marked: the
// entries after it go, and its parent cannot be removed (145); the folder
// goes when its holder lets go. Not sharing deleting, it refuses (32), and
// the entries after it stay. The top folder marked so answers 0 and stays,
// empty, until then. (Measured under Wine 8.0, as Windows documents it.)
TEST_F(Conformance, TreeDeleteEmptiesAHeldFolderThenMarksOrRefusesIt) {
    using platform::kShareDelete;
    using platform::kShareRead;
    using platform::kShareWrite;
    struct Case {
        bool top;  // the extension folder itself is held, else its chrome folder
        uint32_t sharing;
        int32_t answer;
        std::vector<std::u16string> left;        // in the extension folder
        std::vector<std::u16string> afterClose;  // there once the holder let go
    };
    const Case cases[] = {
        {false, kShareRead | kShareWrite | kShareDelete, 145, {u"chrome"}, {}},
        {false, kShareRead | kShareDelete, 145, {u"chrome"}, {}},
        {false,
         kShareRead | kShareWrite,
         32,
         {u"chrome", u"install.rdf", u"zz.txt"},
         {u"chrome", u"install.rdf", u"zz.txt"}},
        {true, kShareRead | kShareWrite | kShareDelete, 0, {}, {}},
    };
    const std::u16string extension = In(u"extension");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.top ? "the extension folder" : "chrome") + " sharing " + std::to_string(c.sharing));
        machine_.CreateFolder(extension + u"\\chrome");
        machine_.WriteFile(extension + u"\\install.rdf", "rdf");
        machine_.WriteFile(extension + u"\\chrome\\part.jar", "jar");
        machine_.WriteFile(extension + u"\\zz.txt", "zz");
        machine_.HoldFolderOpen(c.top ? extension : extension + u"\\chrome", c.sharing);
        EXPECT_EQ(DeleteTree(ListOf({extension})), c.answer);
        EXPECT_TRUE(machine_.IsFolder(extension));
        EXPECT_EQ(machine_.List(extension), c.left);
        if (!c.top) {
            EXPECT_EQ(machine_.List(extension + u"\\chrome"), std::vector<std::u16string>{});
        }
        machine_.CloseHeldFiles();
        EXPECT_EQ(machine_.IsFolder(extension), !c.top);
        if (!c.top) {
            EXPECT_EQ(machine_.List(extension), c.afterClose);
        }
        (void)DeleteTree(ListOf({extension}));
    }
}

// Plain file calls take no path of MAX_PATH (260) units or more where long
// paths are not enabled for the program: ERROR_PATH_NOT_FOUND, whether the
// file is there or not ("Maximum Path Length Limitation"; the emulation does
// so). A "\\?\" path takes them. Wine 8.0 takes every such path (kTakesLongPaths).
TEST_F(Conformance, PlainFileCallsOnAPathOfMaxPathOrMoreAreRefusedWithoutLongPaths) {
    std::u16string folder = machine_.Folder();
    while (folder.size() < 230) {
        folder += u"\\0123456789";
        machine_.CreateFolder(folder);
    }
    const std::u16string tooLong = folder + u"\\" + std::u16string(260 - folder.size() - 1, u'f');
    const std::u16string verbatim = u"\\\\?\\" + tooLong;
    machine_.WriteFile(In(u"source.dll"), "new");
    ASSERT_NE(platform::CopyFileTo(In(u"source.dll").c_str(), verbatim.c_str(), false), 0);
    const auto result = [](int32_t done) { return done != 0 ? 0u : platform::LastError(); };
    const uint32_t onto = result(platform::CopyFileTo(In(u"source.dll").c_str(), tooLong.c_str(), false));
    const uint32_t from = result(platform::CopyFileTo(tooLong.c_str(), In(u"copy.dll").c_str(), false));
    const uint32_t attributes =
        platform::FileAttributesOf(tooLong.c_str()) != platform::kInvalidFileAttributes ? 0u : platform::LastError();
    const uint32_t deleted = result(platform::DeleteOneFile(tooLong.c_str()));
    const uint32_t expected = WineDeviates(platform::wine::kTakesLongPaths) ? 0u : 3u;
    EXPECT_EQ(onto, expected);
    EXPECT_EQ(from, expected);
    EXPECT_EQ(attributes, expected);
    EXPECT_EQ(deleted, expected);
    (void)platform::DeleteOneFile(verbatim.c_str());
    (void)platform::DeleteOneFile(In(u"copy.dll").c_str());
}

// -------------------------------------------------------------- attributes

TEST_F(Conformance, AttributesSayReadOnlyAndFolderAndFailForWhatIsMissing) {
    machine_.WriteFile(In(u"plain.dll"), "x");
    machine_.WriteFile(In(u"locked.dll"), "x");
    machine_.SetReadOnly(In(u"locked.dll"));
    machine_.CreateFolder(In(u"folder"));
    EXPECT_EQ(platform::FileAttributesOf(In(u"plain.dll").c_str()) &
                  (platform::kFileAttributeReadOnly | platform::kFileAttributeDirectory),
              0u);
    EXPECT_EQ(platform::FileAttributesOf(In(u"locked.dll").c_str()) & platform::kFileAttributeReadOnly,
              platform::kFileAttributeReadOnly);
    EXPECT_EQ(platform::FileAttributesOf(In(u"folder").c_str()) & platform::kFileAttributeDirectory,
              platform::kFileAttributeDirectory);
    EXPECT_EQ(platform::FileAttributesOf(In(u"missing.dll").c_str()), platform::kInvalidFileAttributes);
    EXPECT_EQ(platform::LastError(), 2u);
    EXPECT_EQ(platform::FileAttributesOf(In(u"nowhere\\missing.dll").c_str()), platform::kInvalidFileAttributes);
    EXPECT_EQ(platform::LastError(), 3u);
    EXPECT_EQ(platform::ChangeFileAttributes(In(u"missing.dll").c_str(), platform::kFileAttributeNormal), 0);
    EXPECT_EQ(platform::LastError(), 2u);
}

// CopyFileW carries its source's attributes: from read-only media, a
// read-only copy, which no one can delete until it is made writable again.
TEST_F(Conformance, ACopyCarriesItsSourcesReadOnlyAttributeUntilItIsChanged) {
    machine_.WriteFile(In(u"source.dll"), "bytes");
    machine_.SetReadOnly(In(u"source.dll"));
    ASSERT_NE(platform::CopyFileTo(In(u"source.dll").c_str(), In(u"copy.dll").c_str(), false), 0);
    const uint32_t carried = platform::FileAttributesOf(In(u"copy.dll").c_str());
    EXPECT_EQ(carried & platform::kFileAttributeReadOnly, platform::kFileAttributeReadOnly);
    EXPECT_EQ(platform::DeleteOneFile(In(u"copy.dll").c_str()), 0);
    EXPECT_EQ(platform::LastError(), 5u);

    EXPECT_NE(platform::ChangeFileAttributes(In(u"copy.dll").c_str(), carried & ~platform::kFileAttributeReadOnly), 0);
    EXPECT_EQ(platform::FileAttributesOf(In(u"copy.dll").c_str()) & platform::kFileAttributeReadOnly, 0u);
    EXPECT_EQ(platform::DeleteOneFile(In(u"copy.dll").c_str()), 1);
    EXPECT_EQ(machine_.ReadFile(In(u"source.dll")), "bytes");
}

// CopyFileW is documented to refuse an existing hidden target; the copy
// carries hidden as it carries read-only.
TEST_F(Conformance, CopyOntoAHiddenTargetIsRefusedAndACopyOfAHiddenFileIsHidden) {
    machine_.WriteFile(In(u"source.dll"), "new");
    machine_.WriteFile(In(u"target.dll"), "old");
    if (!machine_.SetHidden(In(u"target.dll"))) GTEST_SKIP() << "this file system keeps no file hidden";
    const int32_t copied = platform::CopyFileTo(In(u"source.dll").c_str(), In(u"target.dll").c_str(), false);
    if (WineDeviates(platform::wine::kOverwritesHiddenFile)) {
        EXPECT_NE(copied, 0);
    } else {
        EXPECT_EQ(copied, 0);
        EXPECT_EQ(platform::LastError(), 5u);
        EXPECT_EQ(machine_.ReadFile(In(u"target.dll")), "old");
    }
    EXPECT_EQ(platform::DeleteOneFile(In(u"target.dll").c_str()), 1);  // hidden is no bar to deleting

    ASSERT_TRUE(machine_.SetHidden(In(u"source.dll")));
    ASSERT_NE(platform::CopyFileTo(In(u"source.dll").c_str(), In(u"copy.dll").c_str(), false), 0);
    EXPECT_EQ(platform::FileAttributesOf(In(u"copy.dll").c_str()) & platform::kFileAttributeHidden,
              platform::kFileAttributeHidden);
}

}  // namespace
