// teskhost_root_test.cpp - teskhost --root points the emulation at a machine folder.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "FixedTexts.h"
#include "Process.h"
#include "Teskhost.h"
#include "TestMachine.h"

namespace {

TEST(TeskhostRoot, RootOptionNamesTheMachineFolder) {
    std::string root;
    {
        TestMachine machine;
        root = getenv("TESKHOOK_ROOT");
        machine.SetString(SharedProcs::text::kAppPathsKey, u"Path", u"C:\\FF");
        unsetenv("TESKHOOK_ROOT");  // only the option tells the child where the machine is
        const ProcessResult run =
            Teskhost({"--root", root, "--property", "INSTALLDIR=C:\\P", "install", "pre-payload"});
        setenv("TESKHOOK_ROOT", root.c_str(), 1);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_NE(run.standardOutput.find("SearchForFirefoxPath-> RegQueryValueEx passed"), std::string::npos)
            << run.standardOutput;
    }
    const ProcessResult without = Teskhost({"install", "pre-payload"});
    EXPECT_NE(without.standardOutput.find("SearchForFirefoxPath-> RegOpenKeyEx failed"), std::string::npos);
}

ProcessResult TeskhostPrePayload(const Args& options) {
    Args args = options;
    for (const char* more : {"--property", "INSTALLDIR=C:\\Prod\xC3\xA9", "install", "pre-payload"})
        args.push_back(more);
    return Teskhost(args);
}

// A machine teskhost cannot use is said so on standard error, with the
// reason; the hook runs all the same and logs exactly what it always logs.
TEST(TeskhostRoot, AnUnusableMachineIsSaidSo) {
    TestMachine machine;
    const std::string root = getenv("TESKHOOK_ROOT");
    const std::string registry = root + "/registry.reg";
    const std::string header = "Windows Registry Editor Version 5.00\n";
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::string registryFile;  // written first unless empty
        std::string said;
    };
    const Case cases[] = {
        {"--root naming nothing",
         {"--root", root + "/nothing"},
         "",
         "the machine folder '" + root + "/nothing' does not exist"},
        {"--root naming a file",
         {"--root", root + "/file"},
         "",
         "the machine folder '" + root + "/file' is not a folder"},
        {"--root empty", {"--root", ""}, "", "the machine folder is an empty text"},
        {"malformed",
         {},
         header + "[HKEY_LOCAL_MACHINE\\SOFTWARE]\n\n\"A\"=qword:1\n",
         registry + " line 4: a value whose data are malformed: the hook sees no registry"},
        {"UTF-16BE", {}, std::string("\xFE\xFF\0W", 4), registry + ": UTF-16BE, which the reader does not take"},
        {"too large", {}, "too large", registry + " is larger than 64 MiB: the hook sees no registry"},
        {"a FIFO", {}, "fifo", registry + " is not a regular file: the hook sees no registry"},
    };
    std::ofstream(root + "/file") << "x";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unlink(registry.c_str());
        if (c.registryFile == "fifo") {
            ASSERT_EQ(mkfifo(registry.c_str(), 0644), 0);
        } else if (c.registryFile == "too large") {
            std::ofstream(registry) << header;
            ASSERT_EQ(truncate(registry.c_str(), (64 << 20) + 1), 0);
        } else if (!c.registryFile.empty()) {
            std::ofstream(registry, std::ios::binary) << c.registryFile;
        }
        const ProcessResult run = TeskhostPrePayload(c.options);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_NE(run.standardError.find("teskhost: " + c.said), std::string::npos) << run.standardError;
        EXPECT_NE(run.standardOutput.find("QL FF Plugin Custom Hook: SearchForFirefoxPath-> RegOpenKeyEx failed\n"),
                  std::string::npos)
            << run.standardOutput;
    }
    unlink(registry.c_str());
    EXPECT_EQ(TeskhostPrePayload({}).standardError,
              "teskhost: install pre-payload -> 0\n");  // nothing wrong, nothing said
}

// The payload is laid down and taken away under the same confinement as the
// emulation's own changes: a product folder that is a link to a folder
// outside the machine is neither written into nor emptied.
TEST(TeskhostRoot, ThePayloadStaysInsideTheMachine) {
    TestMachine machine;
    const std::string root = getenv("TESKHOOK_ROOT");
    char outsidePattern[] = "/tmp/qlff-outside-XXXXXX";
    ASSERT_NE(mkdtemp(outsidePattern), nullptr);
    const std::string outside = outsidePattern;
    std::ofstream(outside + "/quillet.exe") << "outside";
    char payloadPattern[] = "/tmp/qlff-payload-XXXXXX";
    ASSERT_NE(mkdtemp(payloadPattern), nullptr);
    const std::string payload = payloadPattern;
    std::ofstream(payload + "/quillet.exe") << "payload";
    ASSERT_EQ(mkdir((root + "/drive_c").c_str(), 0755) == 0 || errno == EEXIST, true);
    ASSERT_EQ(symlink(outside.c_str(), (root + "/drive_c/Product").c_str()), 0);

    for (const char* mode : {"install", "uninstall"}) {
        SCOPED_TRACE(mode);
        const ProcessResult run = Teskhost({"--payload", payload, "--property", "INSTALLDIR=C:\\Product", mode});
        std::ifstream kept(outside + "/quillet.exe");
        std::string content;
        std::getline(kept, content);
        EXPECT_EQ(content, "outside") << run.standardError;
    }
    unlink((outside + "/quillet.exe").c_str());
    rmdir(outside.c_str());
    unlink((payload + "/quillet.exe").c_str());
    rmdir(payload.c_str());
}

// The log's code page is the machine's ANSI code page, as on Windows: 1252
// whatever the user's locale (é is the byte E9), UTF-8 where the machine's
// registry chooses it.
TEST(TeskhostRoot, TheMachinesAnsiCodePageIsTheCodePageOfTheLog) {
    TestMachine machine;
    const std::string saved = getenv("LC_ALL") != nullptr ? getenv("LC_ALL") : "";
    setenv("LC_ALL", "C.UTF-8", 1);
    const ProcessResult in1252 = TeskhostPrePayload({});
    machine.SetString(u"SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage", u"ACP", u"65001");
    const ProcessResult inUtf8 = TeskhostPrePayload({});
    setenv("LC_ALL", saved.c_str(), 1);
    if (saved.empty()) unsetenv("LC_ALL");
    EXPECT_NE(in1252.standardOutput.find("Source Files are at:C:\\Prod\xE9\\Corvane"), std::string::npos)
        << in1252.standardOutput;
    EXPECT_NE(inUtf8.standardOutput.find("Source Files are at:C:\\Prod\xC3\xA9\\Corvane"), std::string::npos)
        << inUtf8.standardOutput;
}

}  // namespace
