// ReportFolder.h - the suite's report folder, where tests have teskhost write the reports that the schema check reads.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Process.h"

// A new file in the suite's report folder (bin/reports), named after the
// running test: once the tests have run, the suite validates every report
// there against the schema.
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

// The bytes of the file at `path`, or "(none)" where there is no file.
inline std::string BytesOf(const std::string& path) {
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    if (!in) return "(none)";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
