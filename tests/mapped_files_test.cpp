// mapped_files_test.cpp - the platform's file calls on a file that a running program has mapped into its memory.
//
// Virus scanners, indexers and resource readers map a file as data and close
// its handle: no open shows it, and yet Windows neither writes over it
// (ERROR_USER_MAPPED_FILE, 1224) nor deletes it (ERROR_ACCESS_DENIED, 5),
// also not as part of a folder. Natively the machine's in-use.txt lists it;
// under Wine this test program maps it for real. Wine 8.0 deletes such a
// file instead, its name staying until the view is unmapped: said where it
// shows.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Platform.h"
#include "TestMachine.h"
#include "TreeDelete.h"

namespace {

class MappedFile : public ::testing::Test {
protected:
    TestMachine machine_;
    std::u16string plugins_ = machine_.Folder() + u"\\plugins";
    std::u16string plugin_ = plugins_ + u"\\npQuillet.dll";
    std::u16string source_ = machine_.Folder() + u"\\source.dll";

    void SetUp() override {
        machine_.CreateFolder(plugins_);
        machine_.WriteLibrary(plugin_);
        machine_.WriteFile(source_, "new plug-in");
    }

    static int32_t DeleteTree(const std::u16string& folder) {
        return RunFileOperationOn(ListOf({folder}), kPluginWorkFlags);
    }
};

TEST_F(MappedFile, CanBeCopiedFromButNotWrittenOver) {
    const std::optional<std::string> library = machine_.ReadFile(plugin_);
    machine_.MapIntoMemory(plugin_);
    EXPECT_NE(platform::CopyFileTo(plugin_.c_str(), (machine_.Folder() + u"\\copy.dll").c_str(), false), 0);
    EXPECT_EQ(machine_.ReadFile(machine_.Folder() + u"\\copy.dll"), library);

    EXPECT_EQ(platform::CopyFileTo(source_.c_str(), plugin_.c_str(), false), 0);
    EXPECT_EQ(platform::LastError(), 1224u);  // ERROR_USER_MAPPED_FILE
    EXPECT_EQ(machine_.ReadFile(plugin_), library);

    machine_.CloseHeldFiles();
    EXPECT_NE(platform::CopyFileTo(source_.c_str(), plugin_.c_str(), false), 0);
    EXPECT_EQ(machine_.ReadFile(plugin_), "new plug-in");
}

TEST_F(MappedFile, IsNotDeleted) {
    const std::optional<std::string> library = machine_.ReadFile(plugin_);
    machine_.MapIntoMemory(plugin_);
    const int32_t deleted = platform::DeleteOneFile(plugin_.c_str());
    if (WineDeviates(platform::wine::kDeletesMappedFile)) {
        EXPECT_EQ(deleted, 1);
        EXPECT_EQ(machine_.ReadFile(plugin_), library);  // the name stays while the view does
        EXPECT_EQ(platform::CopyFileTo(source_.c_str(), plugin_.c_str(), false), 0);
        EXPECT_EQ(platform::LastError(), 1224u);
        machine_.CloseHeldFiles();
        EXPECT_FALSE(machine_.Exists(plugin_));
        return;
    }
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(platform::LastError(), 5u);  // ERROR_ACCESS_DENIED
    EXPECT_EQ(machine_.ReadFile(plugin_), library);
    machine_.CloseHeldFiles();
    EXPECT_EQ(platform::DeleteOneFile(plugin_.c_str()), 1);
    EXPECT_FALSE(machine_.Exists(plugin_));
}

// The shell deletes a folder's entries in the order Windows lists them: those
// before the mapped file go, the mapped file and everything after it stays,
// and so do the folders above it.
TEST_F(MappedFile, StopsTheDeleteOfItsFolderThere) {
    const std::u16string extension = machine_.Folder() + u"\\extension";
    const std::u16string chrome = extension + u"\\chrome";
    machine_.CreateFolder(chrome);
    machine_.WriteFile(chrome + u"\\a.jar", "a");
    machine_.WriteFile(chrome + u"\\m.jar", "mapped");
    machine_.WriteFile(chrome + u"\\z.jar", "z");
    machine_.WriteFile(extension + u"\\install.rdf", "rdf");
    machine_.MapIntoMemory(chrome + u"\\m.jar");
    const int32_t answer = DeleteTree(extension);
    EXPECT_NE(answer, 0);
    EXPECT_FALSE(machine_.Exists(chrome + u"\\a.jar"));
    EXPECT_EQ(machine_.ReadFile(chrome + u"\\m.jar"), "mapped");
    EXPECT_EQ(machine_.ReadFile(extension + u"\\install.rdf"), "rdf");
    if (WineDeviates(platform::wine::kDeletesMappedFile)) {
        EXPECT_EQ(answer, 145);
        machine_.CloseHeldFiles();
        EXPECT_EQ(machine_.List(chrome), std::vector<std::u16string>{});
        return;
    }
    EXPECT_EQ(answer, 5);
    EXPECT_EQ(machine_.ReadFile(chrome + u"\\z.jar"), "z");
    machine_.CloseHeldFiles();
    EXPECT_EQ(DeleteTree(extension), 0);
    EXPECT_FALSE(machine_.Exists(extension));
}

}  // namespace
