// DryRunPlatform.cpp - the three platform calls that change files, answered by prediction: nothing changes.
//
// Linked into teskhost in place of the platform's own (platform/posix_files.cpp,
// platform/windows_files.cpp). Each call asks the platform's checks what the
// real call would give, as the machine stands after what the run would have
// done so far, records the prediction for teskhost to explain, and counts
// its effect for the calls after it.
#include <map>
#include <vector>

#include "DryRun.h"
#include "Platform.h"

namespace dryrun {

namespace {

// Paths as Windows compares them: one separator, no letter case (ASCII).
std::u16string Key(const std::u16string& path) {
    std::u16string key;
    for (char16_t c : path) {
        if (c == u'/') c = u'\\';
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
        if (c == u'\\' && !key.empty() && key.back() == u'\\') continue;
        key += c;
    }
    while (key.size() > 3 && key.back() == u'\\') key.pop_back();
    return key;
}

// What the run would have changed so far.
struct Changes {
    std::map<std::u16string, bool> files;  // by Key: there (true) or gone (false)
    std::vector<std::u16string> goneFolders;

    enum class State { kAsItStands, kThere, kGone };
    State Of(const std::u16string& path) const {
        const std::u16string key = Key(path);
        for (const std::u16string& folder : goneFolders) {
            if (key == folder || key.compare(0, folder.size() + 1, folder + u"\\") == 0) return State::kGone;
        }
        const auto found = files.find(key);
        if (found == files.end()) return State::kAsItStands;
        return found->second ? State::kThere : State::kGone;
    }
};

Changes& TheChanges() {
    static Changes changes;
    return changes;
}

Prediction& Last() {
    static Prediction last;
    return last;
}
bool haveLast = false;
uint32_t lastError = 0;

int32_t Record(Prediction prediction) {
    Last() = std::move(prediction);
    haveLast = true;
    lastError = static_cast<uint32_t>(Last().error);
    return Last().error;
}

}  // namespace

const Prediction* LastPrediction() { return haveLast ? &Last() : nullptr; }
void ForgetLastPrediction() { haveLast = false; }

void AssumeFileThere(const std::u16string& path) { TheChanges().files[Key(path)] = true; }
void AssumeFileGone(const std::u16string& path) { TheChanges().files[Key(path)] = false; }

}  // namespace dryrun

namespace platform {

using dryrun::Changes;
using dryrun::Prediction;

int32_t CopyFileTo(const char16_t* source, const char16_t* target, bool failIfExists) {
    Prediction prediction;
    prediction.call = Prediction::Call::kCopy;
    prediction.path = source;
    prediction.target = target;
    const Changes& changes = dryrun::TheChanges();
    const Changes::State from = changes.Of(prediction.path);
    const Changes::State to = changes.Of(prediction.target);
    if (from == Changes::State::kGone) {
        prediction.error = kErrorFileNotFound;
    } else if (to == Changes::State::kThere) {
        // A file this run would have made: nobody holds it, nothing marks it read-only.
        prediction.error = failIfExists ? kErrorFileExists : kErrorSuccess;
    } else {
        prediction.error = dryrun::PredictCopy(from == Changes::State::kThere ? nullptr : &prediction.path,
                                               prediction.target, to == Changes::State::kGone, &prediction.unknown);
    }
    if (prediction.error == kErrorSuccess) dryrun::AssumeFileThere(prediction.target);
    return dryrun::Record(std::move(prediction)) == kErrorSuccess ? 1 : 0;
}

int32_t DeleteOneFile(const char16_t* path) {
    Prediction prediction;
    prediction.call = Prediction::Call::kDelete;
    prediction.path = path;
    switch (dryrun::TheChanges().Of(prediction.path)) {
        case Changes::State::kGone:
            prediction.error = kErrorFileNotFound;
            break;
        case Changes::State::kThere:
            prediction.error = kErrorSuccess;
            break;
        case Changes::State::kAsItStands:
            prediction.error = dryrun::PredictDelete(prediction.path, &prediction.unknown);
            break;
    }
    if (prediction.error == kErrorSuccess) dryrun::AssumeFileGone(prediction.path);
    return dryrun::Record(std::move(prediction)) == kErrorSuccess ? 1 : 0;
}

uint32_t LastError() { return dryrun::lastError; }

int32_t RunFileOperation(FileOperation* operation) {
    if (operation == nullptr || operation->function != kFoDelete || operation->from == nullptr) {
        return kErrorInvalidParameter;
    }
    if (operation->from[0] == u'\0') return kErrorAccessDenied;
    for (const char16_t* entry = operation->from; *entry != u'\0';
         entry += std::char_traits<char16_t>::length(entry) + 1) {
        Prediction prediction;
        prediction.call = Prediction::Call::kTreeDelete;
        prediction.path = entry;
        prediction.error = dryrun::TheChanges().Of(prediction.path) == Changes::State::kGone
                               ? kErrorFileNotFound
                               : dryrun::PredictTreeDelete(prediction.path, &prediction.unknown);
        if (prediction.error == kErrorSuccess) dryrun::TheChanges().goneFolders.push_back(dryrun::Key(prediction.path));
        if (dryrun::Record(std::move(prediction)) != kErrorSuccess) return dryrun::Last().error;
    }
    return kErrorSuccess;
}

}  // namespace platform
