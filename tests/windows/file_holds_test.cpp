// file_holds_test.cpp - the model of a running program's hold on a file, held against Windows' own answers.
//
// Each hold is made for real (a library loaded by the loader, or mapped as
// an image section as teskhost.exe maps it; a file opened with each
// sharing; a file mapped as data, by a view or as a data file), then each
// call is made for real: what Windows answers must be what the model says,
// the rename included, which no platform call makes.
#include <gtest/gtest.h>

#include <string>

#include "FileHolds.h"
#include "TestMachine.h"
#include "windows/Owned.h"
#include "windows/WindowsSupport.h"

namespace {

using platform::FileCall;
using platform::FileHold;

using platform::windows::UniqueFile;
using platform::windows::UniqueHandle;
using platform::windows::UniqueLibrary;
using platform::windows::UniqueView;
using platform::windows::W;

// One hold, made for real on `path` until the end of its scope.
class RealHold {
public:
    enum class How { kLoader, kImageSection, kOpen, kDataView, kDataFile };
    RealHold(const std::u16string& path, How how, const FileHold& hold) {
        switch (how) {
            case How::kLoader:
                library_.reset(LoadLibraryExW(W(path), nullptr, DONT_RESOLVE_DLL_REFERENCES));
                EXPECT_NE(library_.get(), nullptr);
                break;
            case How::kImageSection: {
                const UniqueFile file(CreateFileW(W(path), GENERIC_READ | GENERIC_EXECUTE,
                                                  FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                                  nullptr));
                const UniqueHandle section(
                    CreateFileMappingW(file.get(), nullptr, SEC_IMAGE | PAGE_READONLY, 0, 0, nullptr));
                if (section) view_.reset(MapViewOfFile(section.get(), FILE_MAP_READ, 0, 0, 0));
                EXPECT_NE(view_.get(), nullptr);
                break;
            }
            case How::kOpen: {
                const DWORD access = ((hold.access & platform::kHoldReading) != 0 ? GENERIC_READ : 0) |
                                     ((hold.access & platform::kHoldWriting) != 0 ? GENERIC_WRITE : 0);
                file_.reset(CreateFileW(W(path), access, hold.sharing, nullptr, OPEN_EXISTING, 0, nullptr));
                EXPECT_NE(file_.get(), INVALID_HANDLE_VALUE);
                break;
            }
            case How::kDataView: {
                // As a virus scanner maps a file: a view, and no handle left open.
                const UniqueFile file(
                    CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
                const UniqueHandle section(CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
                if (section) view_.reset(MapViewOfFile(section.get(), FILE_MAP_READ, 0, 0, 0));
                EXPECT_NE(view_.get(), nullptr);
                break;
            }
            case How::kDataFile:
                // As a resource reader maps a library: its bytes as data, none of it run.
                library_.reset(LoadLibraryExW(W(path), nullptr, LOAD_LIBRARY_AS_DATAFILE));
                EXPECT_NE(library_.get(), nullptr);
                break;
        }
    }

private:
    UniqueLibrary library_;
    UniqueView view_;
    UniqueFile file_;
};

struct Case {
    RealHold::How how;
    FileHold hold;
};

FileHold Open(uint32_t access, uint32_t sharing) {
    FileHold hold;
    hold.access = access;
    hold.sharing = sharing;
    return hold;
}

FileHold Loaded() {
    FileHold hold;
    hold.kind = FileHold::Kind::kLoadedLibrary;
    return hold;
}

FileHold Mapped() {
    FileHold hold;
    hold.kind = FileHold::Kind::kMapped;
    return hold;
}

const char* HowSaid(RealHold::How how) {
    switch (how) {
        case RealHold::How::kImageSection:
            return " (an image section)";
        case RealHold::How::kDataView:
            return " (a view, its handles closed)";
        case RealHold::How::kDataFile:
            return " (LoadLibraryExW as a data file)";
        default:
            return "";
    }
}

uint32_t Result(BOOL done) { return done ? 0 : GetLastError(); }

TEST(FileHolds, EveryCallOnAHeldFileAnswersAsTheModelSays) {
    using platform::kHoldReading;
    using platform::kHoldWriting;
    using platform::kShareDelete;
    using platform::kShareRead;
    using platform::kShareWrite;
    const Case cases[] = {
        {RealHold::How::kLoader, Loaded()},
        {RealHold::How::kImageSection, Loaded()},
        {RealHold::How::kOpen, Open(kHoldReading, 0)},
        {RealHold::How::kOpen, Open(kHoldReading, kShareRead)},
        {RealHold::How::kOpen, Open(kHoldReading, kShareRead | kShareWrite)},
        {RealHold::How::kOpen, Open(kHoldReading, kShareRead | kShareDelete)},
        {RealHold::How::kOpen, Open(kHoldReading, kShareWrite | kShareDelete)},
        {RealHold::How::kOpen, Open(kHoldReading, kShareRead | kShareWrite | kShareDelete)},
        {RealHold::How::kOpen, Open(kHoldWriting, kShareRead)},
        {RealHold::How::kOpen, Open(kHoldReading | kHoldWriting, kShareRead | kShareWrite)},
        {RealHold::How::kDataView, Mapped()},
        {RealHold::How::kDataFile, Mapped()},
    };
    TestMachine machine;
    const std::u16string held = machine.Folder() + u"\\npQuillet.dll";
    const std::u16string moved = machine.Folder() + u"\\npQuillet.moved";
    const std::u16string source = machine.Folder() + u"\\source.dll";
    const std::u16string copy = machine.Folder() + u"\\copy.dll";
    machine.WriteLibrary(source);
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::DescribeHold(c.hold) + HowSaid(c.how));
        machine.WriteLibrary(held);
        platform::FileHolds holds;
        holds.Add(c.hold);
        const platform::FileAnswer deleting = AnswerOf(holds, FileCall::kDelete);
        const bool wineDeletesIt =
            c.hold.kind == FileHold::Kind::kMapped && WineDeviates(platform::wine::kDeletesMappedFile);
        {
            const RealHold hold(held, c.how, c.hold);
            EXPECT_EQ(Result(CopyFileW(W(held), W(copy), FALSE)), AnswerOf(holds, FileCall::kCopyFrom).error);
            EXPECT_EQ(Result(CopyFileW(W(source), W(held), FALSE)), AnswerOf(holds, FileCall::kWriteOver).error);
            const uint32_t renamed = Result(MoveFileW(W(held), W(moved)));
            EXPECT_EQ(renamed, AnswerOf(holds, FileCall::kRename).error);
            if (renamed == 0) {
                EXPECT_NE(MoveFileW(W(moved), W(held)), 0);
            }
            if (wineDeletesIt) {
                EXPECT_EQ(Result(DeleteFileW(W(held))), 0u);
                EXPECT_TRUE(machine.Exists(held));
                // Its name stays, and so does the mapping: it is still not written over.
                EXPECT_EQ(Result(CopyFileW(W(source), W(held), FALSE)), AnswerOf(holds, FileCall::kWriteOver).error);
            } else {
                EXPECT_EQ(Result(DeleteFileW(W(held))), deleting.error);
                // Deleted while held open: the name stays until the holder closes it.
                EXPECT_EQ(machine.Exists(held), deleting.error != 0 || deleting.nameStaysWhileOpen);
            }
        }
        // The holder has let go.
        EXPECT_EQ(machine.Exists(held), deleting.error != 0 && !wineDeletesIt);
        SetFileAttributesW(W(held), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(W(held));
        DeleteFileW(W(copy));
    }
}

// A folder held open for listing, as a directory watcher holds one: removing
// it answers as the model says, and where that only marks it, the folder
// stays until the holder lets go.
TEST(FileHolds, RemovingAFolderHeldOpenAnswersAsTheModelSays) {
    using platform::kShareDelete;
    using platform::kShareRead;
    using platform::kShareWrite;
    TestMachine machine;
    const std::u16string folder = machine.Folder() + u"\\watched";
    for (const uint32_t sharing : {kShareRead | kShareWrite | kShareDelete, kShareRead | kShareDelete,
                                   kShareRead | kShareWrite, kShareRead, 0u}) {
        FileHold hold;
        hold.kind = FileHold::Kind::kOpenFolder;
        hold.sharing = sharing;
        SCOPED_TRACE(platform::DescribeHold(hold));
        machine.CreateFolder(folder);
        platform::FileHolds holds;
        holds.Add(hold);
        const platform::FileAnswer removing = AnswerOf(holds, FileCall::kDelete);
        UniqueFile held(CreateFileW(W(folder), FILE_LIST_DIRECTORY, sharing, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        ASSERT_NE(held.get(), INVALID_HANDLE_VALUE);
        EXPECT_EQ(Result(RemoveDirectoryW(W(folder))), removing.error);
        EXPECT_EQ(machine.IsFolder(folder), removing.error != 0 || removing.nameStaysWhileOpen);
        held.reset();  // the folder goes once its last handle does
        EXPECT_EQ(machine.IsFolder(folder), removing.error != 0);
        RemoveDirectoryW(W(folder));
    }
}

}  // namespace
