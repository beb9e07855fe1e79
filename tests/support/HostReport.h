// HostReport.h - what a test host program said: its "name: value" lines, read into a map by name.
#pragma once

#include <map>
#include <sstream>
#include <string>

using HostReport = std::map<std::string, std::string>;

// Each line of `output` that holds ": " gives the value after it to the name
// before it (a later line of the same name wins); a line's trailing '\r' is
// not part of its value, and lines without ": " are passed over.
inline HostReport HostReportOf(const std::string& output) {
    HostReport report;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t colon = line.find(": ");
        if (colon != std::string::npos) report[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return report;
}
