// Prediction.cpp - what the emulated machine's file calls would answer: the emulation's own checks, nothing changed.
#include "Prediction.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "FilesInUse.h"
#include "MachineFiles.h"
#include "MachineRoot.h"
#include "Platform.h"

namespace platform {

FileAnswer PredictCopy(const std::u16string* source, const std::u16string& target, bool targetGone,
                       uint32_t* sourceAttributes) {
    if (source != nullptr) {
        FileAnswer from = posix::PredictCopySource(source->c_str(), sourceAttributes);
        if (from.error != kErrorSuccess) return from;
        if (!targetGone)
            return posix::CopyMachineFile(source->c_str(), target.c_str(), false, posix::Effect::kOnlyPredict);
    }
    return posix::PredictCopyTarget(target.c_str(), targetGone);
}

FileAnswer PredictDelete(const std::u16string& path) {
    return posix::DeleteMachineFile(path.c_str(), posix::Effect::kOnlyPredict);
}

FileAnswer PredictTreeDelete(const std::u16string& path, TreeDeleteWay* way) {
    return posix::PredictMachineTreeDelete(path.c_str(), way);
}

std::vector<std::u16string> EntriesAsTheyStand(const std::u16string& folder) {
    return posix::MachineEntriesBelow(folder);
}

uint32_t AttributesAsTheyStand(const std::u16string& path, int32_t* error) {
    uint32_t attributes = kInvalidFileAttributes;
    *error = posix::MachineFileAttributes(path.c_str(), &attributes);
    return *error == kErrorSuccess ? attributes : kInvalidFileAttributes;
}

int32_t PredictSetAttributes(const std::u16string& path) {
    return posix::SetMachineFileAttributes(path.c_str(), 0, posix::Effect::kOnlyPredict);
}

int32_t ContentsAsTheyStand(const std::u16string& path, std::string* bytes) {
    return posix::ReadMachineFile(path.c_str(), bytes, kContentsLimit);
}

FileAnswer PredictHoldsAnswer(const std::u16string& path, FileCall call) {
    posix::ResolvedPath resolved;
    struct stat status;
    if (!posix::ResolveParent(path.c_str(), &resolved) ||
        fstatat(resolved.parent.get(), resolved.leaf.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return FileAnswer();
    }
    return AnswerOf(posix::FilesInUse::OfMachine().HoldersOn(status), call);
}

std::vector<ProgramNotLookedInto> ProgramsNotLookedInto() { return {}; }

void SetLookingTime(uint32_t) {}

}  // namespace platform
