// held_files_test.cpp - holds made through HeldFiles.h: what cannot be held and why, whose holds they are, letting go.
//
// teskhost's holds and the tests' are made so. On Windows they are real
// (handles and views of this program); natively they are lines of the
// emulated machine's lists of holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include "FileHolds.h"
#include "HeldFiles.h"
#include "Platform.h"
#include "Prediction.h"
#include "TestMachine.h"

namespace {

using platform::FileHold;
using platform::HeldFiles;
using platform::HoldRefusal;
using platform::HoldsOf;

constexpr bool kOnWindows =
#ifdef _WIN32
    true;
#else
    false;
#endif

uint32_t ThisProcess() {
#ifdef _WIN32
    return static_cast<uint32_t>(_getpid());
#else
    return static_cast<uint32_t>(getpid());
#endif
}

FileHold HoldOf(FileHold::Kind kind, uint32_t sharing = platform::kShareRead) {
    FileHold hold;
    hold.kind = kind;
    hold.sharing = sharing;
    return hold;
}

}  // namespace

// Each refusal says why after the path; where a Win32 call refused, its
// error number and Windows' own text are values of their own, and the words
// carry them. A text file is no library that Windows loads; the emulation,
// which runs no loader, holds it as one.
TEST(HeldFiles, SaysWhyAHoldIsNotMade) {
    TestMachine machine;
    const std::u16string folder = machine.Folder();
    machine.WriteFile(folder + u"\\text.txt", "a text, no library");
    machine.WriteFile(folder + u"\\empty.bin", "");
    machine.CreateFolder(folder + u"\\sub");
    struct Case {
        const char* what;
        std::u16string path;
        FileHold::Kind kind;
        bool made;
        uint32_t error;   // Windows' error; 0 where no Win32 call refused
        std::string why;  // the refusal's words, or how they begin where they end in Windows' text
    };
    const Case cases[] = {
        {"a file that is not there", folder + u"\\missing.dll", FileHold::Kind::kOpen, false, kOnWindows ? 2u : 0u,
         kOnWindows ? "names no file (error 2: " : "names no file of the machine"},
        {"a folder that is not there", folder + u"\\missing", FileHold::Kind::kOpenFolder, false, kOnWindows ? 2u : 0u,
         kOnWindows ? "names no folder (error 2: " : "names no folder of the machine"},
        {"a folder held as a file", folder + u"\\sub", FileHold::Kind::kOpen, false, 0,
         "names no file: it is a folder"},
        {"a folder mapped", folder + u"\\sub", FileHold::Kind::kMapped, false, 0, "names no file: it is a folder"},
        {"a file held as a folder", folder + u"\\text.txt", FileHold::Kind::kOpenFolder, false, 0,
         "names no folder: it is a file"},
        {"an empty file mapped", folder + u"\\empty.bin", FileHold::Kind::kMapped, false, kOnWindows ? 1006u : 0u,
         kOnWindows ? "cannot be mapped: error 1006"
                    : "cannot be mapped: the file is empty, and Windows maps no empty file"},
        {"a text file loaded", folder + u"\\text.txt", FileHold::Kind::kLoadedLibrary, !kOnWindows,
         kOnWindows ? 193u : 0u, kOnWindows ? "cannot be loaded as a library: error 193" : ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HeldFiles holds(HoldsOf::kAnotherProgram);
        HoldRefusal refusal;
        refusal.why = "left from before";
        EXPECT_EQ(holds.Hold(c.path, HoldOf(c.kind), &refusal), c.made);
        if (c.made) continue;
        EXPECT_EQ(refusal.error, c.error);
        if (c.error == 0) {
            EXPECT_EQ(refusal.why, c.why);
            EXPECT_EQ(refusal.errorText, "");
            continue;
        }
        EXPECT_EQ(refusal.why.substr(0, c.why.size()), c.why) << refusal.why;
        EXPECT_NE(refusal.errorText, "");
        const std::string words = "error " + std::to_string(c.error) + ": " + refusal.errorText;
        EXPECT_NE(refusal.why.find(words), std::string::npos) << refusal.why;
    }
}

// This program's own holds name it as their holder, by its process id;
// another program's name none. Once let go, a hold holds nothing, and
// nothing of it names this program any more.
TEST(HeldFiles, NamesThisProgramAsTheHolderOfItsOwnHoldsOnly) {
    TestMachine machine;
    const std::u16string file = machine.Folder() + u"\\held.dll";
    machine.WriteFile(file, "held");
    for (const HoldsOf whose : {HoldsOf::kThisProgram, HoldsOf::kAnotherProgram, HoldsOf::kThisProgram}) {
        const bool own = whose == HoldsOf::kThisProgram;
        SCOPED_TRACE(own ? "this program's" : "another program's");
        HeldFiles holds(whose);
        HoldRefusal refusal;
        ASSERT_TRUE(holds.Hold(file, HoldOf(FileHold::Kind::kOpen), &refusal)) << refusal.why;
        const platform::FileAnswer held = platform::PredictHoldsAnswer(file, platform::FileCall::kDelete);
        EXPECT_EQ(held.error, 32);  // ERROR_SHARING_VIOLATION: the holder shares no deleting
        ASSERT_EQ(held.holders.size(), 1u);
        EXPECT_EQ(held.holders[0].processId, own ? ThisProcess() : 0u);
        EXPECT_EQ(held.holders[0].hold.sharing, platform::kShareRead);
        holds.LetGo();
        const platform::FileAnswer free = platform::PredictHoldsAnswer(file, platform::FileCall::kDelete);
        EXPECT_EQ(free.error, 0);
        EXPECT_TRUE(free.holders.empty());
    }
    // Ended without a LetGo, this program's holds let go as they end, and
    // no longer name it.
    {
        HeldFiles holds(HoldsOf::kThisProgram);
        HoldRefusal refusal;
        ASSERT_TRUE(holds.Hold(file, HoldOf(FileHold::Kind::kOpen), &refusal)) << refusal.why;
    }
    const platform::FileAnswer ended = platform::PredictHoldsAnswer(file, platform::FileCall::kDelete);
    EXPECT_EQ(ended.error, 0);
    EXPECT_TRUE(ended.holders.empty());
}

// Holds last until they are let go, or until their HeldFiles ends: a hold
// of each kind refuses the call that it refuses on Windows until then, and
// the same call is allowed after. The calls on a file are made, not
// predicted: the Windows prediction looks into the running programs' memory
// once per process. A folder's tree delete is predicted: opens tell it.
TEST(HeldFiles, HoldUntilLetGoOrTheirEnd) {
    TestMachine machine;
    const std::u16string library = machine.Folder() + u"\\plugin.dll";
    const std::u16string source = machine.Folder() + u"\\source.dll";
    const std::u16string folder = machine.Folder() + u"\\watched";
    machine.WriteLibrary(library);
    machine.WriteFile(source, "a newer plug-in");
    const auto writeOver = [&] {
        return platform::CopyFileTo(source.c_str(), library.c_str(), false) != 0 ? 0u : platform::LastError();
    };
    // The library is loaded first, while it is one.
    {
        HeldFiles holds(HoldsOf::kAnotherProgram);
        HoldRefusal refusal;
        ASSERT_TRUE(holds.Hold(library, HoldOf(FileHold::Kind::kLoadedLibrary), &refusal)) << refusal.why;
        EXPECT_EQ(writeOver(), 32u);  // ERROR_SHARING_VIOLATION
    }
    EXPECT_EQ(writeOver(), 0u);
    for (const FileHold::Kind kind : {FileHold::Kind::kMapped, FileHold::Kind::kOpen}) {
        const bool mapped = kind == FileHold::Kind::kMapped;
        SCOPED_TRACE(mapped ? "mapped" : "open");
        HeldFiles holds(HoldsOf::kAnotherProgram);
        HoldRefusal refusal;
        ASSERT_TRUE(holds.Hold(library, HoldOf(kind), &refusal)) << refusal.why;
        EXPECT_EQ(writeOver(), mapped ? 1224u : 32u);  // ERROR_USER_MAPPED_FILE, ERROR_SHARING_VIOLATION
        holds.LetGo();
        EXPECT_EQ(writeOver(), 0u);
    }
    machine.CreateFolder(folder);
    machine.WriteFile(folder + u"\\part.jar", "part");
    {
        HeldFiles holds(HoldsOf::kAnotherProgram);
        HoldRefusal refusal;
        ASSERT_TRUE(holds.Hold(folder, HoldOf(FileHold::Kind::kOpenFolder), &refusal)) << refusal.why;
        platform::TreeDeleteWay way;
        EXPECT_EQ(platform::PredictTreeDelete(folder, &way).error, 32);  // its holder shares no deleting
    }
    platform::TreeDeleteWay way;
    EXPECT_EQ(platform::PredictTreeDelete(folder, &way).error, 0);
}
