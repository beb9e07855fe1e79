// platform_contents_test.cpp - a file's bytes as they stand, read through the platform as CopyFileW reads a source.
#include <gtest/gtest.h>

#include <string>

#include "FileHold.h"
#include "Platform.h"
#include "Prediction.h"
#include "TestMachine.h"

namespace {

int32_t Read(const std::u16string& path, std::string* bytes) { return platform::ContentsAsTheyStand(path, bytes); }

}  // namespace

// The bytes of a file, whole; of a library that a running program has
// loaded too, as a running Firefox holds its plug-in.
TEST(PlatformContents, AFileIsReadWhole) {
    TestMachine machine;
    const std::u16string file = machine.Folder() + u"\\plugins\\npQuillet.dll";
    machine.CreateFolder(machine.Folder() + u"\\plugins");
    std::string written(200000, '\0');
    for (std::size_t i = 0; i < written.size(); ++i) written[i] = static_cast<char>(i * 7 + i / 251);
    machine.WriteFile(file, written);
    std::string bytes = "left from before";
    EXPECT_EQ(Read(file, &bytes), 0);
    EXPECT_EQ(bytes, written);

    const std::u16string library = machine.Folder() + u"\\plugins\\loaded.dll";
    machine.WriteLibrary(library);
    machine.LoadAsLibrary(library);
    EXPECT_EQ(Read(library, &bytes), 0);
    EXPECT_EQ(bytes, machine.ReadFile(library));
}

// What refuses the read refuses it as it refuses a copy from the file.
TEST(PlatformContents, AReadIsRefusedAsACopyFromTheFileIs) {
    TestMachine machine;
    const std::u16string folder = machine.Folder() + u"\\plugins";
    machine.CreateFolder(folder);
    machine.WriteFile(folder + u"\\held.dll", "held");
    machine.WriteFile(folder + u"\\shared.dll", "shared");
    machine.HoldOpen(folder + u"\\held.dll", platform::kHoldReading, 0);
    machine.HoldOpen(folder + u"\\shared.dll", platform::kHoldReading | platform::kHoldWriting,
                     platform::kShareRead | platform::kShareWrite);
    std::string bytes;
    EXPECT_EQ(Read(folder + u"\\none.dll", &bytes), platform::kErrorFileNotFound);
    EXPECT_EQ(Read(machine.Folder() + u"\\no folder\\none.dll", &bytes), platform::kErrorPathNotFound);
    EXPECT_EQ(Read(folder, &bytes), platform::kErrorAccessDenied);
    EXPECT_EQ(Read(folder + u"\\held.dll", &bytes), platform::kErrorSharingViolation);
    EXPECT_EQ(Read(folder + u"\\shared.dll", &bytes), 0);
    EXPECT_EQ(bytes, "shared");
}
