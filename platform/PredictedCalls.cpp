// PredictedCalls.cpp - a copy's and a delete's predicted answers: the calls' own rules over the facts as they stand.
#include "Prediction.h"

namespace platform {

namespace {

// The attributes that a copy carries from its source.
constexpr uint32_t kCarriedAttributes = 0x1 | 0x2 | 0x4;  // read-only, hidden, system

}  // namespace

FileAnswer PredictCopy(const std::u16string* source, const std::u16string& target, bool targetGone,
                       uint32_t* sourceAttributes) {
    FileFacts from;
    from.exists = true;  // a file laid down earlier in the run
    if (source != nullptr) from = FactsAsTheyStand(*source, FileCall::kCopyFrom);
    const FileFacts to = targetGone ? NewFileFactsAsTheyStand(target) : FactsAsTheyStand(target, FileCall::kWriteOver);
    FileAnswer answer = CopyAnswer(
        from, to, false,
        [source] { return source != nullptr ? PredictHoldsAnswer(*source, FileCall::kCopyFrom) : FileAnswer(); },
        [&target] { return PredictHoldsAnswer(target, FileCall::kWriteOver); });
    if (source != nullptr) *sourceAttributes = from.attributes & kCarriedAttributes;
    return answer;
}

FileAnswer PredictDelete(const std::u16string& path) {
    return DeleteAnswer(FactsAsTheyStand(path, FileCall::kDelete),
                        [&path] { return PredictHoldsAnswer(path, FileCall::kDelete); });
}

}  // namespace platform
