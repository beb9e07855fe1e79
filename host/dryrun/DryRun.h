// DryRun.h - teskhost --dry-run: the hook's own sequences over a platform that changes nothing.
//
// teskhost links the hook's objects with the platform's registry and
// conversions and, for the file calls, with DryRunPlatform.cpp: each answers
// what the real call would answer on this machine, found by the platform's
// own checks that change nothing (Prediction_posix.cpp,
// Prediction_windows.cpp). Within one run, what the earlier calls would have
// done counts: a plug-in that pre-payload would delete is gone for
// post-payload, a payload that would be laid down is there, and a copy
// carries its source's attributes.
#pragma once

#include <cstdint>
#include <string>

namespace dryrun {

// What a call would give, as the platform's checks find it.
struct Answer {
    int32_t error = 0;    // 0 done, else Windows' error code
    std::string why;      // more than the code says (a hold, a read-only or hidden file); "" when nothing
    std::string unknown;  // what could not be known without making the call; "" when nothing
    // A delete of a file that a program holds open, sharing deleting: done,
    // but the name stays until that program closes it.
    bool nameStaysWhileOpen = false;
};

// One predicted call of those that change the machine.
struct Prediction {
    enum class Call { kCopy, kDelete, kTreeDelete };
    Call call = Call::kDelete;
    std::u16string path;    // the file or folder; the copy's source
    std::u16string target;  // the copy's target
    Answer answer;
};

// The last call predicted since ForgetLastPrediction(); null when none.
const Prediction* LastPrediction();
void ForgetLastPrediction();

// What an earlier part of the run would have left: a file laid down (with
// its attributes), or taken away, by the installer between the phases.
void AssumeFileThere(const std::u16string& path, uint32_t attributes);
void AssumeFileGone(const std::u16string& path);

// The platform's checks, one implementation per platform. Each answers what
// the real call would give on the machine as it stands, found without
// changing anything, and says what it cannot tell.
//
// The copy: `source` null means a file assumed there (laid down earlier in
// the run); `targetGone` means a target assumed deleted earlier in the run.
// *sourceAttributes receives the attributes of a source that is there now:
// those that the copy carries.
Answer PredictCopy(const std::u16string* source, const std::u16string& target, bool targetGone,
                   uint32_t* sourceAttributes);
Answer PredictDelete(const std::u16string& path);
Answer PredictTreeDelete(const std::u16string& path);
// GetFileAttributesW: the attributes, or kInvalidFileAttributes and *error.
uint32_t AttributesAsTheyStand(const std::u16string& path, int32_t* error);
// SetFileAttributesW: 0, or the error code.
int32_t PredictSetAttributes(const std::u16string& path);

}  // namespace dryrun
