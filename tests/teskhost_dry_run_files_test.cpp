// teskhost_dry_run_files_test.cpp - the dry run's file calls on what its run would have made: asked the rules of any
// file at that path.
//
// A dry run takes the payload as laid down after pre-payload; each call on
// a file that it would have made is answered by the rules that the real
// call follows on any file (FileCallRules.h, WindowsPaths.h), never as a
// success taken for granted.
#include <gtest/gtest.h>

#include <string>

#include "FileCallRules.h"
#include "Platform.h"
#include "Prediction.h"
#include "dryrun/DryRun.h"

// A file laid down at a path of MAX_PATH or more (the payload, under an
// INSTALLDIR long enough): copying from it, its attributes and its bytes are
// refused for the path's length, ERROR_PATH_NOT_FOUND, as Windows refuses
// any file there where long paths are not enabled. Under Wine, which takes
// such paths, the system's own answer says so, and no call is refused for
// the length.
TEST(DryRunFiles, AFileThatTheRunWouldHaveMadeIsAskedTheRulesOfAnyFileAtItsPath) {
    std::u16string folder = u"C:\\Corvane";
    while (folder.size() < 250) folder += u"\\0123456789";
    const std::u16string made = folder + u"\\npQuillet.dll";
    dryrun::AssumeFileThere(made, 0, dryrun::Content{u"", {}});
    const bool refusedForLength = platform::PathLengthAnswer(made).error != 0;
    const int32_t copied = platform::CopyFileTo(made.c_str(), u"C:\\Firefox\\plugins\\npQuillet.dll", false);
    ASSERT_NE(dryrun::LastPrediction(), nullptr);
    const platform::FileAnswer& answer = dryrun::LastPrediction()->answer;
#ifndef _WIN32
    EXPECT_TRUE(refusedForLength);  // the emulation follows Windows
#endif
    if (!refusedForLength) {
        EXPECT_NE(answer.why, platform::kPathTooLong);
        return;
    }
    EXPECT_EQ(copied, 0);
    EXPECT_EQ(answer.error, 3);
    EXPECT_EQ(answer.why, platform::kPathTooLong);
    EXPECT_EQ(platform::FileAttributesOf(made.c_str()), platform::kInvalidFileAttributes);
    EXPECT_EQ(platform::LastError(), 3u);
    std::string bytes;
    EXPECT_EQ(dryrun::ContentsLeftAt(made, &bytes), 3);
}
