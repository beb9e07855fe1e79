// no_system_error_boxes_test.cpp - the thread's error boxes are off while the hook works on files, and only then.
#include <gtest/gtest.h>

#include <string>

#include "Platform.h"
#include "windows/ReplacedImport.h"
#include "windows/NoSystemErrorBoxes.h"

namespace {

using platform::NoSystemErrorBoxes;

// Puts the thread's error mode back as the test found it.
class NoSystemErrorBoxesTest : public ::testing::Test {
protected:
    // SetThreadErrorMode replaces the whole thread mode, so restoring the value captured at
    // construction undoes every mode a test set, including the last one the first test's loop
    // leaves behind.
    void TearDown() override { SetThreadErrorMode(threadModeBefore_, nullptr); }

    // Read when the fixture is constructed, before any test body changes the thread's mode.
    const DWORD threadModeBefore_ = GetThreadErrorMode();
};

// From no flags up to all three. The last already holds both flags the guard adds, so it checks
// that adding them leaves such a mode as it was.
const DWORD kHostThreadModes[] = {0, SEM_NOGPFAULTERRORBOX, SEM_FAILCRITICALERRORS,
                                  SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX};

TEST_F(NoSystemErrorBoxesTest, TurnsTheBoxesOffForTheThreadAndPutsItsModeBack) {
    const UINT processMode = GetErrorMode();
    for (const DWORD hostMode : kHostThreadModes) {
        SCOPED_TRACE("the thread's mode before: " + std::to_string(hostMode));
        ASSERT_TRUE(SetThreadErrorMode(hostMode, nullptr));
        {
            const NoSystemErrorBoxes quiet;
            EXPECT_TRUE(quiet.Active());
            // The host's mode with the guard's two flags added: for SEM_NOGPFAULTERRORBOX,
            // SEM_NOGPFAULTERRORBOX | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX. The
            // process-wide mode is not touched.
            EXPECT_EQ(GetThreadErrorMode(), hostMode | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
            EXPECT_EQ(GetErrorMode(), processMode);  // the host's own
        }
        // Once the guard's scope ends, the thread has exactly the host's mode again, with no added
        // flags left over.
        EXPECT_EQ(GetThreadErrorMode(), hostMode);
        EXPECT_EQ(GetErrorMode(), processMode);
    }
}

TEST_F(NoSystemErrorBoxesTest, LeavesTheLastErrorToTheGuardedCall) {
    // The guard must not clear the last error on entry, and must not overwrite, on exit, the error
    // set inside its scope.
    SetLastError(ERROR_SHARING_VIOLATION);
    {
        const NoSystemErrorBoxes quiet;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        SetLastError(ERROR_NOT_READY);  // what a drive without its medium answers
    }
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));
}

TEST_F(NoSystemErrorBoxesTest, TheFileCallsLeaveTheThreadsModeAsTheyFoundIt) {
    ASSERT_TRUE(SetThreadErrorMode(SEM_NOGPFAULTERRORBOX, nullptr));
    wchar_t folder[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0u);
    // Names in the temporary folder that the test expects not to exist, so the copy and delete
    // calls below fail with ERROR_FILE_NOT_FOUND.
    const std::u16string missing = reinterpret_cast<const char16_t*>(folder) + std::u16string(u"qlff-no-such-file.dll");
    const std::u16string target = reinterpret_cast<const char16_t*>(folder) + std::u16string(u"qlff-no-such-copy.dll");

    EXPECT_EQ(platform::CopyFileTo(missing.c_str(), target.c_str(), false), 0);
    EXPECT_EQ(platform::LastError(), static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(GetThreadErrorMode(), static_cast<DWORD>(SEM_NOGPFAULTERRORBOX));

    EXPECT_EQ(platform::DeleteOneFile(missing.c_str()), 0);
    EXPECT_EQ(platform::LastError(), static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(GetThreadErrorMode(), static_cast<DWORD>(SEM_NOGPFAULTERRORBOX));

    // SHFileOperationW reads its source as a list that ends in two nulls. The appended u'\0'
    // together with c_str's own terminator gives both.
    std::u16string list = missing + u'\0';
    platform::FileOperation deletion;
    deletion.function = FO_DELETE;
    deletion.from = list.c_str();
    deletion.flags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    // Only failure is checked: SHFileOperationW answers nonzero when the deletion fails.
    EXPECT_NE(platform::RunFileOperation(&deletion), 0);
    EXPECT_EQ(GetThreadErrorMode(), static_cast<DWORD>(SEM_NOGPFAULTERRORBOX));
}

// The thread's error mode as each Win32 file call found it, and the calls themselves.
DWORD gModeInCopy = 0;
// Each Windows call recorded, so that each replacement can forward to it after noting the mode.
DWORD gModeInDelete = 0;
DWORD gModeInShell = 0;
decltype(&CopyFileW) gCopyFileW = nullptr;
decltype(&DeleteFileW) gDeleteFileW = nullptr;
decltype(&SHFileOperationW) gShFileOperationW = nullptr;

// Records the thread's mode at the moment Windows is reached, inside any guard the platform code
// holds, then forwards.
BOOL WINAPI CopyFileSeeingTheMode(LPCWSTR source, LPCWSTR target, BOOL failIfExists) {
    gModeInCopy = GetThreadErrorMode();
    return gCopyFileW(source, target, failIfExists);
}
BOOL WINAPI DeleteFileSeeingTheMode(LPCWSTR path) {
    gModeInDelete = GetThreadErrorMode();
    return gDeleteFileW(path);
}
int WINAPI FileOperationSeeingTheMode(LPSHFILEOPSTRUCTW operation) {
    gModeInShell = GetThreadErrorMode();
    return gShFileOperationW(operation);
}

TEST_F(NoSystemErrorBoxesTest, EveryFileCallMeetsWindowsWithTheBoxesOff) {
    // The platform's calls reach Windows through this program's import table.
    const HMODULE program = GetModuleHandleW(nullptr);
    // For the life of the test, each ReplacedImport points one of the program's import table
    // entries at a replacement. Original() gives the previous entry, or null when nothing was
    // replaced.
    const ReplacedImport copy(program, "kernel32.dll", "CopyFileW", reinterpret_cast<void*>(CopyFileSeeingTheMode));
    const ReplacedImport remove(program, "kernel32.dll", "DeleteFileW",
                                reinterpret_cast<void*>(DeleteFileSeeingTheMode));
    const ReplacedImport shell(program, "shell32.dll", "SHFileOperationW",
                               reinterpret_cast<void*>(FileOperationSeeingTheMode));
    ASSERT_TRUE(copy.Original() != nullptr && remove.Original() != nullptr && shell.Original() != nullptr)
        << "the program does not import the file calls it tests";
    gCopyFileW = reinterpret_cast<decltype(&CopyFileW)>(copy.Original());
    gDeleteFileW = reinterpret_cast<decltype(&DeleteFileW)>(remove.Original());
    gShFileOperationW = reinterpret_cast<decltype(&SHFileOperationW)>(shell.Original());
    // Reset so that a call which never reaches Windows leaves 0 and fails the comparison below.
    gModeInCopy = gModeInDelete = gModeInShell = 0;
    ASSERT_TRUE(SetThreadErrorMode(SEM_NOGPFAULTERRORBOX, nullptr));

    wchar_t folder[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0u);
    const std::u16string missing = reinterpret_cast<const char16_t*>(folder) + std::u16string(u"qlff-no-such-file.dll");
    const std::u16string target = reinterpret_cast<const char16_t*>(folder) + std::u16string(u"qlff-no-such-copy.dll");
    // Results are not checked here, since the test above checks them. Only the modes each call met
    // matter.
    platform::CopyFileTo(missing.c_str(), target.c_str(), false);
    platform::DeleteOneFile(missing.c_str());
    std::u16string list = missing + u'\0';
    platform::FileOperation deletion;
    deletion.function = FO_DELETE;
    deletion.from = list.c_str();
    deletion.flags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    platform::RunFileOperation(&deletion);

    // The host's SEM_NOGPFAULTERRORBOX together with the flags that the guard adds.
    constexpr DWORD kQuiet = SEM_NOGPFAULTERRORBOX | NoSystemErrorBoxes::kModes;
    EXPECT_EQ(gModeInCopy, kQuiet) << "CopyFileW";
    EXPECT_EQ(gModeInDelete, kQuiet) << "DeleteFileW";
    EXPECT_EQ(gModeInShell, kQuiet) << "SHFileOperationW";
    EXPECT_EQ(GetThreadErrorMode(), static_cast<DWORD>(SEM_NOGPFAULTERRORBOX));
}

}  // namespace
