// FileCalls.cpp - the platform's file calls, answered by prediction: nothing changes.
//
// Linked into teskhost in place of the platform's own (platform/*/FileCalls.cpp,
// DryRun.h says how). Each call finds what the real call would find, on the
// machine as it stands after what the run would have done so far (the
// platform's predictions where the run has not touched it), asks the calls'
// own rules for the answer (FileCallRules.h), records the prediction for
// teskhost to explain, and counts its effect for the calls after it. This is where a dry run decides that a
// step succeeds or fails.
#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "Platform.h"
#include "Prediction.h"
#include "WindowsPaths.h"
#include "dryrun/DryRun.h"

namespace dryrun {

namespace {

bool IsAtOrBelow(const std::u16string& key, const std::u16string& folder) {
    return key == folder || key.compare(0, folder.size() + 1, folder + u"\\") == 0;
}

// Where a path leads on the machine as it stands (a dry run changes
// nothing), so that two paths that reach one name by different ways are one
// place: a folder on the way that is a link to another (Firefox's plug-in
// folder a link to the product's), or another name of it. A name is told by
// the identity of the folder that holds it and the name itself, in any letter
// case; below a folder that is not there, by the names alone. The name at the
// end is not followed: a delete takes a link itself, not what it leads to.
struct Place {
    std::u16string names;               // the path as Windows tells paths apart (WindowsPaths.h: PathKey)
    std::u16string at;                  // the identity of the folder that holds its name, and that name
    std::vector<std::u16string> above;  // `at` of each folder above it that is below the drive's root
};

std::u16string IdentityKey(const platform::FileId& id) {
    std::u16string key = u"#";
    for (const uint64_t part : {id.volume, id.index}) {
        for (int shift = 60; shift >= 0; shift -= 4) key += u"0123456789abcdef"[(part >> shift) & 0xF];
    }
    return key;
}

Place PlaceOf(const std::u16string& path) {
    Place place;
    place.names = platform::PathKey(path);
    std::size_t end = place.names.find(u'\\');
    if (end == std::u16string::npos) {
        place.at = place.names;
        return place;
    }
    std::u16string folder = place.names.substr(0, end);  // the drive
    bool known = true;
    for (;;) {
        const std::size_t next = place.names.find(u'\\', end + 1);
        const std::u16string name = place.names.substr(end, next == std::u16string::npos ? next : next - end);
        if (next == std::u16string::npos) {
            place.at = folder + name;
            return place;
        }
        folder += name;
        place.above.push_back(folder);
        const platform::FileId id =
            known ? platform::FolderIdAsItStands(place.names.substr(0, next)) : platform::FileId();
        known = id.known;
        if (known) folder = IdentityKey(id);
        end = next;
    }
}

bool IsOnePlace(const Place& a, const Place& b) { return a.names == b.names || a.at == b.at; }

// Whether `place` is `folder` or lies in its tree, by either way.
bool IsAtOrBelow(const Place& place, const Place& folder) {
    return IsAtOrBelow(place.names, folder.names) || place.at == folder.at ||
           std::find(place.above.begin(), place.above.end(), folder.at) != place.above.end();
}

// The key of the name at a path, by which the run's changes are kept.
std::u16string Key(const std::u16string& path) { return PlaceOf(path).at; }

// What the run would have changed so far.
struct Changes {
    struct File {
        bool there = false;
        uint32_t attributes = 0;  // of a file that is there
        Content content;          // of a file that is there
    };
    std::map<std::u16string, File> files;  // by Key
    std::vector<Place> gone;               // files and folders, each with everything below it
    // Deleted while a program holds them open sharing deleting: their names
    // stay, and nothing can open them or make anything in them, until that
    // program closes them (after the run, as far as it is concerned).
    struct Pending {
        Place place;
        std::vector<platform::Holder> keeping;  // the holders that keep the name
    };
    std::vector<Pending> pending;

    // Whether the run would have deleted this very name while a program
    // holds it open: it stays, though nothing can open it.
    bool NameStays(const std::u16string& path) const {
        const Place place = PlaceOf(path);
        for (const Pending& name : pending) {
            if (IsOnePlace(place, name.place)) return true;
        }
        return false;
    }

    // The pending name at or above `path`, or null.
    const Pending* PendingAt(const std::u16string& path) const {
        const Place place = PlaceOf(path);
        for (const Pending& name : pending) {
            if (IsAtOrBelow(place, name.place)) return &name;
        }
        return nullptr;
    }

    enum class State { kAsItStands, kThere, kGone, kPending };
    State Of(const std::u16string& path, uint32_t* attributes = nullptr, Content* content = nullptr) const {
        if (PendingAt(path) != nullptr) return State::kPending;
        const Place place = PlaceOf(path);
        for (const Place& folder : gone) {
            if (IsAtOrBelow(place, folder)) return State::kGone;
        }
        const auto found = files.find(place.at);
        if (found == files.end()) return State::kAsItStands;
        if (attributes != nullptr) *attributes = found->second.attributes;
        if (content != nullptr) *content = found->second.content;
        return found->second.there ? State::kThere : State::kGone;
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
    lastError = static_cast<uint32_t>(Last().answer.error);
    return Last().answer.error;
}

// GetFileAttributesW on the machine as the run would leave it so far: the
// attributes, or kInvalidFileAttributes and *error. A file that this run
// would lay down carries the archive attribute, as a new copy does.
uint32_t AttributesInThisRun(const std::u16string& path, int32_t* error) {
    uint32_t attributes = 0;
    const Changes::State state = TheChanges().Of(path, &attributes);
    if (state != Changes::State::kAsItStands) {
        // What the run would have made at a path is refused for its length as any file is.
        if (const platform::FileAnswer tooLong = platform::PathLengthAnswer(path); tooLong.error != 0) {
            *error = tooLong.error;
            return platform::kInvalidFileAttributes;
        }
    }
    switch (state) {
        case Changes::State::kGone:
            *error = platform::kErrorFileNotFound;
            return platform::kInvalidFileAttributes;
        case Changes::State::kPending:
            *error = platform::kErrorAccessDenied;
            return platform::kInvalidFileAttributes;
        case Changes::State::kThere:
            return attributes | platform::kFileAttributeArchive;
        case Changes::State::kAsItStands:
            break;
    }
    return platform::AttributesAsTheyStand(path, error);
}

// The same, as the report's view of the machine sees it.
uint32_t SeenInThisRun(const std::u16string& path) {
    int32_t error = 0;
    return AttributesInThisRun(path, &error);
}

bool StaysInThisRun(const std::u16string& path) { return TheChanges().NameStays(path); }

// The attributes that a copy carries from its source, and that count for the calls after it.
constexpr uint32_t kCarriedAttributes =
    platform::kFileAttributeReadOnly | platform::kFileAttributeHidden | platform::kFileAttributeSystem;

std::vector<PredictedCall>& Predicted() {
    static std::vector<PredictedCall> calls;
    return calls;
}

// One predicted call for the report: the machine seen before the call is
// predicted, and after.
class ReportedCall {
public:
    ReportedCall(platform::FileFunction function, std::vector<std::u16string> paths) {
        record_.function = function;
        record_.paths = std::move(paths);
        before_ = platform::SeeBefore(function, record_.paths, View());
    }
    void Done(uint32_t returned, const platform::FileAnswer& answer, const uint32_t* attributes = nullptr) {
        record_.returned = returned;
        record_.error = answer.error;
        record_.withAttributes = attributes != nullptr;
        if (attributes != nullptr) record_.attributes = *attributes;
        record_.changes = platform::SeeChanges(before_, answer.error == platform::kErrorSuccess, View());
        record_.holders = answer.holders;
        Predicted().push_back({std::move(record_), answer});
    }

private:
    static platform::MachineView View() {
        platform::MachineView view;
        view.attributesOf = SeenInThisRun;
        view.entriesBelow = platform::EntriesAsTheyStand;  // the run adds nothing to a folder it deletes
        view.nameStays = StaysInThisRun;
        return view;
    }
    platform::FileCallRecord record_;
    platform::SeenBefore before_;
};

// What `call` finds at `path` on the machine as the run would leave it so
// far (`state`, and `attributes` of a file the run would have made): the
// machine's own facts where the run has not touched it, else what the run
// would have made of it. A target that the run would have deleted is made
// anew in its folder.
platform::FileFacts FactsInThisRun(const std::u16string& path, Changes::State state, uint32_t attributes,
                                   platform::FileCall call) {
    platform::FileFacts facts;
    if (state == Changes::State::kAsItStands) return platform::FactsAsTheyStand(path, call);
    // The same rules as for any file: a path of MAX_PATH or more is refused
    // first, whatever the run would have made there (a payload laid down).
    facts.refused = platform::PathLengthAnswer(path);
    if (facts.refused.error != 0) return facts;
    switch (state) {
        case Changes::State::kAsItStands:
            break;
        case Changes::State::kGone:
            return call == platform::FileCall::kWriteOver ? platform::NewFileFactsAsTheyStand(path) : facts;
        case Changes::State::kPending:
            facts.pending = true;
            facts.keeping = TheChanges().PendingAt(path)->keeping;
            break;
        case Changes::State::kThere:
            facts.attributes = attributes;
            break;
    }
    facts.exists = true;
    facts.ofThisRun = true;
    return facts;
}

// The holds on the file at `path`, as it stands: a file that this run would
// have written over in place is still held by its holders.
platform::HoldsAnswer HoldsOn(const std::u16string& path, platform::FileCall call) {
    return [&path, call] { return platform::PredictHoldsAnswer(path, call); };
}

}  // namespace

std::vector<PredictedCall> TakePredictedCalls() {
    std::vector<PredictedCall> calls;
    calls.swap(Predicted());
    return calls;
}

const Prediction* LastPrediction() { return haveLast ? &Last() : nullptr; }
void ForgetLastPrediction() { haveLast = false; }

void AssumeFileThere(const std::u16string& path, uint32_t attributes, Content content) {
    TheChanges().files[Key(path)] = Changes::File{true, attributes, std::move(content)};
}
void AssumeFileGone(const std::u16string& path) { TheChanges().files[Key(path)] = Changes::File{false, 0, {}}; }
void AssumeDeletePending(const std::u16string& path, const std::vector<platform::Holder>& keeping) {
    TheChanges().pending.push_back({PlaceOf(path), keeping});
}

Left LeftAt(const std::u16string& path) {
    switch (TheChanges().Of(path)) {
        case Changes::State::kThere:
            return Left::kMade;
        case Changes::State::kGone:
            return Left::kGone;
        case Changes::State::kPending:
            return Left::kPending;
        case Changes::State::kAsItStands:
            break;
    }
    return Left::kAsItStands;
}

int32_t ContentsLeftAt(const std::u16string& path, std::string* bytes) {
    Content content{path, {}};
    const Changes::State state = TheChanges().Of(path, nullptr, &content);
    if (state != Changes::State::kAsItStands) {
        if (const platform::FileAnswer tooLong = platform::PathLengthAnswer(path); tooLong.error != 0) {
            return tooLong.error;
        }
    }
    switch (state) {
        case Changes::State::kGone:
            return platform::kErrorFileNotFound;
        case Changes::State::kPending:
            return platform::kErrorAccessDenied;
        case Changes::State::kThere: {
            // A file the run would have written over in place keeps its
            // holders: one that does not share reading refuses the read.
            const platform::FileAnswer read = platform::PredictHoldsAnswer(path, platform::FileCall::kCopyFrom);
            if (read.error != platform::kErrorSuccess) return read.error;
            break;
        }
        case Changes::State::kAsItStands:
            break;
    }
    if (!content.onTheMachine.empty()) return platform::ContentsAsTheyStand(content.onTheMachine, bytes);
    return PayloadFileContents(content.ofThePayload, bytes);
}

}  // namespace dryrun

namespace platform {

using dryrun::Changes;
using dryrun::Prediction;

int32_t CopyFileTo(const char16_t* source, const char16_t* target, bool failIfExists) {
    dryrun::ReportedCall reported(FileFunction::kCopyFile, {source, target});
    Prediction prediction;
    prediction.call = Prediction::Call::kCopy;
    prediction.path = source;
    prediction.target = target;
    const Changes& changes = dryrun::TheChanges();
    uint32_t sourceAttributes = 0;
    uint32_t targetAttributes = 0;
    dryrun::Content content{prediction.path, {}};  // a source as it stands
    const Changes::State from = changes.Of(prediction.path, &sourceAttributes, &content);
    const Changes::State to = changes.Of(prediction.target, &targetAttributes);
    FileFacts sourceFacts = dryrun::FactsInThisRun(prediction.path, from, sourceAttributes, FileCall::kCopyFrom);
    FileFacts targetFacts = dryrun::FactsInThisRun(prediction.target, to, targetAttributes, FileCall::kWriteOver);
    // One name reached by two ways (a folder on one of them a link to the
    // other's): the source is its own target, whatever the run made of it.
    if (dryrun::IsOnePlace(dryrun::PlaceOf(prediction.path), dryrun::PlaceOf(prediction.target))) {
        if (!sourceFacts.id.known) sourceFacts.id = {true, 0, 0};
        targetFacts.id = sourceFacts.id;
    }
    prediction.answer =
        CopyAnswer(sourceFacts, targetFacts, failIfExists, dryrun::HoldsOn(prediction.path, FileCall::kCopyFrom),
                   dryrun::HoldsOn(prediction.target, FileCall::kWriteOver));
    if (from == Changes::State::kAsItStands) sourceAttributes = sourceFacts.attributes & dryrun::kCarriedAttributes;
    // The copy carries the source's attributes and bytes.
    if (prediction.answer.error == kErrorSuccess) {
        dryrun::AssumeFileThere(prediction.target, sourceAttributes, std::move(content));
    }
    const int32_t copied = dryrun::Record(std::move(prediction)) == kErrorSuccess ? 1 : 0;
    reported.Done(static_cast<uint32_t>(copied), dryrun::Last().answer);
    return copied;
}

int32_t DeleteOneFile(const char16_t* path) {
    dryrun::ReportedCall reported(FileFunction::kDeleteFile, {path});
    Prediction prediction;
    prediction.call = Prediction::Call::kDelete;
    prediction.path = path;
    uint32_t attributes = 0;
    const Changes::State state = dryrun::TheChanges().Of(prediction.path, &attributes);
    prediction.answer = DeleteAnswer(dryrun::FactsInThisRun(prediction.path, state, attributes, FileCall::kDelete),
                                     dryrun::HoldsOn(prediction.path, FileCall::kDelete));
    if (prediction.answer.error == kErrorSuccess) {
        if (prediction.answer.nameStaysWhileOpen) {
            dryrun::AssumeDeletePending(prediction.path, prediction.answer.holders);
        } else {
            dryrun::AssumeFileGone(prediction.path);
        }
    }
    const int32_t deleted = dryrun::Record(std::move(prediction)) == kErrorSuccess ? 1 : 0;
    reported.Done(static_cast<uint32_t>(deleted), dryrun::Last().answer);
    return deleted;
}

namespace {

uint32_t PredictAttributes(const char16_t* path) {
    int32_t error = 0;
    const uint32_t attributes = dryrun::AttributesInThisRun(path, &error);
    if (attributes == kInvalidFileAttributes) dryrun::lastError = static_cast<uint32_t>(error);
    return attributes;
}

int32_t PredictChangeAttributes(const char16_t* path, uint32_t attributes) {
    // Only the attributes that a copy carries count for the calls after it.
    const uint32_t kept = attributes & dryrun::kCarriedAttributes;
    const Changes::State state = dryrun::TheChanges().Of(path);
    if (state != Changes::State::kAsItStands) {
        if (const FileAnswer tooLong = PathLengthAnswer(path); tooLong.error != 0) {
            dryrun::lastError = static_cast<uint32_t>(tooLong.error);
            return 0;
        }
    }
    switch (state) {
        case Changes::State::kGone:
            dryrun::lastError = kErrorFileNotFound;
            return 0;
        case Changes::State::kPending:
            dryrun::lastError = kErrorAccessDenied;
            return 0;
        case Changes::State::kThere:
            dryrun::TheChanges().files[dryrun::Key(path)].attributes = kept;
            return 1;
        case Changes::State::kAsItStands:
            break;
    }
    // A file as it stands keeps what the machine says of it, its holds too;
    // the hook changes attributes only of the file it has just copied.
    const int32_t error = PredictSetAttributes(path);
    dryrun::lastError = static_cast<uint32_t>(error);
    return error == kErrorSuccess ? 1 : 0;
}

}  // namespace

uint32_t FileAttributesOf(const char16_t* path) {
    dryrun::ReportedCall reported(FileFunction::kGetFileAttributes, {path});
    const uint32_t attributes = PredictAttributes(path);
    const bool found = attributes != kInvalidFileAttributes;
    reported.Done(attributes, found ? FileAnswer() : Refusal(static_cast<int32_t>(dryrun::lastError)));
    return attributes;
}

int32_t ChangeFileAttributes(const char16_t* path, uint32_t attributes) {
    dryrun::ReportedCall reported(FileFunction::kSetFileAttributes, {path});
    const int32_t changed = PredictChangeAttributes(path, attributes);
    reported.Done(static_cast<uint32_t>(changed),
                  changed != 0 ? FileAnswer() : Refusal(static_cast<int32_t>(dryrun::lastError)), &attributes);
    return changed;
}

uint32_t LastError() { return dryrun::lastError; }

namespace {

// SHFileOperationW's FO_DELETE of each listed path in turn, up to the first that fails.
int32_t PredictFileOperation(const char16_t* list) {
    if (list[0] == u'\0') return kErrorAccessDenied;
    for (const char16_t* entry = list; *entry != u'\0'; entry += std::char_traits<char16_t>::length(entry) + 1) {
        Prediction prediction;
        prediction.call = Prediction::Call::kTreeDelete;
        prediction.path = entry;
        switch (dryrun::TheChanges().Of(prediction.path)) {
            case Changes::State::kGone:
                prediction.answer.error = kErrorFileNotFound;
                break;
            case Changes::State::kPending:
                prediction.answer = PendingAnswer(true, dryrun::TheChanges().PendingAt(prediction.path)->keeping);
                break;
            case Changes::State::kThere:
            case Changes::State::kAsItStands: {
                TreeDeleteWay way;
                prediction.answer = PredictTreeDelete(prediction.path, &way);
                // Where the shell stops, what it did before stays done; the
                // holders that the answer names keep the names it marked.
                if (prediction.answer.error != kErrorSuccess) {
                    for (const std::u16string& entry : way.deleted)
                        dryrun::TheChanges().gone.push_back(dryrun::PlaceOf(entry));
                    for (const std::u16string& entry : way.marked)
                        dryrun::AssumeDeletePending(entry, prediction.answer.holders);
                }
                break;
            }
        }
        // A folder held open sharing deleting: the shell has done its part,
        // and the folder stays until its holder closes it.
        if (prediction.answer.error == kErrorSuccess && prediction.answer.nameStaysWhileOpen) {
            dryrun::AssumeDeletePending(prediction.path, prediction.answer.holders);
        } else if (prediction.answer.error == kErrorSuccess) {
            dryrun::TheChanges().gone.push_back(dryrun::PlaceOf(prediction.path));
        }
        if (dryrun::Record(std::move(prediction)) != kErrorSuccess) return dryrun::Last().answer.error;
    }
    return kErrorSuccess;
}

}  // namespace

int32_t RunFileOperation(FileOperation* operation) {
    if (operation == nullptr || operation->function != kFoDelete || operation->from == nullptr) {
        return kErrorInvalidParameter;
    }
    std::vector<std::u16string> listed;
    for (const char16_t* entry = operation->from; *entry != u'\0';
         entry += std::char_traits<char16_t>::length(entry) + 1) {
        listed.emplace_back(entry);
    }
    dryrun::ReportedCall reported(FileFunction::kFileOperation, listed);
    const int32_t result = PredictFileOperation(operation->from);
    // An empty list is refused before any folder is predicted.
    const FileAnswer answer = listed.empty() ? Refusal(result) : dryrun::Last().answer;
    reported.Done(static_cast<uint32_t>(result), answer);
    return result;
}

}  // namespace platform
