// Reports.h - teskhost's reports in the suite's report folder: a new file there, a run that writes its report into it
// (--json), and a report read back.
//
// The folder is bin/reports; once the tests that write there have run (ctest
// fixture teskhost_reports), every report in it is validated against the
// report's schema.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "Teskhost.h"

// Waits up to 30 s for a file at `path` (one that may be open, and not shared for reading).
inline bool WaitForFile(const std::string& path) {
    for (int tried = 0; tried < 1500; ++tried) {
        std::error_code failure;
        if (std::filesystem::exists(std::filesystem::u8path(path), failure)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The partial files that a run with FILE `path` left beside it.
inline std::vector<std::string> PartialFilesOf(const std::string& path) {
    std::vector<std::string> left;
    const std::filesystem::path file = std::filesystem::u8path(path);
    const std::string stem = file.filename().u8string() + ".partial-";
    std::error_code failure;
    for (auto it = std::filesystem::directory_iterator(file.parent_path(), failure);
         !failure && it != std::filesystem::end(it); it.increment(failure)) {
        if (it->path().filename().u8string().rfind(stem, 0) == 0) left.push_back(it->path().u8string());
    }
    return left;
}

// A new file in the suite's report folder, named after the running test.
inline std::string NewReportPath() {
    static int written = 0;
    const std::string folder = FileBesideTest("reports");
    std::filesystem::create_directories(std::filesystem::u8path(folder));
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return folder + "/" + test->test_suite_name() + "." + test->name() + "-" + std::to_string(++written) + ".json";
}

// The JSON document at `path`; discarded (is_discarded()) where there is none.
inline nlohmann::json ReadJson(const std::string& path) {
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    return nlohmann::json::parse(in, nullptr, false);
}

// The report at `path`, which must be a JSON document.
inline nlohmann::json ReadReport(const std::string& path) {
    nlohmann::json report = ReadJson(path);
    EXPECT_FALSE(report.is_discarded()) << path << " is no JSON document";
    return report;
}

// The bytes of the file at `path`, or "(none)" where there is no file.
inline std::string BytesOf(const std::string& path) {
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    if (!in) return "(none)";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A run of teskhost, and the report it wrote (null where it was asked for none).
struct Reported {
    ProcessResult run;
    nlohmann::json report;
};

// teskhost with `args`, writing its report into the report folder.
inline Reported RunReported(const Args& args) {
    const std::string path = NewReportPath();
    Reported reported{Teskhost(With({"--json", path}, args)), {}};
    reported.report = ReadReport(path);
    return reported;
}
