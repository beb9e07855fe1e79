// Prediction.cpp - what the emulated machine's file calls would answer: the emulation's own checks, nothing changed.
#include "Prediction.h"

#include <climits>
#include <string>

#include "MachineFiles.h"
#include "Platform.h"
#include "Unicode.h"

namespace platform {

// Forwards to the machine's own path-length check, so the prediction and the emulated call answer
// alike.
FileAnswer PathLengthAnswer(const std::u16string& path) { return posix::MachinePathLengthAnswer(path.c_str()); }

FileAnswer NameLengthAnswer(const std::u16string& name) {
    // The limit is counted in UTF-8 bytes, not UTF-16 units: 100 units that each take three bytes
    // in UTF-8 make 300 bytes, over NAME_MAX (255 on Linux), and are refused with
    // kErrorInvalidName.
    const std::size_t bytes = EncodeUtf8Replacing(name.data(), name.size()).size();
    if (bytes <= NAME_MAX) return FileAnswer();
    return Refusal(kErrorInvalidName, "the name is " + std::to_string(bytes) + " bytes long in UTF-8, and this file " +
                                          "system takes no more than " + std::to_string(NAME_MAX) + " in one name");
}

FileFacts FactsAsTheyStand(const std::u16string& path, FileCall call) {
    return posix::MachineFileFacts(path.c_str(), call);
}

FileFacts NewFileFactsAsTheyStand(const std::u16string& path) { return posix::MachineNewFileFacts(path.c_str()); }

FileAnswer PredictTreeDelete(const std::u16string& path, TreeDeleteWay* way) {
    return posix::PredictMachineTreeDelete(path.c_str(), way);
}

std::vector<std::u16string> EntriesAsTheyStand(const std::u16string& folder) {
    return posix::MachineEntriesBelow(folder);
}

FileId FolderIdAsItStands(const std::u16string& path) { return posix::MachineFolderId(path.c_str()); }

PendingFact DeletePendingAsItStands(const std::u16string& path) {
    return posix::MachineNameIsPending(path) ? PendingFact::kPending : PendingFact::kNotPending;
}

// *error is always written; the attributes are kInvalidFileAttributes unless the machine answers
// kErrorSuccess.
uint32_t AttributesAsTheyStand(const std::u16string& path, int32_t* error) {
    uint32_t attributes = kInvalidFileAttributes;
    *error = posix::MachineFileAttributes(path.c_str(), &attributes);
    return *error == kErrorSuccess ? attributes : kInvalidFileAttributes;
}

int32_t PredictSetAttributes(const std::u16string& path) {
    // The attributes passed are 0 and the effect kOnlyPredict, so the answer is the error the call
    // would give, with nothing on the machine changed.
    return posix::SetMachineFileAttributes(path.c_str(), 0, posix::Effect::kOnlyPredict);
}

int32_t ContentsAsTheyStand(const std::u16string& path, std::string* bytes) {
    // Reads at most kContentsLimit bytes of the file.
    return posix::ReadMachineFile(path.c_str(), bytes, kContentsLimit);
}

FileAnswer PredictHoldsAnswer(const std::u16string& path, FileCall call) {
    return posix::MachineHoldsAnswer(path.c_str(), call);
}

// The emulation leaves no programs unexamined, and has no looking time to limit.
std::vector<ProgramNotLookedInto> ProgramsNotLookedInto() { return {}; }

void SetLookingTime(uint32_t) {}

}  // namespace platform
