// Causes.h - why a step of a dry run would fail, in words, for standard error.
#pragma once

#include <string>

namespace dryrun {

// What the causes need to know of the run: the INSTALLDIR value (null: none).
void SetInstallDir(const std::string* installDir);

// Reads each log line as the hook sends it. For the outcome line of a step
// that fails, returns one line that names the step, the path and the cause
// (with Windows' error name); "" for every other line.
std::string CauseOf(const std::string& line);

// For the outcome line of a file step predicted to succeed whose success
// could not be known without making the call, one line that names the step,
// the path and what could not be known; "" for every other line.
std::string DoubtOf(const std::string& line);

}  // namespace dryrun
