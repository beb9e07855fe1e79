// Verdict.cpp - the end state that a run leaves, checked file by file against what the sequences that ran intend.
#include "Verdict.h"

#include <optional>
#include <utility>
#include <vector>

#include "FileCallRecord.h"
#include "FileHolds.h"
#include "HookContext.h"
#include "HostSystem.h"
#include "Outcome.h"
#include "PhaseHandlers.h"
#include "Platform.h"
#include "Prediction.h"
#include "ReportJson.h"
#include "SharedProcs.h"
#include "Steps.h"
#include "WindowsErrors.h"
#include "WindowsPaths.h"
#include "dryrun/Causes.h"
#include "dryrun/DryRun.h"

namespace {

namespace text = SharedProcs::text;
using platform::FileFunction;

// What is at a path once the run is done.
enum class At { kNothing, kPendingName, kFile, kFolder, kUnknown };

At AsItStands(const std::u16string& path, int32_t* code) {
    int32_t error = 0;
    const uint32_t attributes = platform::AttributesAsTheyStand(path, &error);
    if (attributes != platform::kInvalidFileAttributes) {
        return (attributes & platform::kFileAttributeDirectory) != 0 ? At::kFolder : At::kFile;
    }
    if (error == platform::kErrorFileNotFound || error == platform::kErrorPathNotFound) return At::kNothing;
    *code = error;
    return At::kUnknown;
}

// Whether a file call's changes say that it created `key` anew.
bool Created(const platform::FileCallRecord& record, const std::u16string& key) {
    for (const platform::FileChange& change : record.changes) {
        if (change.kind == platform::FileChange::Kind::kCreated && platform::PathKey(change.path) == key) return true;
    }
    return false;
}

// Whether a file call names `key` as what it changes: a copy's target, a delete's path.
bool Touches(const platform::FileCallRecord& record, const std::u16string& key) {
    if (record.function == FileFunction::kCopyFile) {
        return record.paths.size() == 2 && platform::PathKey(record.paths[1]) == key;
    }
    if (record.function != FileFunction::kDeleteFile && record.function != FileFunction::kFileOperation) return false;
    for (const std::u16string& named : record.paths) {
        if (platform::PathKey(named) == key) return true;
    }
    return false;
}

// What the run's own file calls left at a path: whether the last of them
// that succeeded deleted it, and the holders that its record names as
// keeping its name (a program held it open sharing deleting). Where the
// system tells whether a name's deletion is pending, that decides; where it
// shows such a name as if nothing were pending (Wine), a name that the calls
// left deleted and that is there is taken as pending, unless the file there
// is one that the payload laid down since. A copy into such a name
// leaves it pending: Windows refuses it, Wine writes into the marked file,
// whose name still goes once its holders let go; only a copy that makes the
// file anew (the name gone by then) ends it.
struct LeftByTheCalls {
    bool deleted = false;
    std::vector<platform::Holder> keeping;
};

LeftByTheCalls WhatTheCallsLeft(const std::vector<CallRecord>& calls, const std::u16string& path) {
    const std::u16string key = platform::PathKey(path);
    LeftByTheCalls left;
    for (const CallRecord& call : calls) {
        for (const FileCall& fileCall : call.fileCalls) {
            const platform::FileCallRecord& record = fileCall.record;
            // A call that failed changed nothing (a folder delete that stops leaves its folder).
            if (!Touches(record, key) || record.error != 0) continue;
            if (record.function != FileFunction::kCopyFile) {
                left.deleted = true;
                left.keeping = record.holders;
            } else if (!left.deleted || Created(record, key)) {
                left = LeftByTheCalls();
            }
        }
    }
    return left;
}

// The machine after the run: read as it stands after a real run, or as a
// dry run would leave it.
struct After {
    bool predicted = false;
    const std::vector<CallRecord>* calls = nullptr;
    const std::vector<std::u16string>* laidDown = nullptr;

    // Whether the file at `path` is one that the payload laid down (after
    // pre-payload's deletes), by that name or, through a link, by another.
    bool LaidDown(const std::u16string& path) const {
        if (laidDown == nullptr) return false;
        const std::u16string key = platform::PathKey(path);
        const platform::FileId id = platform::FactsAsTheyStand(path, platform::FileCall::kCopyFrom).id;
        for (const std::u16string& file : *laidDown) {
            if (platform::PathKey(file) == key) return true;
            const platform::FileId other = platform::FactsAsTheyStand(file, platform::FileCall::kCopyFrom).id;
            if (id.known && other.known && id.volume == other.volume && id.index == other.index) return true;
        }
        return false;
    }

    At AtPath(const std::u16string& path, int32_t* code) const {
        if (predicted) {
            switch (dryrun::LeftAt(path)) {
                case dryrun::Left::kGone:
                    return At::kNothing;
                case dryrun::Left::kPending:
                    return At::kPendingName;
                case dryrun::Left::kMade:
                    return At::kFile;
                case dryrun::Left::kAsItStands:
                    break;
            }
            return AsItStands(path, code);
        }
        const At at = AsItStands(path, code);
        if (at == At::kNothing) return at;
        switch (platform::DeletePendingAsItStands(path)) {
            case platform::PendingFact::kPending:
                return At::kPendingName;
            case platform::PendingFact::kNotPending:
                return at;
            case platform::PendingFact::kNotTold:
                break;
        }
        return WhatTheCallsLeft(*calls, path).deleted && !LaidDown(path) ? At::kPendingName : at;
    }
    int32_t Contents(const std::u16string& path, std::string* bytes) const {
        return predicted ? dryrun::ContentsLeftAt(path, bytes) : platform::ContentsAsTheyStand(path, bytes);
    }
    // The holders that keep a name whose deletion the run left pending, as the deleting call's record names them.
    std::vector<platform::Holder> Keeping(const std::u16string& path) const {
        return WhatTheCallsLeft(*calls, path).keeping;
    }
    // A dry run: whether a call predicted on `path` could not be known without making it.
    bool Doubtful(const std::u16string& path) const {
        if (!predicted) return false;
        const std::u16string key = platform::PathKey(path);
        for (const CallRecord& call : *calls) {
            for (const FileCall& fileCall : call.fileCalls) {
                if (!fileCall.answer || CertaintyOf(*fileCall.answer) != Certainty::kMight) continue;
                for (const std::u16string& named : fileCall.record.paths) {
                    if (platform::PathKey(named) == key) return true;
                }
            }
        }
        return false;
    }
};

VerdictCheck NewCheck(CheckKind kind, const std::u16string& path, const After& after) {
    VerdictCheck check;
    check.finding.check = kind;
    check.finding.doubtful = after.Doubtful(path);
    check.path = path;
    return check;
}

// The running programs whose holds keep the file at `path` from being read
// as CopyFileW reads its source.
std::vector<platform::Holder> ReadRefusers(const std::u16string& path) {
    return platform::PredictHoldsAnswer(path, platform::FileCall::kCopyFrom).holders;
}

// What a check finds at its path (an absence check calls a folder present too).
Found FoundAt(At at) {
    switch (at) {
        case At::kNothing:
            return Found::kAbsent;
        case At::kPendingName:
            return Found::kDeletePending;
        case At::kFile:
            return Found::kPresent;
        case At::kFolder:
            return Found::kFolder;
        case At::kUnknown:
            break;
    }
    return Found::kUnreadable;
}

// A check that a file or folder is gone.
VerdictCheck AbsenceCheck(CheckKind kind, const std::u16string& path, const After& after) {
    VerdictCheck check = NewCheck(kind, path, after);
    int32_t code = 0;
    const At at = after.AtPath(path, &code);
    check.finding.found = at == At::kFolder ? Found::kPresent : FoundAt(at);
    if (at == At::kPendingName) check.holders = after.Keeping(path);  // gone once its holder closes it
    if (at == At::kUnknown) {
        check.code = code;
        check.holders = ReadRefusers(path);
    }
    return check;
}

// The check that the plug-in in Firefox is the product's copy, byte for
// byte; `productCopy` null where the hook takes none (no absolute INSTALLDIR).
VerdictCheck EqualityCheck(const std::u16string& plugin, const std::u16string* productCopy, const After& after) {
    VerdictCheck check = NewCheck(CheckKind::kPluginEqualsProductCopy, plugin, after);
    if (productCopy != nullptr) check.productCopy = *productCopy;
    Found& found = check.finding.found;
    int32_t code = 0;
    const At at = after.AtPath(plugin, &code);
    if (at != At::kFile) {
        found = FoundAt(at);
        if (at == At::kPendingName) check.holders = after.Keeping(plugin);
        if (at == At::kUnknown) {
            check.code = code;
            check.holders = ReadRefusers(plugin);
        }
        return check;
    }
    std::string theirs;
    std::string ours;
    const int32_t ourCode = productCopy != nullptr ? after.Contents(*productCopy, &ours) : platform::kErrorFileNotFound;
    if (ourCode == platform::kErrorFileNotFound || ourCode == platform::kErrorPathNotFound) {
        found = Found::kNoProductCopy;
        return check;
    }
    const int32_t theirCode = after.Contents(plugin, &theirs);
    if (ourCode != 0 || theirCode != 0) {
        found = Found::kUnreadable;
        check.code = theirCode != 0 ? theirCode : ourCode;
        check.holders = ReadRefusers(theirCode != 0 ? plugin : *productCopy);
        return check;
    }
    found = theirs != ours ? Found::kDifferent : Found::kEqual;
    return check;
}

// The last step of that kind in the run, as indexes into the calls and that call's steps.
bool LastStep(const std::vector<CallRecord>& calls, Step wanted, std::size_t* call, std::size_t* step) {
    bool found = false;
    for (std::size_t c = 0; c < calls.size(); ++c) {
        const std::vector<StepRecord>& steps = calls[c].steps;
        for (std::size_t s = 0; s < steps.size(); ++s) {
            if (steps[s].step != wanted) continue;
            *call = c;
            *step = s;
            found = true;
        }
    }
    return found;
}

// What was found, in words; none where the check holds but is in doubt.
const char* WhatWasFound(std::optional<Found> found) {
    const char* const inDoubt = "it is as the check wants it, but a call on it could not be known without making it";
    if (!found) return inDoubt;
    switch (*found) {
        case Found::kPresent:
            return "it is there";
        case Found::kAbsent:
            return "there is none";
        case Found::kDeletePending:
            return "its deletion is pending: the run deleted it while a program holds it open sharing deleting, "
                   "and the name goes once that program closes it";
        case Found::kDifferent:
            return "it differs from the product's copy";
        case Found::kFolder:
            return "a folder stands in its place";
        case Found::kNoProductCopy:
            return "there is no product's copy to compare it with";
        case Found::kEqual:
            return inDoubt;
        case Found::kUnreadable:
            break;
    }
    return "it could not be read, as CopyFileW reads its source";
}

// A reason of the verdict: its code, its check (none for none), what was
// found, in words, and the last step of that kind that ran, with its cause
// and holders.
Reason ReasonAtStep(ReasonCode code, std::optional<CheckKind> check, Step wanted, std::string what,
                    const std::vector<CallRecord>& calls) {
    Reason reason;
    reason.code = code;
    reason.check = check;
    std::size_t call = 0;
    std::size_t step = 0;
    if (LastStep(calls, wanted, &call, &step)) {
        const StepRecord& taken = calls[call].steps[step];
        reason.call = call;
        reason.step = step;
        reason.holders = taken.holders;
        if (taken.cause) what += " (" + *taken.cause + ")";
    }
    reason.what = std::move(what);
    return reason;
}

// The step whose work a check checks.
Step StepOfCheck(CheckKind kind) {
    switch (kind) {
        case CheckKind::kPluginEqualsProductCopy:
            return Step::kInstallFirefoxPlugin;
        case CheckKind::kPluginAbsent:
            return Step::kUninstallFirefoxPlugin;
        case CheckKind::kOldExtensionAbsent:
            break;
    }
    return Step::kUninstallFirefoxExtn;
}

// Why a counted check does not hold: the step that bears on it, and the
// holders of what was found (a pending name, a file kept from being read),
// or else that step's.
Reason ReasonOf(const VerdictCheck& check, const std::vector<CallRecord>& calls) {
    const CheckKind kind = check.finding.check;
    const std::optional<Found> found =
        check.judgement.result == CheckResult::kHolds ? std::nullopt : std::optional<Found>(check.finding.found);
    std::string what = std::string(CheckName(kind)) + ": " + Utf8Of(check.path) + ": " + WhatWasFound(found);
    if (check.code) what += " (" + platform::DescribeError(*check.code) + ")";
    Reason reason =
        ReasonAtStep(ReasonCodeOf(check.finding, check.judgement), kind, StepOfCheck(kind), std::move(what), calls);
    if (!check.holders.empty()) reason.holders = check.holders;
    return reason;
}

// Whether the run reached the old extension's step: a step of its lines, or its file call.
bool ReachedExtensionStep(const std::vector<CallRecord>& calls) {
    for (const CallRecord& call : calls) {
        for (const StepRecord& step : call.steps) {
            if (step.step == Step::kUninstallFirefoxExtn) return true;
        }
        for (const FileCall& fileCall : call.fileCalls) {
            if (fileCall.record.function == DecidingFunction(Step::kUninstallFirefoxExtn)) return true;
        }
    }
    return false;
}

// Why a registered, supported Firefox was left alone: the step of the hook
// that could not find it or read its version (the last such step that ran).
Reason MissedFirefoxReason(const std::vector<CallRecord>& calls, bool hookFinds) {
    const std::string what = std::string("a supported Firefox is registered, but the hook could not ") +
                             (hookFinds ? "read its version" : "find it") + ": it leaves its plug-in as it is";
    return hookFinds ? ReasonAtStep(ReasonCode::kHookCannotReadFirefoxVersion, std::nullopt,
                                    Step::kVerifyFirefoxVersion, what, calls)
                     : ReasonAtStep(ReasonCode::kHookCannotFindFirefox, std::nullopt, Step::kSearchForFirefoxPath, what,
                                    calls);
}

}  // namespace

IntendedWork IntendedWorkOf(int32_t installMode, const std::vector<CallRecord>& calls) {
    IntendedWork work;
    for (const CallRecord& call : calls) {
        if (call.call.kind != HostCall::Kind::Phase || call.result != 0) continue;
        switch (SequenceOfPhase(installMode, call.call.entryMode)) {
            case AddonSequence::kInstall:
                work.intent = Intent::kPluginInstalled;
                break;
            case AddonSequence::kUninstallWithExtension:
                work.intent = Intent::kPluginRemoved;
                work.extensionRemoval = true;
                break;
            case AddonSequence::kUninstallWithoutExtension:
                work.intent = Intent::kPluginRemoved;
                break;
            case AddonSequence::kNone:
                break;
        }
    }
    return work;
}

Verdict VerdictOf(const VerdictInputs& inputs) {
    const HostOptions& options = *inputs.options;
    const std::vector<CallRecord>& calls = *inputs.calls;
    const After after{options.dryRun, &calls, inputs.laidDown};
    const IntendedWork work = IntendedWorkOf(options.installMode, calls);

    // Firefox as the machine registers it: the values that the hook reads, read whole.
    const dryrun::RegistryRead path = dryrun::ReadRegisteredValue(text::kAppPathsKey, text::kAppPathsValue);
    const dryrun::RegistryRead version = dryrun::ReadRegisteredValue(text::kMozillaKey, text::kVersionValue);
    const bool found = path.open == 0 && path.query == 0;
    const bool versionRead = version.open == 0 && version.query == 0;
    const std::u16string firefox = found ? path.text : std::u16string();
    const bool supported = found && versionRead &&
                           SharedProcs::IsSupportedVersion(reinterpret_cast<const unsigned char*>(version.bytes.data()),
                                                           version.bytes.size());
    // And by the hook's own steps (no log callback: nothing is logged), and
    // the product's copy as it takes it.
    const HookContext context{inputs.propertyMap, 0, options.installMode, 0, nullptr};
    const bool hookFinds = SharedProcs::SearchForFirefoxPath(context) != 0;
    const bool hookServes = hookFinds && SharedProcs::VerifyFirefoxVersion(context) != 0;
    SharedProcs::GetQL_FFPluginDIR(context);
    const bool sourceTaken = SharedProcs::IsAbsoluteSource(SharedProcs::QL_FFPluginDIR);
    const std::u16string productCopy = SharedProcs::QL_FFPluginDIR + text::kPluginFile;

    Verdict verdict;
    verdict.predicted = options.dryRun;
    verdict.intent = work.intent;
    const bool intended = supported && work.intent != Intent::kNone;
    if (intended) {
        const std::u16string inFirefox = firefox + text::kFirefoxPluginFile;
        verdict.checks.push_back(work.intent == Intent::kPluginInstalled
                                     ? EqualityCheck(inFirefox, sourceTaken ? &productCopy : nullptr, after)
                                     : AbsenceCheck(CheckKind::kPluginAbsent, inFirefox, after));
        if (work.extensionRemoval) {
            VerdictCheck extension = AbsenceCheck(CheckKind::kOldExtensionAbsent,
                                                  firefox + text::kExtensionsFolder + text::kOldExtensionId, after);
            // Whether the sequence reached the extension's step, where the
            // run's lines or its file calls can tell it.
            extension.finding.stepReached = ReachedExtensionStep(calls);
            extension.finding.reachedTold = !options.noCallback || inputs.fileCallsKnown;
            verdict.checks.push_back(std::move(extension));
        }
    }

    std::vector<CheckFinding> findings;
    std::vector<CheckJudgement> judgements;
    for (VerdictCheck& check : verdict.checks) {
        check.judgement = JudgeCheck(check.finding);
        findings.push_back(check.finding);
        judgements.push_back(check.judgement);
        if (NeedsReason(check.finding, check.judgement)) verdict.reasons.push_back(ReasonOf(check, calls));
    }
    // A supported Firefox that the hook could not find or read (a value of
    // more than 255 bytes) is one whose plug-in it left as it was.
    const bool hookMissed = intended && !hookServes;
    if (hookMissed) verdict.reasons.push_back(MissedFirefoxReason(calls, hookFinds));
    verdict.goal = GoalOf(intended, hookMissed, findings, judgements);
    for (std::size_t c = 0; c < calls.size(); ++c) {
        const std::optional<int32_t>& result = calls[c].result;
        if (!result || *result == 0) continue;
        Reason reason;
        reason.code = ReasonCode::kCallReturnedNonzero;
        reason.call = c;
        reason.what = "the call returned " + std::to_string(*result);
        verdict.reasons.push_back(std::move(reason));
    }

    verdict.certainty = VerdictCertainty(findings, judgements);
    verdict.firefox.found = found;
    if (found) verdict.firefox.folder = firefox;
    if (versionRead) verdict.firefox.version = version.text;
    verdict.firefox.supported = supported;
    if (options.dryRun || inputs.fileCallsKnown) verdict.changes = inputs.changed;
    return verdict;
}

std::string VerdictLine(const Verdict& verdict, int detailedExitStatus, int exitStatus, const std::string& whyOther) {
    std::string line = std::string("verdict: ") + GoalName(verdict.goal);
    if (verdict.goal == Goal::kNothingToDo) {
        line += verdict.firefox.supported ? " (no phase of the plug-in ran)" : " (no supported Firefox is registered)";
    }
    for (const Reason& reason : verdict.reasons) line += "; " + reason.what;
    line += "; --detailed-exitcode: " + std::to_string(exitStatus);
    if (exitStatus == detailedExitStatus) return line;
    return line + " (" + whyOther + "; the verdict alone gives " + std::to_string(detailedExitStatus) + ")";
}
