// registry_file_test.cpp - the emulated registry: the file forms it reads and the ones it refuses.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "Platform.h"
#include "TestMachine.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Declaration order matters: machine_ is built first, so TESKHOOK_ROOT already names the fresh
// folder when root_ copies it. Each TEST_F gets its own fixture, so every test starts from a
// folder without registry.reg.
class RegistryFile : public ::testing::Test {
public:
    TestMachine machine_;  // a fresh machine folder as TESKHOOK_ROOT
    std::string root_ = getenv("TESKHOOK_ROOT");

    // Binary mode keeps BOM, CR and NUL bytes exactly as given. The temporary stream is flushed
    // and closed at the end of the statement, so the file is whole before the next Read.
    void WriteRegistry(const std::string& bytes) { std::ofstream(root_ + "/registry.reg", std::ios::binary) << bytes; }

    // The value's bytes, or the error code of the open or the read as text.
    static std::string Read(const std::u16string& key, const std::u16string& name, uint32_t* type = nullptr) {
        // Read is static so that free helpers such as ExpectTheExportRead and SecondsToOpen can
        // call it without a fixture object.
        platform::RegistryKey raw = nullptr;
        const int32_t opened =
            platform::OpenRegistryKey(platform::RegistryRoot::LocalMachine, key.c_str(), 0, platform::kKeyRead, &raw);
        // A failed open must leave the out handle null. The code comes back as text so that a
        // mismatch prints both sides readably.
        if (opened != 0) {
            EXPECT_EQ(raw, nullptr);
            return "open " + std::to_string(opened);
        }
        // Ownership passes to UniqueRegistryKey, so the key is closed on both returns below.
        platform::UniqueRegistryKey owned(raw);
        char buffer[512];
        // size goes in as the buffer's capacity and comes back as the number of bytes written. The
        // returned string is therefore exactly the data, including the terminator of text values.
        uint32_t size = sizeof buffer;
        const int32_t read = platform::QueryRegistryValue(owned.get(), name.c_str(), type, buffer, &size);
        if (read != 0) return "read " + std::to_string(read);
        return std::string(buffer, size);
    }
};

// Builds key paths of a chosen depth: Repeated("\\K", 3) gives \K\K\K, three levels below whatever
// root it is appended to.
std::string Repeated(const std::string& text, std::size_t times) {
    std::string result;
    result.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i) result += text;
    return result;
}

// Widens ASCII to UTF-16LE by following each byte with a zero byte. The default two-byte
// terminator matches how text values read back, so Utf16("1") is the four bytes '1', 0, 0, 0.
// Without the terminator, the result can form part of a file body.
std::string Utf16(const std::string& ascii, bool terminated = true) {
    std::string bytes;
    for (char c : ascii) {
        bytes += c;
        bytes += '\0';
    }
    if (terminated) bytes += std::string(2, '\0');
    return bytes;
}

// The same registry text as regedit writes it: UTF-16LE with BOM, CRLF.
std::string AsRegeditWritesIt(const std::string& text) {
    // Each '\n' gets a CR before it and every character a zero high byte, so "a\n" becomes the BOM
    // plus six bytes: 'a', 0, CR, 0, LF, 0.
    std::string bytes = "\xFF\xFE";
    for (char c : text) {
        if (c == '\n') bytes += std::string("\r\0", 2);
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

// The export covers a comment line, a section indented and trailed by spaces, escaped quotes in
// names and data, hex(1) of odd length, hex(2), hex continued over lines and a dword. It also sets
// a value and then removes it with "=-", and removes a key after its child was filled. Its
// HKEY_CURRENT_USER section must not leak its CurrentVersion into the LocalMachine reads.
const char kExport[] =
    "Windows Registry Editor Version 5.00\n"
    "\n"
    "; Firefox, as its installer registers it\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\firefox.exe]\n"
    "@=\"C:\\\\Program Files\\\\Mozilla Firefox\\\\firefox.exe\"\n"
    "\"Path\"=\"C:\\\\Program Files\\\\Mozilla Firefox\"\n"
    "\n"
    "  [HKEY_LOCAL_MACHINE\\SOFTWARE\\Mozilla\\Mozilla Firefox]  \n"
    "\"CurrentVersion\"=\"3.6.13 (en-US)\"\n"
    "\"Quoted \\\"name\\\"\"=\"a \\\"quoted\\\" text\"\n"
    "\"Odd\"=hex(1):33,00,2e\n"
    "\"Expand\"=hex(2):25,00,41,00,25,00,00,00\n"
    "\"Long\"=hex:01,02,03,\\\n"
    "  04,05,\\\n"
    "  06\n"
    "\"Number\"=dword:0000001e\n"
    "\"Gone\"=\"soon\"\n"
    "\"Gone\"=-\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Old\\Product]\n"
    "\"Stale\"=\"x\"\n"
    "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Old]\n"
    "\n"
    "[HKEY_CURRENT_USER\\SOFTWARE\\Mozilla\\Mozilla Firefox]\n"
    "\"CurrentVersion\"=\"4.0\"\n";

// These checks are shared by every encoding. "@" reads as the empty value name, and keys and names
// match without regard to letter case. Hex data keep exactly the bytes written, with no terminator
// added, and dword 0000001e reads as the bytes 1e 00 00 00. Error 2 marks a missing key or value.
void ExpectTheExportRead(const std::string& why) {
    SCOPED_TRACE(why);
    const std::u16string firefox = u"SOFTWARE\\Mozilla\\Mozilla Firefox";
    uint32_t type = 0;
    EXPECT_EQ(
        RegistryFile::Read(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\firefox.exe", u"Path", &type),
        Utf16("C:\\Program Files\\Mozilla Firefox"));
    EXPECT_EQ(type, platform::kRegSz);
    EXPECT_EQ(RegistryFile::Read(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\firefox.exe", u""),
              Utf16("C:\\Program Files\\Mozilla Firefox\\firefox.exe"));
    EXPECT_EQ(RegistryFile::Read(firefox, u"CurrentVersion"), Utf16("3.6.13 (en-US)"));
    EXPECT_EQ(RegistryFile::Read(u"software\\MOZILLA\\mozilla firefox", u"currentVERSION"), Utf16("3.6.13 (en-US)"));
    EXPECT_EQ(RegistryFile::Read(firefox, u"Quoted \"name\""), Utf16("a \"quoted\" text"));
    EXPECT_EQ(RegistryFile::Read(firefox, u"Odd", &type), std::string("3\0.", 3));  // hex(1) exactly as written
    EXPECT_EQ(type, platform::kRegSz);
    EXPECT_EQ(RegistryFile::Read(firefox, u"Expand", &type), Utf16("%A%"));
    EXPECT_EQ(type, platform::kRegExpandSz);
    EXPECT_EQ(RegistryFile::Read(firefox, u"Long", &type), std::string("\1\2\3\4\5\6"));
    EXPECT_EQ(type, platform::kRegBinary);
    EXPECT_EQ(RegistryFile::Read(firefox, u"Number", &type), std::string("\x1e\0\0\0", 4));
    EXPECT_EQ(type, platform::kRegDword);
    EXPECT_EQ(RegistryFile::Read(firefox, u"Gone"), "read 2");
    EXPECT_EQ(RegistryFile::Read(u"SOFTWARE\\Old\\Product", u"Stale"), "open 2");  // deleted with its parent
    EXPECT_EQ(RegistryFile::Read(u"SOFTWARE\\Old", u""), "open 2");
    EXPECT_EQ(RegistryFile::Read(u"SOFTWARE\\Microsoft", u"x"), "read 2");  // a parent exists implicitly
}

TEST_F(RegistryFile, ReadsRegeditExportsInEveryEncoding) {
    WriteRegistry(kExport);
    ExpectTheExportRead("UTF-8, LF");
    WriteRegistry(std::string("\xEF\xBB\xBF") + kExport);
    ExpectTheExportRead("UTF-8 with BOM");
    WriteRegistry(AsRegeditWritesIt(kExport));
    ExpectTheExportRead("UTF-16LE with BOM, CRLF");
    std::string regedit4 = kExport;
    // Only the header line is swapped for REGEDIT4; the rest of the text stays as above.
    regedit4.replace(0, std::string("Windows Registry Editor Version 5.00").size(), "REGEDIT4");
    WriteRegistry(regedit4);
    ExpectTheExportRead("REGEDIT4");
}

TEST_F(RegistryFile, NonAsciiTextBecomesUtf16) {
    WriteRegistry(
        "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\K]\n\"P\"=\"C:\\\\Caf\xC3\xA9\"\n");
    // The two UTF-8 bytes of the accented letter become one UTF-16 unit, so seven units plus the
    // terminator give 16 bytes.
    EXPECT_EQ(Read(u"SOFTWARE\\K", u"P"), std::string("C\0:\0\\\0C\0a\0f\0\xE9\0\0\0", 16));
}

TEST_F(RegistryFile, MalformedFilesOpenNoKey) {
    const std::string section = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\K]\n";
    const std::string header = "Windows Registry Editor Version 5.00\n";
    struct Case {
        const char* what;
        std::string file;
    };
    const Case cases[] = {
        {"empty file", ""},
        {"no header", section + "\"A\"=\"1\"\n"},
        {"another header", "Windows Registry Editor Version 4.00\n" + section},
        {"value before any section", header + "\"A\"=\"1\"\n" + section},
        {"section without ']'", header + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\K\n"},
        {"empty key component", header + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\\\K]\n"},
        {"unknown escape", header + section + "\"A\"=\"\\n\"\n"},
        {"unclosed text", header + section + "\"A\"=\"open\n"},
        {"text followed by more", header + section + "\"A\"=\"1\" 2\n"},
        {"no '='", header + section + "\"A\" \"1\"\n"},
        {"unknown data kind", header + section + "\"A\"=qword:1\n"},
        {"bad hex byte", header + section + "\"A\"=hex:0g\n"},
        {"hex byte of three digits", header + section + "\"A\"=hex:123\n"},
        {"dword of nine digits", header + section + "\"A\"=dword:123456789\n"},
        {"hex type without ')'", header + section + "\"A\"=hex(1:00\n"},
        {"UTF-16 of odd length", std::string("\xFF\xFE", 2) + Utf16("REGEDIT4", false) + "x"},
        {"key 513 levels deep", header + "[HKEY_LOCAL_MACHINE" + Repeated("\\K", 513) + "]\n"},
        {"key name of 256 characters", header + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\" + std::string(256, 'n') + "]\n"},
        {"hex data going on past the end", header + section + "\"A\"=hex:01,\\\n02,\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case is followed by a valid section holding Z. The expected kErrorBadDatabase on
        // opening K therefore shows that a fault anywhere refuses the whole file, rather than the
        // reader skipping the bad line and reading the rest.
        WriteRegistry(c.file + section + "\"Z\"=\"z\"\n");
        EXPECT_EQ(Read(u"SOFTWARE\\K", u"Z"), "open " + std::to_string(platform::kErrorBadDatabase));
    }
}

// This pairs with the 513-level and 256-character cases of the test above: 512 levels and
// 255-character key names are the largest accepted.
TEST_F(RegistryFile, KeysUpToWindowsLimitsAreRead) {
    const std::string deepest = Repeated("\\K", 512);
    const std::string longest(255, 'n');
    WriteRegistry("REGEDIT4\n[HKEY_LOCAL_MACHINE" + deepest + "]\n\"A\"=\"1\"\n[HKEY_LOCAL_MACHINE\\" + longest +
                  "]\n\"B\"=\"2\"\n");
    // The deep section has no SOFTWARE component, so the path is 512 K's. The loop starts at 1
    // because the first K is already in place.
    std::u16string deepPath = u"K";
    for (int level = 1; level < 512; ++level) deepPath += u"\\K";
    EXPECT_EQ(Read(deepPath, u"A"), Utf16("1"));
    // An upper-case N against the file's lower-case name shows that lookup ignores letter case
    // even for a name of full length.
    EXPECT_EQ(Read(std::u16string(255, u'N'), u"B"), Utf16("2"));
}

// Only a value whose data are hex goes on in the next line after a '\', in
// any letter case; a comment never does, whatever it holds.
TEST_F(RegistryFile, OnlyHexDataGoOnInTheNextLine) {
    struct Case {
        const char* what;
        std::string lines;  // between the section [...\K] and the section [...\Next]
        std::string value;  // what K's "A" reads as
    };
    const Case cases[] = {
        {"a comment that ends in '\\' after \"=hex\"", "\"A\"=\"1\"\n; \"Old\"=hex:01,02,\\\n", Utf16("1")},
        {"hex in capitals", "\"A\"=HEX(1):31,00,\\\n  00,00\n", std::string("1\0\0\0", 4)},
        {"hex in mixed case", "\"A\"=Hex:01,\\\n02,\\\n 03\n", std::string("\1\2\3")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteRegistry("Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\K]\n" + c.lines +
                      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Next]\n\"B\"=\"2\"\n");
        EXPECT_EQ(Read(u"SOFTWARE\\K", u"A"), c.value);
        EXPECT_EQ(Read(u"SOFTWARE\\Next", u"B"), Utf16("2"));  // the next section keeps its values
        // B is absent from K, which shows the [Next] line was not swallowed as a continuation of
        // K's last value.
        EXPECT_EQ(Read(u"SOFTWARE\\K", u"B"), "read 2");
    }
}

// Seconds for the quickest of two opens of `key`.
double SecondsToOpen(const std::u16string& key) {
    // Starting far above any real time, the minimum of two runs damps one-off delays.
    double best = 1e9;
    for (int run = 0; run < 2; ++run) {
        const auto start = std::chrono::steady_clock::now();
        // The result is ignored; only the time the call takes counts here.
        RegistryFile::Read(key, u"V");
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// Shapes that cost minutes and gigabytes in a reader that copies every
// parent path, or scans every key for each removal, cost what a plain file
// of their size costs, and still read right.
TEST_F(RegistryFile, HostileShapesCostWhatAPlainFileOfTheirSizeCosts) {
    const std::string header = "Windows Registry Editor Version 5.00\n";
    // Every key is written and then every key removed, so the final open must fail with 2 once all
    // 60,000 section lines are applied.
    std::string removals = header;
    for (int key = 0; key < 30000; ++key) removals += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\K" + std::to_string(key) + "]\n";
    for (int key = 0; key < 30000; ++key) removals += "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\K" + std::to_string(key) + "]\n";
    struct Shape {
        const char* what;
        std::string file;
        std::u16string key;
        std::string read;  // what reading "V" of the key gives
    };
    const Shape shapes[] = {
        {"one key 20,000 levels deep (refused: deeper than Windows allows)",
         header + "[HKEY_LOCAL_MACHINE" + Repeated("\\K", 20000) + "]\n", u"K",
         "open " + std::to_string(platform::kErrorBadDatabase)},
        {"30,000 keys, then 30,000 removals", removals, u"SOFTWARE\\K29999", "open 2"},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.what);
        std::string plain = header;
        while (plain.size() < shape.file.size()) plain += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Plain]\n\"V\"=\"1\"\n";
        WriteRegistry(plain);
        const double plainSeconds = SecondsToOpen(u"SOFTWARE\\Plain");
        WriteRegistry(shape.file);
        // Results are checked apart from timing, so a fast but wrong reader still fails. The deep
        // key is refused along with its whole file, and K29999 is gone.
        EXPECT_EQ(Read(shape.key, u"V"), shape.read);
        const double seconds = SecondsToOpen(shape.key);
        // Generous against noise, and still far below what either shape costs
        // such a reader.
        EXPECT_LT(seconds, 4 * plainSeconds + 0.05) << "plain: " << plainSeconds << " s";
    }
}

// With TESKHOOK_ROOT empty or unset there is no folder to read, so even a key present in the file
// fails with 2. The last line restores the variable for whatever runs afterwards.
TEST_F(RegistryFile, WithoutAFileOrARootNoKeyOpens) {
    EXPECT_EQ(Read(u"SOFTWARE", u""), "open 2");  // no registry.reg yet
    WriteRegistry("REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\K]\n\"A\"=\"1\"\n");
    EXPECT_EQ(Read(u"SOFTWARE\\K", u"A"), Utf16("1"));
    setenv("TESKHOOK_ROOT", "", 1);
    EXPECT_EQ(Read(u"SOFTWARE\\K", u"A"), "open 2");
    unsetenv("TESKHOOK_ROOT");
    EXPECT_EQ(Read(u"SOFTWARE\\K", u"A"), "open 2");
    setenv("TESKHOOK_ROOT", root_.c_str(), 1);
}

TEST_F(RegistryFile, ARegistryFileLinkedFromOutsideTheRootIsNotRead) {
    // mkdtemp fills in the XXXXXX to make a fresh folder outside the root. registry.reg inside the
    // root is then only a symbolic link to a valid file there, and the expected 2 shows the link
    // is not followed.
    char outside[] = "/tmp/qlff-outside-XXXXXX";
    ASSERT_NE(mkdtemp(outside), nullptr);
    const std::string target = std::string(outside) + "/registry.reg";
    std::ofstream(target) << "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\K]\n\"A\"=\"1\"\n";
    ASSERT_EQ(symlink(target.c_str(), (root_ + "/registry.reg").c_str()), 0);
    EXPECT_EQ(Read(u"SOFTWARE\\K", u"A"), "open 2");
    // Removes only the outside file and its folder; the dangling link stays inside the machine
    // folder.
    unlink(target.c_str());
    rmdir(outside);
}

// A handle opened before the rewrite must still answer from the contents it was opened with, even
// though the file then holds only a header.
TEST_F(RegistryFile, OpenKeysKeepTheirValuesWhenTheFileChanges) {
    WriteRegistry("REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\K]\n\"A\"=\"1\"\n");
    platform::RegistryKey raw = nullptr;
    ASSERT_EQ(
        platform::OpenRegistryKey(platform::RegistryRoot::LocalMachine, u"SOFTWARE\\K", 0, platform::kKeyRead, &raw),
        0);
    platform::UniqueRegistryKey key(raw);
    WriteRegistry("REGEDIT4\n");
    // Eight bytes hold the four bytes of "1" with its terminator.
    char buffer[8];
    uint32_t size = sizeof buffer;
    EXPECT_EQ(platform::QueryRegistryValue(key.get(), u"A", nullptr, buffer, &size), 0);
    EXPECT_EQ(std::string(buffer, size), Utf16("1"));
}

}  // namespace
