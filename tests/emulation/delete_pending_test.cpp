// delete_pending_test.cpp - names deleted while held sharing deleting, and the MAX_PATH bound, as the emulation keeps
// them.
//
// Windows only marks a file or folder that is deleted while its holders
// share deleting: the name stays, its folder is not empty, and nothing can
// open it until the last holder lets go. The emulation keeps the name on
// disk, lists it in the machine folder with what keeps it, and removes it
// once nothing does: for in-use.txt once its line is gone, for this
// process's TESKHOOK_IN_USE once the variable no longer lists it, for
// another process's once that process has ended. The tree delete goes as
// Wine 8.0's shell went on the same trees (measured: see each case).
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "FileHolds.h"
#include "MachineFolderTest.h"
#include "Platform.h"
#include "Prediction.h"
#include "TestMachine.h"
#include "TreeDelete.h"
#include "posix/DeletePending.h"
#include "posix/MachineFiles.h"

namespace {

namespace fs = std::filesystem;

class DeletePending : public MachineFolderTest {
protected:
    void TearDown() override { unsetenv("TESKHOOK_IN_USE"); }

    void HoldInUseTxt(const std::string& lines) { Write(root_ / "in-use.txt", lines); }
    std::string PendingList() const { return Read(root_ / "delete-pending.txt"); }
    // Any call that reads the machine's holds settles the pending names.
    static void Look() { (void)platform::FileAttributesOf(u"C:\\work"); }
    static uint32_t Copy(const char16_t* source, const char16_t* target) {
        return platform::CopyFileTo(source, target, false) != 0 ? 0 : platform::LastError();
    }
    static uint32_t Delete(const char16_t* path) {
        return platform::DeleteOneFile(path) != 0 ? 0 : platform::LastError();
    }
    static int32_t DeleteTree(const std::u16string& path) { return RunFileOperationOn(ListOf({path}), kSilentFlags); }
    std::vector<std::string> Names(const fs::path& folder) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Held in in-use.txt sharing every access: the delete succeeds, the name
// stays, and every call that opens it is refused with ERROR_ACCESS_DENIED
// (as Windows documents it for DeleteFile; the predictions say the same);
// its folder cannot be removed. Once the line is gone, the next call that
// reads the holds removes the name, and the folder can go.
TEST_F(DeletePending, ANameDeletedWhileHeldStaysUntilItsHoldEnds) {
    Write(work_ / "ext" / "held.dll", "held");
    Write(work_ / "source.dll", "new");
    HoldInUseTxt("open read read,write,delete|C:\\work\\ext\\held.dll\n");
    const char16_t* held = u"C:\\work\\ext\\held.dll";

    EXPECT_EQ(platform::PredictDelete(held).nameStaysWhileOpen, true);
    EXPECT_EQ(Delete(held), 0u);
    EXPECT_TRUE(fs::exists(work_ / "ext" / "held.dll"));
    EXPECT_NE(PendingList().find("|drive_c/work/ext/held.dll\n"), std::string::npos) << PendingList();

    EXPECT_EQ(Copy(u"C:\\work\\source.dll", held), 5u);
    EXPECT_EQ(Copy(held, u"C:\\work\\copy.dll"), 5u);
    EXPECT_EQ(Delete(held), 5u);
    EXPECT_EQ(platform::FileAttributesOf(held), platform::kInvalidFileAttributes);
    EXPECT_EQ(platform::LastError(), 5u);
    uint32_t carried = 0;
    EXPECT_EQ(platform::PredictCopy(nullptr, held, false, &carried).error, 5);
    EXPECT_EQ(platform::PredictDelete(held).error, 5);
    EXPECT_EQ(platform::posix::PredictMachineTreeDelete(u"C:\\work\\ext").error, 5);
    EXPECT_EQ(DeleteTree(u"C:\\work\\ext"), 5);  // the shell meets the pending name and cannot open it
    EXPECT_EQ(machine_.ReadFile(u"C:\\work\\ext\\held.dll"), "held");

    fs::remove(root_ / "in-use.txt");
    Look();
    EXPECT_FALSE(fs::exists(work_ / "ext" / "held.dll"));
    EXPECT_FALSE(fs::exists(root_ / "delete-pending.txt"));
    EXPECT_EQ(Copy(u"C:\\work\\source.dll", held), 0u);
    EXPECT_EQ(DeleteTree(u"C:\\work\\ext"), 0);
}

// A hold of this process's TESKHOOK_IN_USE (teskhost's --in-use) keeps the
// name for as long as the variable lists it; one of another process for as
// long as that process runs; a process that has ended keeps nothing.
TEST_F(DeletePending, AVariablesHoldKeepsTheNameWhileItsProcessRunsAndListsIt) {
    Write(work_ / "mine.dll", "m");
    setenv("TESKHOOK_IN_USE", "open read read,delete|C:\\work\\mine.dll\n", 1);
    EXPECT_EQ(Delete(u"C:\\work\\mine.dll"), 0u);
    const std::string self = std::to_string(getpid()) + " ";
    EXPECT_NE(PendingList().find(" " + self), std::string::npos) << PendingList();
    Look();
    EXPECT_TRUE(fs::exists(work_ / "mine.dll"));
    unsetenv("TESKHOOK_IN_USE");
    Look();
    EXPECT_FALSE(fs::exists(work_ / "mine.dll"));

    // Another process's hold: recorded as it runs, settled once it has ended.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Write(work_ / "theirs.dll", "t");
        setenv("TESKHOOK_IN_USE", "open read read,delete|C:\\work\\theirs.dll\n", 1);
        const char done = platform::DeleteOneFile(u"C:\\work\\theirs.dll") != 0 ? 'y' : 'n';
        (void)write(ready[1], &done, 1);
        pause();
        _exit(0);
    }
    char done = 0;
    ASSERT_EQ(read(ready[0], &done, 1), 1);
    close(ready[0]);
    close(ready[1]);
    EXPECT_EQ(done, 'y');
    Look();
    EXPECT_TRUE(fs::exists(work_ / "theirs.dll"));  // its holder runs
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    Look();
    EXPECT_FALSE(fs::exists(work_ / "theirs.dll"));
}

// A pending name that was replaced meanwhile is another file: its line goes,
// the file stays. A line that names nothing leaves the list too.
TEST_F(DeletePending, ANameThatIsAnotherFileNowIsLetBe) {
    Write(work_ / "f.dll", "old");
    HoldInUseTxt("open read delete|C:\\work\\f.dll\n");
    EXPECT_EQ(Delete(u"C:\\work\\f.dll"), 0u);
    Write(work_ / "f.new", "another");  // put in its place from outside the machine
    fs::rename(work_ / "f.new", work_ / "f.dll");
    fs::remove(root_ / "in-use.txt");
    Look();
    EXPECT_EQ(machine_.ReadFile(u"C:\\work\\f.dll"), "another");
    EXPECT_FALSE(fs::exists(root_ / "delete-pending.txt"));
}

// The tree delete goes as the shell goes, each folder emptied and removed
// before the entry after it. Measured under Wine 8.0 with real handles, on
// these trees: a file held sharing deleting is marked, the rest of its
// folder goes, and that folder cannot be removed (ERROR_DIR_NOT_EMPTY),
// which ends the delete: the entries after it stay. Once the holder lets go,
// the marked name goes, its folder stays.
TEST_F(DeletePending, AMarkedNameKeepsItsFolderAndEndsTheTreeDelete) {
    for (const char* file : {"a/1.txt", "a/2.txt", "b/3.txt", "z.txt"}) Write(work_ / "tree" / file, file);
    HoldInUseTxt("open read read,delete|C:\\work\\tree\\a\\1.txt\n");
    EXPECT_EQ(platform::posix::PredictMachineTreeDelete(u"C:\\work\\tree").error, 145);
    EXPECT_EQ(Names(work_ / "tree" / "a"), (std::vector<std::string>{"1.txt", "2.txt"}));
    EXPECT_EQ(DeleteTree(u"C:\\work\\tree"), 145);
    EXPECT_EQ(Names(work_ / "tree"), (std::vector<std::string>{"a", "b", "z.txt"}));
    EXPECT_EQ(Names(work_ / "tree" / "a"), std::vector<std::string>{"1.txt"});
    EXPECT_EQ(Names(work_ / "tree" / "b"), std::vector<std::string>{"3.txt"});
    machine_.CloseHeldFiles();
    EXPECT_EQ(Names(work_ / "tree" / "a"), std::vector<std::string>{});
}

// Where an entry will not go, Wine's shell clears its read-only attribute
// and tries once more: a read-only folder that keeps a marked name stays
// without the bit (as the conformance run saw under Wine 8.0), and so does
// a read-only file that is only marked. What the delete never reached keeps it.
TEST_F(DeletePending, WhatStaysOfATreeDeleteStaysWithoutItsReadOnlyBit) {
    Write(work_ / "ext" / "chrome" / "level01" / "part1.jar", "1");
    Write(work_ / "ext" / "chrome" / "part0.jar", "0");
    Write(work_ / "ext" / "chrome" / "zz.txt", "z");
    Write(work_ / "ext" / "zz-later.txt", "later");
    for (const char* path : {"chrome", "chrome/zz.txt", "zz-later.txt"}) {
        fs::permissions(work_ / "ext" / path, fs::perms::owner_write, fs::perm_options::remove);
    }
    HoldInUseTxt(
        "folder read,write,delete|C:\\work\\ext\\chrome\\level01\n"
        "open read read,delete|C:\\work\\ext\\chrome\\zz.txt\n");
    const auto readOnly = [&](const char* path) {
        return (fs::status(work_ / "ext" / path).permissions() & fs::perms::owner_write) == fs::perms::none;
    };
    EXPECT_EQ(platform::posix::PredictMachineTreeDelete(u"C:\\work\\ext").error, 145);
    EXPECT_TRUE(readOnly("chrome"));
    EXPECT_EQ(DeleteTree(u"C:\\work\\ext"), 145);
    EXPECT_EQ(Names(work_ / "ext" / "chrome"), (std::vector<std::string>{"level01", "zz.txt"}));
    EXPECT_FALSE(readOnly("chrome"));
    EXPECT_FALSE(readOnly("chrome/zz.txt"));
    EXPECT_TRUE(readOnly("zz-later.txt"));
    machine_.CloseHeldFiles();
    EXPECT_EQ(Names(work_ / "ext" / "chrome"), std::vector<std::string>{});
}

// A folder held open for listing (a directory watcher), as measured under
// Wine 8.0 with the extension's chrome folder held so:
//   - sharing deleting: its entries go, it is marked, the entries after it
//     go, and its parent cannot be removed (145); once the holder lets go
//     it goes and leaves its parent empty;
//   - not sharing deleting: its entries go, then it refuses (32), and the
//     entries after it stay;
//   - the top folder itself, sharing deleting: the shell answers 0, the
//     folder stays, empty, until the holder lets go.
TEST_F(DeletePending, AFolderHeldOpenIsEmptiedAndMarkedOrRefused) {
    struct Case {
        const char* held;  // below ext
        uint32_t sharing;
        int32_t answer;
        std::vector<std::string> leftInExt;
        std::vector<std::string> leftAfterClose;
    };
    const Case cases[] = {
        {"chrome", platform::kShareAll, 145, {"chrome"}, {}},
        {"chrome",
         platform::kShareRead | platform::kShareWrite,
         32,
         {"chrome", "install.rdf", "zz.txt"},
         {"chrome", "install.rdf", "zz.txt"}},
        {"chrome", platform::kShareRead | platform::kShareDelete, 145, {"chrome"}, {}},
        {"", platform::kShareAll, 0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.held) + " sharing " + std::to_string(c.sharing));
        for (const char* file : {"install.rdf", "chrome/part.jar", "zz.txt"}) Write(work_ / "ext" / file, file);
        const std::u16string held = std::u16string(u"C:\\work\\ext") + (*c.held != 0 ? u"\\chrome" : u"");
        machine_.HoldFolderOpen(held, c.sharing);
        EXPECT_EQ(platform::posix::PredictMachineTreeDelete(u"C:\\work\\ext").error, c.answer);
        EXPECT_EQ(Names(work_ / "ext" / "chrome"), std::vector<std::string>{"part.jar"});
        EXPECT_EQ(DeleteTree(u"C:\\work\\ext"), c.answer);
        EXPECT_EQ(Names(work_ / "ext"), c.leftInExt);
        if (fs::exists(work_ / "ext" / "chrome")) {
            EXPECT_EQ(Names(work_ / "ext" / "chrome"), std::vector<std::string>{});
        }
        // Nothing can be made in a folder whose deletion is pending.
        if ((c.sharing & platform::kShareDelete) != 0) {
            Write(work_ / "source.dll", "s");
            const std::u16string inside = held + u"\\new.jar";
            EXPECT_EQ(Copy(u"C:\\work\\source.dll", inside.c_str()), 5u);
        }
        machine_.CloseHeldFiles();
        EXPECT_EQ(fs::exists(work_ / "ext") ? Names(work_ / "ext") : std::vector<std::string>{}, c.leftAfterClose);
        EXPECT_EQ(fs::exists(work_ / "ext"), *c.held != 0);
        fs::remove_all(work_ / "ext");
    }
}

// Plain file calls take no path of MAX_PATH (260) units or more, as Windows
// without long paths enabled answers them: ERROR_PATH_NOT_FOUND, whether the
// file is there or not, and nothing changes. 259 units are taken, and so is
// a "\\?\" path of any length. (Wine 8.0 takes them all: measured.)
TEST_F(DeletePending, PlainFileCallsRefuseAPathOfMaxPathOrMore) {
    // "C:\work\" is 8 units; the folders below add 11 each.
    std::u16string folder = u"C:\\work";
    fs::path host = work_;
    while (folder.size() < 230) {
        folder += u"\\0123456789";
        host /= "0123456789";
    }
    fs::create_directories(host);
    const std::u16string longest = folder + u"\\" + std::u16string(259 - folder.size() - 1, u'f');
    const std::u16string tooLong = longest + u"x";
    ASSERT_EQ(longest.size(), 259u);
    Write(host / fs::path(longest.substr(folder.size() + 1)).string(), "259");
    Write(host / fs::path(tooLong.substr(folder.size() + 1)).string(), "260");
    Write(work_ / "source.dll", "new");

    EXPECT_EQ(Copy(u"C:\\work\\source.dll", longest.c_str()), 0u);
    EXPECT_EQ(Copy(longest.c_str(), u"C:\\work\\copy.dll"), 0u);
    EXPECT_NE(platform::FileAttributesOf(longest.c_str()), platform::kInvalidFileAttributes);
    EXPECT_EQ(Delete(longest.c_str()), 0u);

    EXPECT_EQ(Copy(u"C:\\work\\source.dll", tooLong.c_str()), 3u);
    EXPECT_EQ(Copy(tooLong.c_str(), u"C:\\work\\copy2.dll"), 3u);
    EXPECT_EQ(platform::FileAttributesOf(tooLong.c_str()), platform::kInvalidFileAttributes);
    EXPECT_EQ(platform::LastError(), 3u);
    EXPECT_EQ(platform::ChangeFileAttributes(tooLong.c_str(), platform::kFileAttributeNormal), 0);
    EXPECT_EQ(platform::LastError(), 3u);
    EXPECT_EQ(Delete(tooLong.c_str()), 3u);
    EXPECT_EQ(Delete((tooLong + u"-missing").c_str()), 3u);
    uint32_t carried = 0;
    EXPECT_EQ(platform::PredictCopy(nullptr, tooLong, true, &carried).error, 3);
    EXPECT_EQ(platform::PredictDelete(tooLong).error, 3);
    EXPECT_EQ(machine_.ReadFile(tooLong), "260");
    EXPECT_FALSE(fs::exists(work_ / "copy2.dll"));

    const std::u16string verbatim = u"\\\\?\\" + tooLong;
    EXPECT_EQ(Copy(u"C:\\work\\source.dll", verbatim.c_str()), 0u);
    EXPECT_EQ(machine_.ReadFile(tooLong), "new");
    EXPECT_EQ(Delete(verbatim.c_str()), 0u);
    EXPECT_FALSE(machine_.Exists(tooLong));
}

}  // namespace
