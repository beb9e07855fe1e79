// machine_path_test.cpp - how the emulation maps a Windows path to a path below the machine folder.
#include <gtest/gtest.h>

#include <string>

#include "posix/MachinePath.h"

namespace {

using platform::posix::MachinePath;
using platform::posix::MapWindowsPath;

TEST(MachinePathMapping, MapsAsWineMapsItsDrives) {
    struct Case {
        // The input is UTF-16, so the table can hold non-ASCII names, a surrogate pair and a lone
        // high surrogate; of these, only the lone surrogate is refused.
        std::u16string windows;
        const char* relative;  // nullptr: the path does not map
    };
    const Case cases[] = {
        {u"C:\\Program Files\\Mozilla Firefox", "drive_c/Program Files/Mozilla Firefox"},
        {u"D:/data/x.dll", "drive_d/data/x.dll"},
        {u"e:\\", "drive_e"},
        {u"Z:", "drive_z"},
        {u"C:relative", "drive_c/relative"},
        {u"\\rooted\\path", "drive_c/rooted/path"},
        {u"relative\\path", "drive_c/relative/path"},
        {u"", "drive_c"},
        {u"C:\\a\\\\b//c\\", "drive_c/a/b/c"},
        {u"C:\\a\\.\\b\\.", "drive_c/a/b"},
        {u"C:\\a\\..\\b", "drive_c/b"},
        {u"C:\\..\\..\\etc\\passwd", "drive_c/etc/passwd"},
        {u"\\..\\..", "drive_c"},
        {u"C:\\Caf\u00E9\\\U0001F600", "drive_c/Caf\xC3\xA9/\xF0\x9F\x98\x80"},
        {u"C:\\...\\x", nullptr},  // a name followed by a separator loses one period: ".." as a name
        {u"C:\\a\\...", "drive_c/a"},
        {u"C:\\Mozilla Firefox.\\plugins", "drive_c/Mozilla Firefox/plugins"},
        {u"C:\\Mozilla Firefox. \\plugins", "drive_c/Mozilla Firefox. /plugins"},
        {u"C:\\Corvane..\\x", "drive_c/Corvane./x"},
        {u"C:\\Corvane. .", "drive_c/Corvane"},
        {u"C:\\Corvane \\", "drive_c/Corvane "},
        {u"C:\\Corvane.\\", "drive_c/Corvane"},
        {u"C:\\a. \\.", "drive_c/a"},
        {u"C:\\a. \\.\\", "drive_c/a. "},
        {u"C:\\a\\b.\\..", "drive_c/a"},
        {u"\\\\?\\C:\\x", "drive_c/x"},
        {u"\\\\?\\d:\\Corvane.\\x. ", "drive_d/Corvane./x. "},
        {u"\\\\?\\C:\\a\\", "drive_c/a"},
        {u"\\\\?\\C:\\", "drive_c"},
        {u"\\\\?\\C:\\a/b", nullptr},
        {u"\\\\?\\C:\\a\\..\\b", nullptr},
        {u"\\\\?\\C:\\a\\.\\b", nullptr},
        {u"\\\\?\\C:\\a\\\\b", nullptr},
        {u"\\\\?\\C:", nullptr},
        {u"\\\\?\\UNC\\server\\share", nullptr},
        {u"\\\\server\\share\\x", nullptr},
        {u"\\\\.\\pipe\\x", nullptr},
        {u"\\\\.\\C:\\Mozilla Firefox.\\plugins", "drive_c/Mozilla Firefox/plugins"},
        {u"\\\\.\\d:\\..\\x", "drive_d/x"},
        {u"//?/C:/a/b.", "drive_c/a/b"},
        {u"\\\\.\\C:", nullptr},  // the volume
        {u"\\\\.\\C:x", nullptr},
        {u"//server/share", nullptr},
        {u"C:\\a*b", nullptr},
        {u"C:\\a?b", nullptr},
        {u"C:\\a:b", nullptr},
        {u"C:\\a|b", nullptr},
        {u"C:\\a\x01"
         u"b",
         nullptr},
        {u"C:\\lone\xD800", nullptr},
        {u"1:\\x", nullptr},
    };
    for (const Case& c : cases) {
        // Each UTF-16 unit is truncated to one char, so the trace reads clearly only for ASCII
        // paths; it serves to name the failing case.
        SCOPED_TRACE(std::string(c.windows.begin(), c.windows.end()));
        MachinePath mapped;
        const bool ok = MapWindowsPath(c.windows, &mapped);
        EXPECT_EQ(ok, c.relative != nullptr);
        // Testing ok as well as relative keeps a wrongly successful mapping from being compared
        // against nullptr; the line above already reports that mismatch.
        if (ok && c.relative != nullptr) {
            EXPECT_EQ(mapped.Relative(), c.relative);
        }
    }
}

}  // namespace
