// Prediction_posix.cpp - the emulated machine's answers for the dry run: the emulation's own checks, nothing changed.
#include "dryrun/DryRun.h"
#include "Platform.h"
#include "posix/MachineFiles.h"

namespace posix = platform::posix;

namespace dryrun {

namespace {

// Carries over only the error, the reason and whether the name stays while open; every other field
// of Answer keeps its default.
Answer From(const posix::FileAnswer& file) {
    Answer answer;
    answer.error = file.error;
    answer.why = file.why;
    answer.nameStaysWhileOpen = file.nameStaysWhileOpen;
    return answer;
}

}  // namespace

// A source is checked first, and its refusal is the answer. If the run has not deleted the target,
// the emulation predicts the whole copy onto it. Otherwise, or when there is no source, only the
// target is checked, and targetGone tells the check that the run deleted it.
Answer PredictCopy(const std::u16string* source, const std::u16string& target, bool targetGone,
                   uint32_t* sourceAttributes) {
    if (source != nullptr) {
        const posix::FileAnswer from = posix::PredictCopySource(source->c_str(), sourceAttributes);
        if (from.error != platform::kErrorSuccess) return From(from);
        if (!targetGone)
            return From(posix::CopyMachineFile(source->c_str(), target.c_str(), false, posix::Effect::kOnlyPredict));
    }
    return From(posix::PredictCopyTarget(target.c_str(), targetGone));
}

Answer PredictDelete(const std::u16string& path) {
    return From(posix::DeleteMachineFile(path.c_str(), posix::Effect::kOnlyPredict));
}

Answer PredictTreeDelete(const std::u16string& path) { return From(posix::PredictMachineTreeDelete(path.c_str())); }

// On any error from the emulation, *error keeps that error and kInvalidFileAttributes is returned.
uint32_t AttributesAsTheyStand(const std::u16string& path, int32_t* error) {
    uint32_t attributes = platform::kInvalidFileAttributes;
    *error = posix::MachineFileAttributes(path.c_str(), &attributes);
    return *error == platform::kErrorSuccess ? attributes : platform::kInvalidFileAttributes;
}

// Passes 0 as the attributes and only predicts; the answer says whether such a set would succeed.
int32_t PredictSetAttributes(const std::u16string& path) {
    return posix::SetMachineFileAttributes(path.c_str(), 0, posix::Effect::kOnlyPredict);
}

}  // namespace dryrun
