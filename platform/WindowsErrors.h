// WindowsErrors.h - Windows' names for the error codes that the file and registry calls give, in words.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Windows' name for an error code and what it means, e.g.
// "ERROR_SHARING_VIOLATION (32): the file is in use by another program";
// with `why`, that instead of the general meaning.
std::string DescribeError(int32_t code, const std::string& why = std::string());

// Windows' name for an error code alone, e.g. "ERROR_SHARING_VIOLATION"
// (the shell's own codes of SHFileOperationW by their DE_ names); "" for a
// code this table does not know.
std::string ErrorName(int32_t code);

}  // namespace platform
