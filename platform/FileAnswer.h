// FileAnswer.h - what Windows answers a file call, and why: one record for every layer that answers or predicts one.
//
// A running program's holds (FileHolds.h), the emulated machine's file calls
// (posix/MachineFiles.h), the predictions of what a call would answer
// (Prediction.h), and teskhost's payload all say what a call gives in this
// record, and DescribeError (WindowsErrors.h) puts it in words.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "FileHold.h"

namespace platform {

struct FileAnswer {
    // 0 when the call is done (or allowed), else Windows' error code for the case.
    int32_t error = 0;
    // More than the code says, in words (a hold, a read-only or hidden
    // file); "" when there is nothing more.
    std::string why;
    // A delete allowed while a program holds the file open, sharing
    // deleting: Windows only marks the file, and its name stays until the
    // last holder closes it.
    bool nameStaysWhileOpen = false;
    // Of a prediction: what could not be known without making the call; ""
    // when it is all known.
    std::string unknown;
    // The running programs whose holds decide the answer, where they are known.
    std::vector<Holder> holders;
};

// The answer of a call refused with `error`, and why in words.
inline FileAnswer Refusal(int32_t error, std::string why = std::string()) {
    FileAnswer answer;
    answer.error = error;
    answer.why = std::move(why);
    return answer;
}

}  // namespace platform
