// Causes.h - why a step of a dry run would fail, in words, for standard error.
#pragma once

#include <cstdint>
#include <string>

#include "dryrun/DryRun.h"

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

// Why a file step's call fails, in the words of CauseOf: the step, what
// it did to which path, and Windows' answer ("UninstallFirefoxPlugin:
// deleting C:\...: ERROR_ACCESS_DENIED (5): ..."). For a real run's call
// too, with the answer that the predictions give after it.
std::string CauseOfCall(const std::string& step, const Prediction& call);

// A registry value read again as a step reads it: the open's code, and the
// value's code and text (up to its first NUL unit).
struct RegistryRead {
    int32_t open = 0;
    int32_t query = 0;
    std::u16string text;
    std::string bytes;  // ReadRegisteredValue: the value's raw bytes
};
RegistryRead ReadRegistryAgain(const char16_t* key, const char16_t* value);

// A registry value as the machine registers it: the same key and value as
// ReadRegistryAgain, read whole, without the 255 bytes that a step reads.
RegistryRead ReadRegisteredValue(const char16_t* key, const char16_t* value);

}  // namespace dryrun
