// sharedprocs_test.cpp - the plug-in steps over the recording platform: what only their calls show.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingPlatform.h"
#include "SharedProcs.h"

namespace {

using Names = std::vector<std::string>;
using recording::State;

// Exercises the SharedProcs install and uninstall steps against the recording platform, which
// keeps every registry, file, shell, code-page and log call in one ordered list that the tests
// read back. The fixture resets that list before each test and seeds both directory globals,
// because SharedProcs keeps them between calls and several steps read or write them. Lines, Only
// and IndexOf pull the log lines, a single call, or a position out of the list, so tests can check
// arguments and the order of calls and log lines. TearDown then requires that every opened
// registry key was closed again, on failure paths too.
const std::u16string kAppPaths = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\firefox.exe";
// The key the version check opens; it holds the CurrentVersion value.
const std::u16string kMozilla = u"SOFTWARE\\Mozilla\\Mozilla Firefox";
// The prefix every step puts before its own log lines; the search's entry line shows its 26
// characters.
const std::string P = SharedProcs::LogPrefix;

// Sends each log line into the same call list as the platform calls, so a line's position can be
// compared with, say, CloseRegistryKey.
void QLFFHOOK_CALL Record(const char* line) { recording::LogIntoCalls(line); }

class Steps : public ::testing::Test {
protected:
    const PropertyEntry* map_ = nullptr;
    // Built fresh on each call, so a test that changes map_ changes the property map the next step
    // sees.
    HookContext Context() const { return HookContext{map_, 0, 0, 0, Record}; }

    void SetUp() override {
        recording::Reset();
        // The directory a failed search must leave in place; several tests compare against this
        // exact value.
        SharedProcs::FirefoxInstallDIR = u"C:\\Firefox";
        SharedProcs::QL_FFPluginDIR = u"C:\\Product\\Corvane Quillet Tesk5.1\\Plugins\\FirefoxPlugin";
    }
    // Runs after every test, so a step that opens a key and returns early without closing it fails
    // here even when its own checks pass.
    void TearDown() override { EXPECT_EQ(State().openKeys, 0) << "a registry key was left open"; }

    // Keeps only the Log calls, in the order they were made.
    static std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        for (const recording::Call& call : State().calls) {
            if (call.function == "Log") lines.push_back(call.line);
        }
        return lines;
    }
    // Expects exactly one call with this name and records a failure for none or for several.
    static const recording::Call& Only(const char* function) {
        const recording::Call* found = nullptr;
        for (const recording::Call& call : State().calls) {
            if (call.function == function) {
                EXPECT_EQ(found, nullptr) << function << " called more than once";
                found = &call;
            }
        }
        EXPECT_NE(found, nullptr) << function << " not called";
        // Returned when the call is missing, so the caller's field checks still run against empty
        // values instead of crashing.
        static const recording::Call none;
        return found != nullptr ? *found : none;
    }
    // The position of a "Log" call with `line`, or of the first call named `function`.
    static std::size_t IndexOf(const std::string& functionOrLine) {
        for (std::size_t i = 0; i < State().calls.size(); ++i) {
            const recording::Call& call = State().calls[i];
            if (call.function == functionOrLine || call.line == functionOrLine) return i;
        }
        // Not found gives the list's size, which is larger than any real index: EXPECT_LT fails on
        // a missing entry, and EXPECT_EQ with size() proves absence.
        return State().calls.size();
    }
};

// ------------------------------------------------------------ search

TEST_F(Steps, SearchReadsPathWithExactlyTheRegistryArgumentsAndClosesTheKey) {
    recording::SetText(kAppPaths, u"Path", u"D:\\Mozilla Firefox");
    EXPECT_EQ(SharedProcs::SearchForFirefoxPath(Context()), 1);
    // Exactly three calls, with the close last, so the key is released on the success path.
    EXPECT_EQ(recording::PlatformCalls(), (Names{"OpenRegistryKey", "QueryRegistryValue", "CloseRegistryKey"}));
    const recording::Call& open = Only("OpenRegistryKey");
    EXPECT_EQ(open.first, kAppPaths);
    EXPECT_EQ(open.options, 0u);
    EXPECT_EQ(open.access, 0x20019u);  // KEY_READ
    const recording::Call& query = Only("QueryRegistryValue");
    EXPECT_EQ(query.first, u"Path");
    EXPECT_EQ(query.typeIn, 1u);    // REG_SZ
    EXPECT_EQ(query.sizeIn, 255u);  // 255, not 256
    // The buffer is zeroed before the query, which is why the odd-length case below still yields a
    // clean character.
    EXPECT_TRUE(query.bufferCleared);
    EXPECT_EQ(SharedProcs::FirefoxInstallDIR, u"D:\\Mozilla Firefox");
    EXPECT_EQ(Lines(), (Names{P + "SharedProcs::SearchForFirefoxPath",
                              P + "SearchForFirefoxPath-> RegQueryValueEx passed and FirefoxInstallDIR found"}));
    // The success line is written while the key is still open, before the close.
    EXPECT_LT(IndexOf(P + "SearchForFirefoxPath-> RegQueryValueEx passed and FirefoxInstallDIR found"),
              IndexOf("CloseRegistryKey"));
}

TEST_F(Steps, TheEntryLineOfTheSearchIs59Characters) {
    SharedProcs::SearchForFirefoxPath(Context());
    ASSERT_FALSE(Lines().empty());
    EXPECT_EQ(Lines().front(), "QL FF Plugin Custom Hook: SharedProcs::SearchForFirefoxPath");
    EXPECT_EQ(Lines().front().size(), 59u);
}

TEST_F(Steps, FailedSearchesKeepTheEarlierDirectory) {
    // Without the key nothing was opened, so no close follows and TearDown's count stays at zero.
    EXPECT_EQ(SharedProcs::SearchForFirefoxPath(Context()), 0);  // no App Paths key
    EXPECT_EQ(recording::PlatformCalls(), Names{"OpenRegistryKey"});
    EXPECT_EQ(Lines().back(), P + "SearchForFirefoxPath-> RegOpenKeyEx failed");

    // operator[] creates the key with no values, so the open succeeds and the query fails.
    State().registry[kAppPaths];  // the key without "Path"
    EXPECT_EQ(SharedProcs::SearchForFirefoxPath(Context()), 0);
    EXPECT_EQ(Lines().back(), P + "SearchForFirefoxPath-> RegQueryValueEx failed");
    // Neither failure touched the directory seeded in SetUp.
    EXPECT_EQ(SharedProcs::FirefoxInstallDIR, u"C:\\Firefox");
}

TEST_F(Steps, SearchStoresThePathAsRead) {
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        int32_t result;
        std::u16string directory;
    };
    auto text = [](const std::u16string& s, bool terminated = true) {
        std::vector<uint8_t> bytes;
        // Stores each UTF-16 unit little-endian, low byte first, as a registry string holds it.
        for (char16_t u : s) bytes.insert(bytes.end(), {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8)});
        if (terminated) bytes.insert(bytes.end(), {0, 0});
        return bytes;
    };
    const std::u16string c126(126, u'x');
    const std::u16string c127(127, u'x');
    // The 255-byte limit decides these: 126 characters plus the NUL are 254 bytes and fit, 127
    // plus the NUL are 256 and fail, 127 without a NUL are 254 again and fit.
    const Case cases[] = {
        {"126 characters and the NUL: 254 bytes", text(c126), 1, c126},
        {"127 characters and the NUL: 256 bytes", text(c127), 0, u"C:\\Firefox"},
        {"127 characters without NUL: 254 bytes", text(c127, false), 1, c127},
        {"trailing backslash kept", text(u"C:\\Firefox\\"), 1, u"C:\\Firefox\\"},
        {"embedded NUL cuts", text(std::u16string(u"C:\\A\0B", 6)), 1, u"C:\\A"},
        {"no terminator", text(u"C:\\B", false), 1, u"C:\\B"},
        {"odd length", {'C', 0, ':'}, 1, u"C:"},
        {"empty value", text(u""), 1, u""},
        {"no data at all", {}, 1, u""},
    };
    // The directory is reset for every case, so a failing case shows that it kept the earlier
    // value instead of inheriting the previous case's.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SharedProcs::FirefoxInstallDIR = u"C:\\Firefox";
        State().registry[kAppPaths][u"Path"] = c.data;
        EXPECT_EQ(SharedProcs::SearchForFirefoxPath(Context()), c.result);
        EXPECT_EQ(SharedProcs::FirefoxInstallDIR, c.directory);
    }
}

// ------------------------------------------------------------ version

TEST_F(Steps, VersionIsSupportedExactlyForThreeDotSomething) {
    struct Case {
        std::u16string text;
        bool supported;
    };
    // The cases pin which texts count as supported: a leading 3 passes, whatever follows, as do
    // "3x" and "39", while other majors, an empty text, and a leading space, tab or sign are
    // rejected.
    const Case cases[] = {
        {u"3.6.13 (en-US)", true},
        {u"3.0", true},
        {u"3.0.19 (en-US)", true},
        {u"3.10", true},
        {u"3", true},
        {u"3x", true},
        {u"4.0", false},
        {u"10.0.2", false},
        {u"2.0.0.20", false},
        {u" 3.6", false},
        {u"", false},
        {u"-3.6", false},
        {u"+3.6", false},
        {u"\t3", false},
        {u"39", true},
        // Code units whose both bytes are digits make long runs: they saturate.
        {u"\u3333\u3333\u3333\u3333\u3333\u3333", false},
        {u"-\u3333\u3333\u3333\u3333\u3333", false},
        {u"\u3033", false},  // bytes 33 30: a major number of 30, so 300 and more
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        // The registry and call list accumulate otherwise, and the exact three-line check below
        // would then see earlier cases' lines.
        recording::Reset();
        recording::SetText(kMozilla, u"CurrentVersion", c.text);
        const int32_t result = SharedProcs::VerifyFirefoxVersion(Context());
        const std::string verdict = c.supported ? "VerifyFirefoxVersion-> Firefox version is supported"
                                                : "VerifyFirefoxVersion-> Firefox version is not supported";
        EXPECT_EQ(result, c.supported ? 1 : 0);
        EXPECT_EQ(Lines(), (Names{P + "SharedProcs::VerifyFirefoxVersion",
                                  P + "VerifyFirefoxVersion->RegQueryValueEx succeeded", P + verdict}));
        // The key is closed before the verdict is logged, whichever way the check goes.
        EXPECT_LT(IndexOf("CloseRegistryKey"), IndexOf(P + verdict));  // closed before the verdict
    }
}

TEST_F(Steps, VersionReadUsesTheSameLimitsAndReportsItsFailures) {
    // With no key at all, the step reports the browser as not found and returns 0.
    EXPECT_EQ(SharedProcs::VerifyFirefoxVersion(Context()), 0);
    EXPECT_EQ(Lines().back(), P + "VerifyFirefoxVersion-> Firefox not found");
    recording::Reset();
    // 127 units are 254 bytes, and the NUL brings them to 256, over the 255-byte buffer, so the
    // query fails although the key opened.
    recording::SetText(kMozilla, u"CurrentVersion", std::u16string(127, u'3'));  // 256 bytes
    EXPECT_EQ(SharedProcs::VerifyFirefoxVersion(Context()), 0);
    EXPECT_EQ(Lines().back(), P + "VerifyFirefoxVersion->RegQueryValueEx failed");
    const recording::Call& query = Only("QueryRegistryValue");
    EXPECT_EQ(query.first, u"CurrentVersion");
    EXPECT_EQ(query.sizeIn, 255u);
    EXPECT_TRUE(query.bufferCleared);
    EXPECT_EQ(Only("OpenRegistryKey").first, kMozilla);
    EXPECT_EQ(Only("OpenRegistryKey").access, 0x20019u);
}

// ------------------------------------------------------------ file steps

TEST_F(Steps, InstallCopiesOverAnyPluginInPlace) {
    EXPECT_EQ(SharedProcs::InstallFirefoxPlugin(Context()), 1);
    // On success the copy is followed by one attribute read of the copied file.
    EXPECT_EQ(recording::PlatformCalls(), (Names{"CopyFileTo", "FileAttributesOf"}));
    const recording::Call& copy = Only("CopyFileTo");
    EXPECT_EQ(copy.first, u"C:\\Product\\Corvane Quillet Tesk5.1\\Plugins\\FirefoxPlugin\\npQuillet.dll");
    EXPECT_EQ(copy.second, u"C:\\Firefox\\plugins\\npQuillet.dll");
    // The copy overwrites a plug-in already in place instead of failing on it.
    EXPECT_FALSE(copy.failIfExists);
    EXPECT_EQ(Lines(),
              (Names{P + "SharedProcs::InstallFirefoxPlugin", P + "InstallFirefoxPlugin-> Installation succeeded"}));

    recording::Reset();
    // A failed copy stops the step before any attribute read.
    State().copyResult = 0;
    EXPECT_EQ(SharedProcs::InstallFirefoxPlugin(Context()), 0);
    EXPECT_EQ(recording::PlatformCalls(), Names{"CopyFileTo"});
    EXPECT_EQ(Lines().back(), P + "InstallFirefoxPlugin-> Firefox Installation Failed");
}

// A copy carries its source's attributes. From read-only media the plug-in
// in Firefox would be read-only, and no uninstall could delete it: the hook
// makes its own copy writable, keeps every other attribute, and logs as ever.
TEST_F(Steps, TheCopyInFirefoxNeverStaysReadOnly) {
    struct Case {
        const char* what;
        uint32_t attributes;   // what the copy carries
        int32_t changeResult;  // what changing them answers
        Names calls;
        uint32_t changedTo;  // the attributes asked for, when they are changed
    };
    // Read-only is bit 0x01, archive 0x20, hidden 0x02: only the read-only bit is cleared, so 0x21
    // becomes 0x20 and 0x23 becomes 0x22, and 0x01 alone, which would leave 0, asks for 0x80
    // instead. 0xFFFFFFFF means the attributes could not be read.
    const Case cases[] = {
        {"writable: left as it is", 0x20, 1, {"CopyFileTo", "FileAttributesOf"}, 0},
        {"read-only: made writable", 0x21, 1, {"CopyFileTo", "FileAttributesOf", "ChangeFileAttributes"}, 0x20},
        {"read-only and hidden: still hidden",
         0x23,
         1,
         {"CopyFileTo", "FileAttributesOf", "ChangeFileAttributes"},
         0x22},
        {"read-only alone: normal", 0x01, 1, {"CopyFileTo", "FileAttributesOf", "ChangeFileAttributes"}, 0x80},
        {"read-only, and the change fails: still copied",
         0x21,
         0,
         {"CopyFileTo", "FileAttributesOf", "ChangeFileAttributes"},
         0x20},
        {"attributes unreadable: nothing changed", 0xFFFFFFFF, 1, {"CopyFileTo", "FileAttributesOf"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recording::Reset();
        State().attributes = c.attributes;
        State().changeAttributesResult = c.changeResult;
        // The step still returns 1 when the attribute change fails, since the copy itself
        // succeeded.
        EXPECT_EQ(SharedProcs::InstallFirefoxPlugin(Context()), 1);
        EXPECT_EQ(recording::PlatformCalls(), c.calls);
        EXPECT_EQ(Only("FileAttributesOf").first, u"C:\\Firefox\\plugins\\npQuillet.dll");
        // A 0 here means no change is expected; no requested value is ever 0, because an emptied
        // set is asked for as 0x80.
        if (c.changedTo != 0) {
            EXPECT_EQ(Only("ChangeFileAttributes").first, u"C:\\Firefox\\plugins\\npQuillet.dll");
            EXPECT_EQ(Only("ChangeFileAttributes").options, c.changedTo);
        }
        EXPECT_EQ(Lines(), (Names{P + "SharedProcs::InstallFirefoxPlugin",
                                  P + "InstallFirefoxPlugin-> Installation succeeded"}));
    }
}

TEST_F(Steps, InstallCopiesOnlyFromAnAbsoluteSource) {
    struct Case {
        const char* what;
        const char16_t* source;
        bool copied;
    };
    // Only a drive letter with a colon and a separator, or a UNC path with both server and share,
    // counts as absolute; the rest are rejected before any copy.
    const Case cases[] = {
        {"no INSTALLDIR", u"", false},
        {"an empty INSTALLDIR: below the drive's root", u"\\Corvane Quillet Tesk5.1\\Plugins\\FirefoxPlugin", false},
        {"relative: below the current folder", u"Program Files\\Corvane\\Corvane Quillet Tesk5.1", false},
        {"relative to drive C's current folder", u"C:Corvane\\Corvane Quillet Tesk5.1", false},
        {"UNC without a server", u"\\\\\\share\\Corvane Quillet Tesk5.1", false},
        {"UNC without a share", u"\\\\server\\\\Corvane Quillet Tesk5.1", false},
        {"no drive letter", u"1:\\Corvane", false},
        {"a drive path", u"C:\\Product\\Corvane Quillet Tesk5.1\\Plugins\\FirefoxPlugin", true},
        {"a drive path with slashes", u"z:/Product/Corvane Quillet Tesk5.1", true},
        {"a UNC path", u"\\\\server\\share\\Corvane Quillet Tesk5.1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recording::Reset();
        SharedProcs::QL_FFPluginDIR = c.source;
        State().copyResult = 1;
        EXPECT_EQ(SharedProcs::InstallFirefoxPlugin(Context()), c.copied ? 1 : 0);
        // A rejected source makes no platform call at all, yet still logs the failure line.
        EXPECT_EQ(recording::PlatformCalls(), c.copied ? (Names{"CopyFileTo", "FileAttributesOf"}) : Names{});
        EXPECT_EQ(Lines().back(), P + (c.copied ? "InstallFirefoxPlugin-> Installation succeeded"
                                                : "InstallFirefoxPlugin-> Firefox Installation Failed"));
    }
}

TEST_F(Steps, UninstallDeletesThePluginAndReturnsTheDeletionsResult) {
    struct Case {
        int32_t deleted;
        const char* line;
    };
    // The result of the deletion comes back unchanged, 2 included, but only 1 is logged as Done.
    for (const Case& c : {Case{1, "UninstallFirefoxPlugin-> Done"}, Case{0, "UninstallFirefoxPlugin-> Failed"},
                          Case{2, "UninstallFirefoxPlugin-> Failed"}}) {
        recording::Reset();
        State().deleteResult = c.deleted;
        EXPECT_EQ(SharedProcs::UninstallFirefoxPlugin(Context()), c.deleted);
        EXPECT_EQ(recording::PlatformCalls(), Names{"DeleteOneFile"});
        EXPECT_EQ(Only("DeleteOneFile").first, u"C:\\Firefox\\plugins\\npQuillet.dll");
        EXPECT_EQ(Lines(), (Names{P + "SharedProcs::UninstallFirefoxPlugin", P + c.line}));
    }
}

// No dialog: an installer running unattended has nobody to click one away.
TEST_F(Steps, ExtensionRemovalSendsOneSilentPermanentDeleteOfOneFolderThatShowsNoError) {
    EXPECT_EQ(SharedProcs::UninstallFirefoxExtn(Context()), 1);
    // The tree is checked before the shell is asked to delete anything.
    EXPECT_EQ(recording::PlatformCalls(), (Names{"TreeHoldsLinkOrLongPath", "RunFileOperation"}));
    const recording::Call& call = Only("RunFileOperation");
    const std::u16string folder = u"C:\\Firefox\\extensions\\{5D3B7E21-9A4F-4C08-B6E2-3F71C0A94D58}";
    EXPECT_EQ(Only("TreeHoldsLinkOrLongPath").first, folder);
    // The shell's list of names ends with an extra NUL after the name's own, so the length is
    // exactly the folder plus 2.
    EXPECT_EQ(call.deletionList, folder + u'\0' + u'\0');
    EXPECT_EQ(call.deletionList.size(), folder.size() + 2);
    EXPECT_EQ(call.request.function, 3u);   // FO_DELETE
    // FOF_ALLOWUNDO is absent, so the folder is deleted outright instead of going to the recycle
    // bin.
    EXPECT_EQ(call.request.flags, 0x0414);  // FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI, nothing else
    EXPECT_EQ(call.request.ownerWindow, nullptr);
    EXPECT_EQ(call.request.to, nullptr);
    EXPECT_EQ(call.request.anyOperationsAborted, 0);
    EXPECT_EQ(call.request.nameMappings, nullptr);
    EXPECT_EQ(call.request.progressTitle, nullptr);
    EXPECT_EQ(Lines(), (Names{P + "SharedProcs::UninstallFirefoxExtn", P + "UninstallFirefoxExtn-> Done"}));

    // Any nonzero result from the shell operation, whatever its value, makes the step return 0 and
    // log Failed.
    for (int32_t failure : {2, 0x7C, 5}) {
        recording::Reset();
        State().fileOperationResult = failure;
        EXPECT_EQ(SharedProcs::UninstallFirefoxExtn(Context()), 0);
        EXPECT_EQ(Lines().back(), P + "UninstallFirefoxExtn-> Failed");
    }
}

// The shells that follow links (Windows XP's, Wine's) would delete what a
// link in the tree leads to: the tree is not handed to the shell at all.
TEST_F(Steps, ExtensionRemovalLeavesATreeHoldingALinkAloneAndFails) {
    // When the check reports a link or a long path, the step returns 0 without calling
    // RunFileOperation.
    State().treeHoldsLinkOrLongPath = true;
    EXPECT_EQ(SharedProcs::UninstallFirefoxExtn(Context()), 0);
    EXPECT_EQ(recording::PlatformCalls(), Names{"TreeHoldsLinkOrLongPath"});
    EXPECT_EQ(Lines(), (Names{P + "SharedProcs::UninstallFirefoxExtn", P + "UninstallFirefoxExtn-> Failed"}));
}

TEST_F(Steps, PathsAreJoinedAsTheyAreAndTheDirectoriesStayUnchanged) {
    // A trailing backslash is not trimmed, so joining yields a doubled separator, as the expected
    // paths below show.
    SharedProcs::FirefoxInstallDIR = u"C:\\Firefox\\";
    SharedProcs::QL_FFPluginDIR = u"C:\\Src";
    SharedProcs::InstallFirefoxPlugin(Context());
    SharedProcs::UninstallFirefoxPlugin(Context());
    SharedProcs::UninstallFirefoxExtn(Context());
    EXPECT_EQ(Only("CopyFileTo").first, u"C:\\Src\\npQuillet.dll");
    EXPECT_EQ(Only("CopyFileTo").second, u"C:\\Firefox\\\\plugins\\npQuillet.dll");
    EXPECT_EQ(Only("DeleteOneFile").first, u"C:\\Firefox\\\\plugins\\npQuillet.dll");
    EXPECT_EQ(Only("RunFileOperation").first, u"C:\\Firefox\\\\extensions\\{5D3B7E21-9A4F-4C08-B6E2-3F71C0A94D58}");
    // The steps read both globals and leave them as they were.
    EXPECT_EQ(SharedProcs::FirefoxInstallDIR, u"C:\\Firefox\\");
    EXPECT_EQ(SharedProcs::QL_FFPluginDIR, u"C:\\Src");
}

// ------------------------------------------------------------ plug-in source

TEST_F(Steps, SourceDirectoryIsInstallDirPlusTheFixedSubPath) {
    struct Case {
        const char* installDir;
        std::u16string directory;
        std::string logged;
    };
    const Case cases[] = {
        {"C:\\Program Files\\Corvane", u"C:\\Program Files\\Corvane\\Corvane Quillet Tesk5.1\\Plugins\\FirefoxPlugin",
         "C:\\Program Files\\Corvane\\Corvane Quillet Tesk5.1\\Plugins\\FirefoxPlugin"},
        {"C:\\P\\", u"C:\\P\\\\Corvane Quillet Tesk5.1\\Plugins\\FirefoxPlugin",
         "C:\\P\\\\Corvane Quillet Tesk5.1\\Plugins\\FirefoxPlugin"},
        {"", u"\\Corvane Quillet Tesk5.1\\Plugins\\FirefoxPlugin", "\\Corvane Quillet Tesk5.1\\Plugins\\FirefoxPlugin"},
        {"C:\\Caf\xC3\xA9", u"C:\\Caf\u00E9\\Corvane Quillet Tesk5.1\\Plugins\\FirefoxPlugin",
         "C:\\Caf?\\Corvane Quillet Tesk5.1\\Plugins\\FirefoxPlugin"},  // as the code page renders it
        {"C:\\\xFF", u"C:\\\uFFFD\\Corvane Quillet Tesk5.1\\Plugins\\FirefoxPlugin",
         "C:\\?\\Corvane Quillet Tesk5.1\\Plugins\\FirefoxPlugin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.installDir);
        recording::Reset();
        // The property map ends with a null entry.
        const PropertyEntry map[] = {{"INSTALLDIR", c.installDir}, {nullptr, nullptr}};
        map_ = map;
        // Each run rebuilds the directory from INSTALLDIR rather than appending to the last
        // result, and logs two lines, hence four in all.
        for (int run = 0; run < 2; ++run) SharedProcs::GetQL_FFPluginDIR(Context());  // never stacks
        EXPECT_EQ(SharedProcs::QL_FFPluginDIR, c.directory);
        EXPECT_EQ(Lines().back(), P + "GetQL_FFPluginDIR->Source Files are at:" + c.logged);
        EXPECT_EQ(Lines().size(), 4u);
    }
    // Clears the pointer to the local array before the array goes out of scope.
    map_ = nullptr;
}

TEST_F(Steps, WithoutAnInstallDirValueTheSourceDirectoryIsEmptied) {
    const PropertyEntry absent[] = {{"OTHER", "x"}, {nullptr, nullptr}};
    const PropertyEntry nullValue[] = {{"INSTALLDIR", nullptr}, {nullptr, nullptr}};
    struct Case {
        const char* what;
        const PropertyEntry* map;
        Names lines;
    };
    // A missing key, a null value or a missing map all empty the earlier directory instead of
    // keeping it; only the missing map adds its own unprefixed line.
    const Case cases[] = {
        {"absent",
         absent,
         {P + "SharedProcs::GetQL_FFPluginDIR", P + "GetQL_FFPluginDIR->INSTALLDIR property not found"}},
        {"null value",
         nullValue,
         {P + "SharedProcs::GetQL_FFPluginDIR", P + "GetQL_FFPluginDIR->INSTALLDIR property not found"}},
        {"no map",
         nullptr,
         {P + "SharedProcs::GetQL_FFPluginDIR", "Property map is not initialized.",
          P + "GetQL_FFPluginDIR->INSTALLDIR property not found"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recording::Reset();
        SharedProcs::QL_FFPluginDIR = u"C:\\Earlier\\Corvane Quillet Tesk5.1\\Plugins\\FirefoxPlugin";
        map_ = c.map;
        SharedProcs::GetQL_FFPluginDIR(Context());
        EXPECT_EQ(SharedProcs::QL_FFPluginDIR, u"");
        EXPECT_EQ(Lines(), c.lines);
    }
    map_ = nullptr;
}

// ------------------------------------------------------------ conversions

TEST_F(Steps, Utf8ToWideConvertsEveryByteWithTheExactLength) {
    EXPECT_EQ(SharedProcs::Utf8ToWide(""), u"");
    // The empty string returns before any conversion call is made.
    EXPECT_TRUE(recording::PlatformCalls().empty());  // nothing to convert, nothing called
    EXPECT_EQ(SharedProcs::Utf8ToWide("C:\\A"), u"C:\\A");
    EXPECT_EQ(SharedProcs::Utf8ToWide("\xC3\xA9"), u"\u00E9");
    // The four-byte UTF-8 character becomes a surrogate pair, two UTF-16 units.
    EXPECT_EQ(SharedProcs::Utf8ToWide("\xF0\x9F\x98\x80").size(), 2u);
    // The length is passed explicitly, so the embedded NUL is converted and kept.
    EXPECT_EQ(SharedProcs::Utf8ToWide(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
    for (const recording::Call& call : State().calls) {
        // 65001 is CP_UTF8; with flags 0, invalid bytes are replaced rather than rejected, as the
        // \xFF case of the source directory shows with U+FFFD.
        EXPECT_EQ(call.codePage, 65001u);
        EXPECT_EQ(call.flags, 0u);
    }
    // The last call is the one for "a\0b", whose explicit length of 3 also covers the NUL.
    EXPECT_EQ(State().calls.back().inputLength, 3);  // no terminator counted
}

TEST_F(Steps, WideToAnsiReadsUpToTheFirstNulInTheThreadCodePage) {
    EXPECT_EQ(SharedProcs::WideToAnsi(u""), "");
    EXPECT_EQ(SharedProcs::WideToAnsi(std::u16string(u"ab\0cd", 5)), "ab");
    EXPECT_EQ(SharedProcs::WideToAnsi(u"x\u0416y"), "x?y");  // replaced, not dropped
    for (const recording::Call& call : State().calls) {
        EXPECT_EQ(call.codePage, 3u);  // CP_THREAD_ACP
        // A length of -1 makes the conversion stop at the first NUL, which is why "ab\0cd" becomes
        // "ab".
        EXPECT_EQ(call.inputLength, -1);
    }
}

// ------------------------------------------------------------ sequences

TEST_F(Steps, AStepThatDoesNotRunLogsNothing) {
    // The true argument asks for the extension's removal as well; the search fails at the open,
    // and no later step runs or logs.
    SharedProcs::UninstallFirefoxAddons(Context(), true);  // no Firefox at all
    for (const std::string& line : Lines()) {
        EXPECT_EQ(line.find("VerifyFirefoxVersion"), std::string::npos) << line;
        EXPECT_EQ(line.find("UninstallFirefoxPlugin"), std::string::npos) << line;
    }
    EXPECT_EQ(recording::PlatformCalls(), (Names{"OpenRegistryKey"}));
}

// The sequences' own lines, byte for byte: the opening line first, one closing line for the whole chain last.
TEST_F(Steps, EachSequenceOpensAndClosesWithLinesOfItsOwn) {
    // This INSTALLDIR gives an absolute plug-in source, so the install step can copy.
    const PropertyEntry map[] = {{"INSTALLDIR", "C:\\Product"}, {nullptr, nullptr}};
    map_ = map;
    struct Case {
        const char* what;
        bool install;  // otherwise the uninstall sequence, with the extension's removal
        bool firefox;  // a supported Firefox, so that every step succeeds; otherwise none
        const char* opening;
        const char* closing;
    };
    const Case cases[] = {
        {"install", true, true, "SharedProcs::InstallFirefoxAddons",
         "InstallFirefoxAddons->Firefox addons were installed successfully"},
        {"install without Firefox", true, false, "SharedProcs::InstallFirefoxAddons",
         "InstallFirefoxAddons->Firefox addons could not be installed"},
        {"uninstall", false, true, "SharedProcs::UninstallFirefoxAddons",
         "UninstallFirefoxAddons->Firefox addons were uninstalled successfully"},
        {"uninstall without Firefox", false, false, "SharedProcs::UninstallFirefoxAddons",
         "UninstallFirefoxAddons->Firefox addons could not be uninstalled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recording::Reset();
        // Both values let the search and the version check pass; without them the chain stops at
        // the search.
        if (c.firefox) {
            recording::SetText(kAppPaths, u"Path", u"C:\\FF");
            recording::SetText(kMozilla, u"CurrentVersion", u"3.6");
        }
        if (c.install) {
            SharedProcs::InstallFirefoxAddons(Context());
        } else {
            SharedProcs::UninstallFirefoxAddons(Context(), true);
        }
        // Checked first, so front and back are never read from an empty list.
        ASSERT_GE(Lines().size(), 2u);
        EXPECT_EQ(Lines().front(), P + c.opening);
        EXPECT_EQ(Lines().back(), P + c.closing);
    }
    map_ = nullptr;
}

TEST_F(Steps, TheExtensionIsRemovedOnlyAfterThePluginWasDeleted) {
    recording::SetText(kAppPaths, u"Path", u"C:\\FF");
    recording::SetText(kMozilla, u"CurrentVersion", u"3.6");
    // The plug-in deletion fails, so the extension folder is never handed to the shell and the
    // chain reports failure.
    State().deleteResult = 0;
    SharedProcs::UninstallFirefoxAddons(Context(), true);
    EXPECT_EQ(IndexOf("RunFileOperation"), State().calls.size());
    EXPECT_EQ(Lines().back(), P + "UninstallFirefoxAddons->Firefox addons could not be uninstalled");

    recording::Reset();
    recording::SetText(kAppPaths, u"Path", u"C:\\FF");
    recording::SetText(kMozilla, u"CurrentVersion", u"3.6");
    // With false, no extension removal is requested, so the chain succeeds without any
    // RunFileOperation call.
    SharedProcs::UninstallFirefoxAddons(Context(), false);
    EXPECT_EQ(IndexOf("RunFileOperation"), State().calls.size());
    EXPECT_EQ(Lines().back(), P + "UninstallFirefoxAddons->Firefox addons were uninstalled successfully");
}

}  // namespace
