// DryRun.h - teskhost --dry-run: the hook's own sequences over a platform that changes nothing.
//
// teskhost links the hook's objects with the platform's reading half (the
// registry, the conversions) and, for the three calls that change files,
// with DryRunPlatform.cpp: each answers what the real call would answer on
// this machine, found by the platform's own checks that change nothing
// (Prediction_posix.cpp, Prediction_windows.cpp). Within one run, what the
// earlier calls would have done counts: a plug-in that pre-payload would
// delete is gone for post-payload, a payload that would be laid down is there.
#pragma once

#include <cstdint>
#include <string>

namespace dryrun {

// One predicted call of the three that change the machine.
struct Prediction {
    enum class Call { kCopy, kDelete, kTreeDelete };
    Call call = Call::kDelete;
    std::u16string path;    // the file or folder; the copy's source
    std::u16string target;  // the copy's target
    int32_t error = 0;      // what the call would give: 0 done, else Windows' error code
    std::string unknown;    // what could not be known without making the call; "" when nothing
};

// The last call predicted since ForgetLastPrediction(); null when none.
const Prediction* LastPrediction();
void ForgetLastPrediction();

// What an earlier part of the run would have left: a file laid down, or
// taken away, by the installer between the phases.
void AssumeFileThere(const std::u16string& path);
void AssumeFileGone(const std::u16string& path);

// The platform's checks, one implementation per platform. Each answers what
// the real call would give, found without changing anything, and says in
// *unknown what it cannot tell.
//
// The copy: `source` null means a file assumed there (laid down earlier in
// the run); `targetGone` means a target assumed deleted earlier in the run.
int32_t PredictCopy(const std::u16string* source, const std::u16string& target, bool targetGone, std::string* unknown);
int32_t PredictDelete(const std::u16string& path, std::string* unknown);
int32_t PredictTreeDelete(const std::u16string& path, std::string* unknown);

}  // namespace dryrun
