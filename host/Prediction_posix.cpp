// Prediction_posix.cpp - the emulated machine's answers for the dry run: the emulation's own checks, nothing changed.
#include "DryRun.h"
#include "Platform.h"
#include "posix/Files.h"

namespace posix = platform::posix;

namespace dryrun {

int32_t PredictCopy(const std::u16string* source, const std::u16string& target, bool targetGone,
                    std::string* /*unknown*/) {
    if (source != nullptr && !targetGone) {
        return posix::CopyMachineFile(source->c_str(), target.c_str(), false, posix::Effect::kOnlyPredict);
    }
    if (source != nullptr) {
        if (const int32_t error = posix::PredictCopySource(source->c_str()); error != platform::kErrorSuccess) {
            return error;
        }
    }
    return posix::PredictCopyTarget(target.c_str(), targetGone);
}

int32_t PredictDelete(const std::u16string& path, std::string* /*unknown*/) {
    return posix::DeleteMachineFile(path.c_str(), posix::Effect::kOnlyPredict);
}

int32_t PredictTreeDelete(const std::u16string& path, std::string* /*unknown*/) {
    return posix::PredictMachineTreeDelete(path.c_str());
}

}  // namespace dryrun
