// MachineFolderTest.h - a base for the tests that reach the emulated machine's files by their host paths.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "TestMachine.h"

// A fresh machine folder (root_), its C:\work on the host (work_), and
// files written and read there as bytes.
class MachineFolderTest : public ::testing::Test {
protected:
    TestMachine machine_;
    std::filesystem::path root_ = getenv("TESKHOOK_ROOT");
    std::filesystem::path work_ = root_ / "drive_c" / "work";

    // Writes `bytes` to `path`, making the folders above it first.
    static void Write(const std::filesystem::path& path, const std::string& bytes) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // The bytes at `path`; none where nothing can be read.
    static std::string Read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
};
