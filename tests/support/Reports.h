// Reports.h - teskhost runs that write their report (--json) into the suite's report folder, and the report read back.
//
// The folder is bin/reports; once the tests that write there have run (ctest
// fixture teskhost_reports), every report in it is validated against the
// report's schema.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Process.h"

// A new file in the suite's report folder, named after the running test.
inline std::string NewReportPath() {
    static int written = 0;
    const std::string folder = FileBesideTest("reports");
    std::filesystem::create_directories(std::filesystem::u8path(folder));
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return folder + "/" + test->test_suite_name() + "." + test->name() + "-" + std::to_string(++written) + ".json";
}

inline nlohmann::json ReadReport(const std::string& path) {
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    nlohmann::json report = nlohmann::json::parse(in, nullptr, false);
    EXPECT_FALSE(report.is_discarded()) << path << " is no JSON document";
    return report;
}

struct Reported {
    ProcessResult run;
    nlohmann::json report;
};

// teskhost with `args`, writing its report into the report folder.
inline Reported RunReported(const std::vector<std::string>& args) {
    const std::string path = NewReportPath();
    std::vector<std::string> all = {"--json", path};
    all.insert(all.end(), args.begin(), args.end());
    Reported reported{RunProcess(ProgramBesideTest("teskhost"), all), {}};
    reported.report = ReadReport(path);
    return reported;
}
