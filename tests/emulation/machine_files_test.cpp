// machine_files_test.cpp - the emulated machine's files: confinement to the machine folder, and what only POSIX shows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>

#include "MachineFolderTest.h"
#include "Platform.h"
#include "TestMachine.h"
#include "TreeDelete.h"
#include "posix/MachineFiles.h"

namespace {

namespace fs = std::filesystem;

// A machine folder, a folder outside it, and helpers on host paths.
class MachineFiles : public MachineFolderTest {
protected:
    fs::path outside_;

    void SetUp() override {
        char pattern[] = "/tmp/qlff-outside-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        outside_ = pattern;
        Write(outside_ / "secret.txt", "secret");
        fs::create_directories(outside_ / "folder");
        Write(outside_ / "folder" / "inside.txt", "inside");
    }
    void TearDown() override { fs::remove_all(outside_); }

    void ExpectOutsideUntouched() {
        EXPECT_EQ(Read(outside_ / "secret.txt"), "secret");
        EXPECT_EQ(Read(outside_ / "folder" / "inside.txt"), "inside");
        EXPECT_EQ(std::distance(fs::directory_iterator(outside_), fs::directory_iterator()), 2);
    }
};

int32_t DeleteTree(const std::u16string& path, uint32_t function = platform::kFoDelete) {
    return RunFileOperationOn(ListOf({path}), kSilentFlags, function);
}

TEST_F(MachineFiles, LinksOutOfTheRootAreNeverFollowed) {
    fs::create_symlink(outside_ / "folder", work_ / "folder-link");
    fs::create_symlink(outside_ / "secret.txt", work_ / "secret-link");
    fs::create_symlink("../../../..", work_ / "up");
    Write(work_ / "plugin.dll", "plugin");

    EXPECT_EQ(platform::CopyFileTo(u"C:\\work\\plugin.dll", u"C:\\work\\folder-link\\inside.txt", false), 0);
    EXPECT_EQ(platform::CopyFileTo(u"C:\\work\\plugin.dll", u"C:\\work\\folder-link\\new.txt", false), 0);
    EXPECT_EQ(platform::CopyFileTo(u"C:\\work\\secret-link", u"C:\\work\\copy.txt", false), 0);
    EXPECT_EQ(platform::CopyFileTo(u"C:\\work\\folder-link\\inside.txt", u"C:\\work\\copy.txt", false), 0);
    EXPECT_EQ(platform::CopyFileTo(u"C:\\work\\up\\tmp\\x", u"C:\\work\\copy.txt", false), 0);
    EXPECT_EQ(platform::DeleteOneFile(u"C:\\work\\folder-link\\inside.txt"), 0);
    EXPECT_NE(DeleteTree(u"C:\\work\\folder-link\\inside.txt"), 0);
    EXPECT_FALSE(fs::exists(work_ / "copy.txt"));
    ExpectOutsideUntouched();

    // Removing a link removes the link only.
    EXPECT_EQ(DeleteTree(u"C:\\work\\folder-link"), 0);
    EXPECT_EQ(platform::DeleteOneFile(u"C:\\work\\secret-link"), 1);
    EXPECT_FALSE(fs::exists(fs::symlink_status(work_ / "folder-link")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(work_ / "secret-link")));
    ExpectOutsideUntouched();
}

// Attributes go to the file a path finds beneath the machine folder, never to
// one that a link points at outside it.
TEST_F(MachineFiles, AttributesAreNeverReadOrChangedOutsideTheRoot) {
    fs::create_symlink(outside_ / "secret.txt", work_ / "secret-link");
    fs::create_symlink(outside_ / "folder", work_ / "folder-link");
    const auto modeOf = [](const fs::path& path) {
        struct stat status;
        return stat(path.c_str(), &status) == 0 ? status.st_mode : 0;
    };
    const mode_t before = modeOf(outside_ / "secret.txt");
    for (const char16_t* path : {u"C:\\work\\secret-link", u"C:\\work\\folder-link\\inside.txt"}) {
        EXPECT_EQ(platform::FileAttributesOf(path), platform::kInvalidFileAttributes);
        EXPECT_EQ(
            platform::ChangeFileAttributes(path, platform::kFileAttributeReadOnly | platform::kFileAttributeHidden), 0);
    }
    EXPECT_EQ(modeOf(outside_ / "secret.txt"), before);
    EXPECT_EQ(getxattr((outside_ / "secret.txt").c_str(), "user.DOSATTRIB", nullptr, 0), -1);
    ExpectOutsideUntouched();
}

// Read-only is the mode, hidden and system user.DOSATTRIB, written as Wine
// writes it ("0x2"), so that a Wine drive and a machine folder read alike.
TEST_F(MachineFiles, AttributesAreKeptAsWineKeepsThem) {
    Write(work_ / "plugin.dll", "plugin");
    ASSERT_NE(platform::ChangeFileAttributes(u"C:\\work\\plugin.dll",
                                             platform::kFileAttributeReadOnly | platform::kFileAttributeHidden),
              0);
    struct stat status;
    ASSERT_EQ(stat((work_ / "plugin.dll").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0222, 0u);
    char value[16] = {};
    const ssize_t length = getxattr((work_ / "plugin.dll").c_str(), "user.DOSATTRIB", value, sizeof value);
    if (length < 0 && errno == ENOTSUP) GTEST_SKIP() << "this file system has no user extended attributes";
    EXPECT_EQ(std::string(value, static_cast<std::size_t>(std::max<ssize_t>(length, 0))), "0x2");

    // Written as Wine writes it, read as Wine reads it: system as well.
    ASSERT_EQ(setxattr((work_ / "plugin.dll").c_str(), "user.DOSATTRIB", "0x6", 3, 0), 0);
    EXPECT_EQ(platform::FileAttributesOf(u"C:\\work\\plugin.dll"),
              platform::kFileAttributeReadOnly | platform::kFileAttributeHidden | platform::kFileAttributeSystem |
                  platform::kFileAttributeArchive);
    ASSERT_NE(platform::ChangeFileAttributes(u"C:\\work\\plugin.dll", platform::kFileAttributeNormal), 0);
    EXPECT_EQ(platform::FileAttributesOf(u"C:\\work\\plugin.dll"), platform::kFileAttributeArchive);
    EXPECT_EQ(getxattr((work_ / "plugin.dll").c_str(), "user.DOSATTRIB", nullptr, 0), -1);
    ASSERT_EQ(stat((work_ / "plugin.dll").c_str(), &status), 0);
    EXPECT_NE(status.st_mode & S_IWUSR, 0u);
}

// The lists of held files: a path alone is held open for reading, sharing
// reading; a line in none of the forms holds nothing, and the lines after it still do.
TEST_F(MachineFiles, HeldFilesAreReadFromBothListsInEveryForm) {
    for (const char* name : {"plain.dll", "loaded.dll", "open.dll", "bad.dll", "variable.dll", "mapped.dll"})
        Write(work_ / name, name);
    Write(root_ / "in-use.txt",
          "C:\\WORK\\PLAIN.DLL\r\n"
          "loaded|C:\\work\\loaded.dll\n"
          "\n"
          "open read,write read,write|C:\\work\\open.dll\n"
          "opened read read|C:\\work\\bad.dll\n"
          "mapped|C:\\work\\Mapped.dll\n");
    setenv("TESKHOOK_IN_USE", "open read none|C:\\work\\variable.dll\n", 1);
    struct Case {
        const char16_t* path;
        uint32_t deleteError;  // 0: deleted
    };
    const Case cases[] = {
        {u"C:\\work\\plain.dll", 32}, {u"C:\\work\\loaded.dll", 5},    {u"C:\\work\\open.dll", 32},
        {u"C:\\work\\bad.dll", 0},    {u"C:\\work\\variable.dll", 32}, {u"C:\\work\\mapped.dll", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path)));
        EXPECT_EQ(platform::DeleteOneFile(c.path), c.deleteError == 0 ? 1 : 0);
        if (c.deleteError != 0) {
            EXPECT_EQ(platform::LastError(), c.deleteError);
        }
    }
    // Copied from: shared reading but for the one that shares nothing.
    EXPECT_NE(platform::CopyFileTo(u"C:\\work\\open.dll", u"C:\\work\\copy.dll", false), 0);
    EXPECT_EQ(platform::CopyFileTo(u"C:\\work\\variable.dll", u"C:\\work\\copy.dll", false), 0);
    EXPECT_EQ(platform::LastError(), 32u);
    // A mapped file is copied from, and not written over.
    EXPECT_NE(platform::CopyFileTo(u"C:\\work\\mapped.dll", u"C:\\work\\copy.dll", false), 0);
    EXPECT_EQ(platform::CopyFileTo(u"C:\\work\\copy.dll", u"C:\\work\\mapped.dll", false), 0);
    EXPECT_EQ(platform::LastError(), 1224u);
    unsetenv("TESKHOOK_IN_USE");
}

TEST_F(MachineFiles, ATreeWithLinksInsideLosesTheLinksNotTheirTargets) {
    fs::create_directories(work_ / "extension" / "sub");
    fs::create_symlink(outside_ / "folder", work_ / "extension" / "sub" / "to-folder");
    fs::create_symlink(outside_ / "secret.txt", work_ / "extension" / "to-secret");
    EXPECT_EQ(DeleteTree(u"C:\\work\\extension"), 0);
    EXPECT_FALSE(fs::exists(work_ / "extension"));
    ExpectOutsideUntouched();
}

TEST_F(MachineFiles, ADriveLinkedOutOfTheRootIsUnreachable) {
    fs::create_symlink(outside_, root_ / "drive_d");
    EXPECT_EQ(platform::DeleteOneFile(u"D:\\secret.txt"), 0);
    EXPECT_NE(DeleteTree(u"D:\\folder"), 0);
    EXPECT_EQ(platform::CopyFileTo(u"D:\\secret.txt", u"C:\\work\\copy.txt", false), 0);
    ExpectOutsideUntouched();
}

TEST_F(MachineFiles, DotDotStopsAtTheDrive) {
    Write(root_ / "registry.reg", "REGEDIT4\n");
    Write(work_ / "plugin.dll", "plugin");
    EXPECT_EQ(platform::DeleteOneFile(u"C:\\..\\registry.reg"), 0);  // that is C:\registry.reg
    EXPECT_TRUE(fs::exists(root_ / "registry.reg"));
    EXPECT_NE(platform::CopyFileTo(u"C:\\work\\plugin.dll", u"C:\\..\\..\\work\\..\\plugin.dll", false), 0);
    EXPECT_EQ(Read(root_ / "drive_c" / "plugin.dll"), "plugin");
}

TEST_F(MachineFiles, WithoutARootNothingIsTouched) {
    Write(work_ / "plugin.dll", "plugin");
    const char* const values[] = {"", nullptr};
    for (const char* value : values) {
        if (value != nullptr) {
            setenv("TESKHOOK_ROOT", value, 1);
        } else {
            unsetenv("TESKHOOK_ROOT");
        }
        EXPECT_EQ(platform::CopyFileTo(u"C:\\work\\plugin.dll", u"C:\\work\\copy.dll", false), 0);
        EXPECT_EQ(platform::DeleteOneFile(u"C:\\work\\plugin.dll"), 0);
        EXPECT_NE(DeleteTree(u"C:\\work"), 0);
    }
    setenv("TESKHOOK_ROOT", root_.c_str(), 1);
    EXPECT_EQ(Read(work_ / "plugin.dll"), "plugin");
    EXPECT_FALSE(fs::exists(work_ / "copy.dll"));
}

// Linux lets a folder hold names that differ only in case, which NTFS does
// not: the exact name wins, otherwise the first such name in byte order.
TEST_F(MachineFiles, NamesThatDifferOnlyInCaseResolveToTheExactOneElseTheFirstInByteOrder) {
    Write(work_ / "b.txt", "small");
    Write(work_ / "B.txt", "capital");
    fs::create_directories(work_ / "dir");
    fs::create_directories(work_ / "Dir");
    Write(work_ / "dir" / "x", "in dir");
    Write(work_ / "Dir" / "x", "in Dir");

    EXPECT_EQ(platform::DeleteOneFile(u"C:\\work\\b.TXT"), 1);  // "B.txt" sorts first
    EXPECT_TRUE(fs::exists(work_ / "b.txt"));
    EXPECT_FALSE(fs::exists(work_ / "B.txt"));
    EXPECT_EQ(platform::DeleteOneFile(u"C:\\WORK\\b.txt"), 1);  // the exact name
    EXPECT_FALSE(fs::exists(work_ / "b.txt"));

    EXPECT_EQ(platform::DeleteOneFile(u"C:\\work\\DIR\\X"), 1);
    EXPECT_FALSE(fs::exists(work_ / "Dir" / "x"));
    EXPECT_TRUE(fs::exists(work_ / "dir" / "x"));
}

TEST_F(MachineFiles, ANameInAnotherCaseNeverLeadsOutOfTheRoot) {
    fs::create_symlink(outside_, work_ / "Out");
    Write(work_ / "plugin.dll", "plugin");
    EXPECT_EQ(platform::DeleteOneFile(u"C:\\work\\OUT\\SECRET.TXT"), 0);
    EXPECT_EQ(platform::CopyFileTo(u"C:\\work\\plugin.dll", u"C:\\WORK\\out\\Secret.txt", false), 0);
    EXPECT_NE(DeleteTree(u"C:\\work\\oUT\\FOLDER"), 0);
    ExpectOutsideUntouched();
}

TEST_F(MachineFiles, CopyKeepsPermissionBitsAndLeavesNoTemporaryFile) {
    Write(work_ / "tool.exe", "tool");
    chmod((work_ / "tool.exe").c_str(), 0751);
    Write(work_ / "locked.dll", "locked");
    chmod((work_ / "locked.dll").c_str(), 0444);
    EXPECT_NE(platform::CopyFileTo(u"C:\\work\\tool.exe", u"C:\\work\\tool-copy.exe", false), 0);
    EXPECT_NE(platform::CopyFileTo(u"C:\\work\\locked.dll", u"C:\\work\\locked-copy.dll", false), 0);
    EXPECT_EQ(platform::CopyFileTo(u"C:\\work\\missing", u"C:\\work\\x", false), 0);
    struct stat status;
    ASSERT_EQ(stat((work_ / "tool-copy.exe").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0751u);
    ASSERT_EQ(stat((work_ / "locked-copy.dll").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0444u);
    EXPECT_EQ(std::distance(fs::directory_iterator(work_), fs::directory_iterator()), 4);
}

TEST_F(MachineFiles, CopyReplacesTheTargetWholeRatherThanRewritingIt) {
    Write(work_ / "source.dll", "the new plug-in");
    Write(work_ / "target.dll", "the old plug-in, still being read");
    std::ifstream reader(work_ / "target.dll", std::ios::binary);  // a reader that has the old file open
    EXPECT_NE(platform::CopyFileTo(u"C:\\work\\source.dll", u"C:\\work\\target.dll", false), 0);
    std::ostringstream seen;
    seen << reader.rdbuf();
    EXPECT_EQ(seen.str(), "the old plug-in, still being read");
    EXPECT_EQ(Read(work_ / "target.dll"), "the new plug-in");
}

TEST_F(MachineFiles, CopyOverALinkReplacesTheLink) {
    Write(work_ / "source.dll", "new");
    fs::create_symlink(outside_ / "secret.txt", work_ / "target.dll");
    EXPECT_NE(platform::CopyFileTo(u"C:\\work\\source.dll", u"C:\\work\\target.dll", false), 0);
    EXPECT_FALSE(fs::is_symlink(work_ / "target.dll"));
    EXPECT_EQ(Read(work_ / "target.dll"), "new");
    ExpectOutsideUntouched();
}

TEST_F(MachineFiles, TreeDeleteRemovesReadOnlyFolders) {
    fs::create_directories(work_ / "ext" / "locked");
    Write(work_ / "ext" / "locked" / "file", "x");
    chmod((work_ / "ext" / "locked").c_str(), 0555);
    chmod((work_ / "ext").c_str(), 0555);
    EXPECT_EQ(DeleteTree(u"C:\\work\\ext"), 0);
    EXPECT_FALSE(fs::exists(work_ / "ext"));
}

TEST_F(MachineFiles, TreeDeleteRefusesWildcardsOtherFunctionsAndWholeDrives) {
    fs::create_directories(work_ / "ext");
    EXPECT_NE(DeleteTree(u"C:\\work\\e*"), 0);
    EXPECT_NE(DeleteTree(u"C:\\work\\ex?"), 0);
    EXPECT_EQ(DeleteTree(u"C:\\work\\ext", 2 /* FO_COPY */), platform::kErrorInvalidParameter);
    EXPECT_NE(DeleteTree(u"C:\\"), 0);
    EXPECT_NE(DeleteTree(u"C:"), 0);
    EXPECT_TRUE(fs::is_directory(work_ / "ext"));
}

TEST_F(MachineFiles, TreeDeleteStopsAtTheFirstMissingEntry) {
    fs::create_directories(work_ / "a");
    fs::create_directories(work_ / "c");
    EXPECT_EQ(RunFileOperationOn(ListOf({u"C:\\work\\a", u"C:\\work\\b", u"C:\\work\\c"}), 0), 2);
    EXPECT_FALSE(fs::exists(work_ / "a"));
    EXPECT_TRUE(fs::exists(work_ / "c"));
}

// Runs `operation` in a child process and gives its result, or "blocked"
// when it has not returned within five seconds (the child is then killed).
std::string ResultWithin5Seconds(const std::function<int()>& operation) {
    const pid_t child = fork();
    if (child == 0) _exit(operation() & 0xFF);
    for (int waited = 0; waited < 500; ++waited) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            return WIFEXITED(status) ? std::to_string(WEXITSTATUS(status)) : "crashed";
        }
        usleep(10000);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return "blocked";
}

// Nothing the emulation opens may block: a FIFO (or any other file that is
// not a regular file or a folder) counts as missing, or fails that operation.
TEST_F(MachineFiles, NothingBlocksOnAFifo) {
    ASSERT_EQ(mkfifo((work_ / "npQuillet.dll").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((root_ / "registry.reg").c_str(), 0644), 0);
    EXPECT_EQ(ResultWithin5Seconds(
                  [] { return platform::CopyFileTo(u"C:\\work\\npQuillet.dll", u"C:\\work\\copy.dll", false); }),
              "0");
    EXPECT_EQ(ResultWithin5Seconds([] {
                  platform::RegistryKey key = nullptr;
                  return platform::OpenRegistryKey(platform::RegistryRoot::LocalMachine, u"SOFTWARE", 0,
                                                   platform::kKeyRead, &key);
              }),
              std::to_string(platform::kErrorFileNotFound));
    EXPECT_FALSE(fs::exists(work_ / "copy.dll"));
}

// The shell is bound to MAX_PATH: a tree that holds a path of 260 units or
// more (with its NUL it no longer fits) is refused whole with DE_PATHTOODEEP (0x79) before
// anything is deleted, however deep it goes (the walk that finds it stops at
// the bound, and holds no descriptors beyond it). The dry run predicts the same.
TEST_F(MachineFiles, TreeDeleteRefusesATreeDeeperThanMaxPathBeforeDeletingAnything) {
    // "C:\work\ext" is 11 units; each "\d" 2 more, "\f.txt" 6.
    const auto makeTree = [&](int levels, int fileLength) {
        fs::path folder = work_ / "ext";
        fs::create_directories(folder);
        Write(folder / "first.txt", "x");
        for (int level = 0; level < levels; ++level) folder /= "d";
        fs::create_directories(folder);
        Write(folder / (std::string(static_cast<std::size_t>(fileLength - 1), 'f')), "deepest");
    };
    makeTree(120, 8);  // 11 + 240 + 8: 259 units, one short of MAX_PATH
    EXPECT_EQ(platform::posix::PredictMachineTreeDelete(u"C:\\work\\ext").error, 0);
    EXPECT_EQ(DeleteTree(u"C:\\work\\ext"), 0);
    EXPECT_FALSE(fs::exists(work_ / "ext"));

    makeTree(120, 9);  // 260 units
    EXPECT_EQ(platform::posix::PredictMachineTreeDelete(u"C:\\work\\ext").error, 0x79);
    EXPECT_EQ(DeleteTree(u"C:\\work\\ext"), 0x79);
    EXPECT_TRUE(fs::exists(work_ / "ext" / "first.txt"));
    // Flattened again, so that the machine folder can be removed.
    fs::path level = work_ / "ext";
    for (int i = 0; fs::exists(level / "d"); ++i) {
        const fs::path flat = work_ / ("level" + std::to_string(i));
        fs::rename(level / "d", flat);
        level = flat;
    }

    // Far deeper than the descriptors a process may open, and than Linux
    // takes in one path: refused all the same.
    Write(work_ / "ext" / "first.txt", "x");
    int folder = open((work_ / "ext").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    for (int level = 0; level < 3000; ++level) {
        ASSERT_EQ(mkdirat(folder, "d", 0755), 0);
        const int below = openat(folder, "d", O_RDONLY | O_DIRECTORY);
        close(folder);
        ASSERT_GE(below, 0);
        folder = below;
    }
    close(folder);
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit limited = saved;
    limited.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limited), 0);
    const int32_t result = DeleteTree(u"C:\\work\\ext");
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(result, 0x79);
    EXPECT_TRUE(fs::exists(work_ / "ext" / "first.txt"));
    ExpectOutsideUntouched();
}

// The shell takes neither "\\?\" nor device paths, which every other file
// call takes: DE_INVALIDFILES (0x7C), nothing deleted. (Wine's shell refuses
// "\\.\C:\..." too, and deletes through "\\?\C:\...".)
TEST_F(MachineFiles, TreeDeleteRefusesVerbatimAndDevicePaths) {
    fs::create_directories(work_ / "ext" / "sub");
    for (const char16_t* path : {u"\\\\?\\C:\\work\\ext", u"\\\\.\\C:\\work\\ext", u"//?/C:/work/ext"}) {
        SCOPED_TRACE(std::string(path, path + std::char_traits<char16_t>::length(path)));
        EXPECT_EQ(platform::posix::PredictMachineTreeDelete(path).error, 0x7C);
        EXPECT_EQ(DeleteTree(path), 0x7C);
        EXPECT_TRUE(fs::exists(work_ / "ext" / "sub"));
    }
}

// The dry run's walk meets held files in the order the delete meets them: a
// subfolder's entries before the entries after it.
TEST_F(MachineFiles, TreeDeletePredictionMeetsTheHeldFileTheDeleteMeets) {
    fs::create_directories(work_ / "ext" / "B");
    Write(work_ / "ext" / "a.txt", "a");
    Write(work_ / "ext" / "B" / "loaded.dll", "dll");
    Write(work_ / "ext" / "c.dll", "c");
    Write(root_ / "in-use.txt", "loaded|C:\\work\\ext\\B\\loaded.dll\nopen read none|C:\\work\\ext\\c.dll\n");
    EXPECT_EQ(platform::posix::PredictMachineTreeDelete(u"C:\\work\\ext").error, 5);
    EXPECT_TRUE(fs::exists(work_ / "ext" / "a.txt"));
    EXPECT_EQ(DeleteTree(u"C:\\work\\ext"), 5);
    EXPECT_FALSE(fs::exists(work_ / "ext" / "a.txt"));
    EXPECT_TRUE(fs::exists(work_ / "ext" / "c.dll"));
}

// The shell clears a file's read-only attribute before deleting it, and no
// hold prevents that: a held read-only file stays without it, as under Wine.
// A read-only file the delete never reached keeps it; the prediction changes
// nothing.
TEST_F(MachineFiles, TreeDeleteLeavesAHeldReadOnlyFileWithoutTheBit) {
    fs::create_directories(work_ / "ext");
    Write(work_ / "ext" / "held.jar", "h");
    Write(work_ / "ext" / "later.txt", "l");
    for (const char* name : {"held.jar", "later.txt"}) {
        fs::permissions(work_ / "ext" / name, fs::perms::owner_write, fs::perm_options::remove);
    }
    Write(root_ / "in-use.txt", "open read none|C:\\work\\ext\\held.jar\n");
    const auto readOnly = [&](const char* name) {
        return (fs::status(work_ / "ext" / name).permissions() & fs::perms::owner_write) == fs::perms::none;
    };
    EXPECT_EQ(platform::posix::PredictMachineTreeDelete(u"C:\\work\\ext").error, 32);
    EXPECT_TRUE(readOnly("held.jar"));
    EXPECT_EQ(DeleteTree(u"C:\\work\\ext"), 32);
    EXPECT_FALSE(readOnly("held.jar"));
    EXPECT_TRUE(readOnly("later.txt"));
}

}  // namespace
