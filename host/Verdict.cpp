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
#include "Platform.h"
#include "Prediction.h"
#include "SharedProcs.h"
#include "Unicode.h"
#include "WindowsErrors.h"
#include "WindowsPaths.h"
#include "dryrun/Causes.h"
#include "dryrun/DryRun.h"

namespace {

using json = nlohmann::ordered_json;
namespace text = SharedProcs::text;

std::u16string Utf16Of(const json& text) {
    const std::string& utf8 = text.get_ref<const std::string&>();
    return platform::DecodeUtf8(utf8.data(), utf8.size());
}

// What the sequences that ran intend for the plug-in: the last of them decides.
struct Intent {
    std::string plugin = "none";  // "pluginInstalled", "pluginRemoved"
    bool extensionRemoval = false;
};

Intent IntentOf(int32_t installMode, const json& calls) {
    Intent intent;
    const bool installing = installMode == InstallMode_Install || installMode == InstallMode_Reinstall;
    for (const json& call : calls) {
        if (call["call"] != "phase" || call["result"] != 0) continue;
        const int32_t entryMode = call["entryMode"].get<int32_t>();
        if (entryMode == EntryMode_PrePayload && (installing || installMode == InstallMode_Uninstall)) {
            intent.plugin = "pluginRemoved";
            intent.extensionRemoval = intent.extensionRemoval || installing;
        } else if (entryMode == EntryMode_PostPayload && installing) {
            intent.plugin = "pluginInstalled";
        }
    }
    return intent;
}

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
bool Created(const json& fileCall, const std::u16string& key) {
    for (const json& change : fileCall["changes"]) {
        if (change["change"] == "created" && platform::PathKey(Utf16Of(change["path"])) == key) return true;
    }
    return false;
}

// What the run's own file calls left at a path: whether the last of them
// that succeeded deleted it, so that a name that stays is one whose deletion
// is pending (a program holds it open sharing deleting), and the holders
// that its record names as keeping it. Where the system hides such a name,
// reading it is refused (ERROR_ACCESS_DENIED); where it shows it (Wine), it
// is read. A copy into such a name leaves it pending: Windows refuses it,
// Wine writes into the marked file, whose name still goes once its holders
// let go; only a copy that makes the file anew (the name gone by then) ends it.
struct LeftByTheCalls {
    bool deleted = false;
    json keeping = json::array();
};

LeftByTheCalls WhatTheCallsLeft(const json& calls, const std::u16string& path) {
    const std::u16string key = platform::PathKey(path);
    LeftByTheCalls left;
    for (const json& call : calls) {
        for (const json& fileCall : call["fileCalls"]) {
            const json& paths = fileCall["paths"];
            const std::string& function = fileCall["function"].get_ref<const std::string&>();
            bool on = false;
            if (function == "CopyFileW" && paths.size() == 2) on = platform::PathKey(Utf16Of(paths[1])) == key;
            if (function == "DeleteFileW" || function == "SHFileOperationW") {
                for (const json& named : paths) on = on || platform::PathKey(Utf16Of(named)) == key;
            }
            // A call that failed changed nothing (a folder delete that stops leaves its folder).
            if (!on || fileCall["result"]["code"] != 0) continue;
            if (function != "CopyFileW") {
                left.deleted = true;
                left.keeping = fileCall.value("holders", json::array());
            } else if (!left.deleted || Created(fileCall, key)) {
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
    const json* calls = nullptr;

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
        if (at != At::kNothing && WhatTheCallsLeft(*calls, path).deleted) return At::kPendingName;
        return at;
    }
    int32_t Contents(const std::u16string& path, std::string* bytes) const {
        return predicted ? dryrun::ContentsLeftAt(path, bytes) : platform::ContentsAsTheyStand(path, bytes);
    }
    // The holders that keep a name whose deletion the run left pending, as the deleting call's record names them.
    json Keeping(const std::u16string& path) const { return WhatTheCallsLeft(*calls, path).keeping; }
    // A dry run: whether a call predicted on `path` could not be known without making it.
    bool Doubtful(const std::u16string& path) const {
        if (!predicted) return false;
        const std::u16string key = platform::PathKey(path);
        for (const json& call : *calls) {
            for (const json& fileCall : call["fileCalls"]) {
                if (fileCall.value("certainty", "will") != "might") continue;
                for (const json& named : fileCall["paths"]) {
                    if (platform::PathKey(Utf16Of(named)) == key) return true;
                }
            }
        }
        return false;
    }
};

// A check of the verdict: what it found at its path (judged by JudgeCheck, Outcome.h).
struct Check {
    CheckFinding finding;
    std::u16string path;
    std::optional<int32_t> code;             // where it could not be read
    std::optional<std::string> productCopy;  // pluginEqualsProductCopy, where the hook takes one
    // What holds what was found so: the holders that keep a pending name, or
    // keep a file from being read; empty where no hold does.
    json holders = json::array();
    CheckJudgement judgement;
};

Check NewCheck(const std::string& name, const std::u16string& path, const After& after) {
    Check check;
    check.finding.check = name;
    check.finding.doubtful = after.Doubtful(path);
    check.path = path;
    return check;
}

// The running programs whose holds keep the file at `path` from being read
// as CopyFileW reads its source, as the report names them.
json ReadRefusers(const std::u16string& path) {
    json holders = json::array();
    for (const platform::Holder& holder : platform::PredictHoldsAnswer(path, platform::FileCall::kCopyFrom).holders) {
        holders.push_back(platform::HolderJson(holder));
    }
    return holders;
}

// What a check finds at its path, as the report names it (an absence
// check calls a folder "present" too).
const char* Found(At at) {
    switch (at) {
        case At::kNothing:
            return "absent";
        case At::kPendingName:
            return "deletePending";
        case At::kFile:
            return "present";
        case At::kFolder:
            return "folder";
        case At::kUnknown:
            break;
    }
    return "unreadable";
}

// A check that a file or folder is gone.
Check AbsenceCheck(const std::string& name, const std::u16string& path, const After& after) {
    Check check = NewCheck(name, path, after);
    int32_t code = 0;
    const At at = after.AtPath(path, &code);
    check.finding.found = at == At::kFolder ? "present" : Found(at);
    if (at == At::kPendingName) check.holders = after.Keeping(path);  // gone once its holder closes it
    if (at == At::kUnknown) {
        check.code = code;
        check.holders = ReadRefusers(path);
    }
    return check;
}

// The check that the plug-in in Firefox is the product's copy, byte for
// byte; `productCopy` null where the hook takes none (no absolute INSTALLDIR).
Check EqualityCheck(const std::u16string& plugin, const std::u16string* productCopy, const After& after) {
    Check check = NewCheck(kPluginEqualsProductCopy, plugin, after);
    if (productCopy != nullptr) check.productCopy = Utf8Of(*productCopy);
    std::string& found = check.finding.found;
    int32_t code = 0;
    const At at = after.AtPath(plugin, &code);
    if (at != At::kFile) {
        found = Found(at);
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
        found = "noProductCopy";
        return check;
    }
    const int32_t theirCode = after.Contents(plugin, &theirs);
    if (ourCode != 0 || theirCode != 0) {
        found = "unreadable";
        check.code = theirCode != 0 ? theirCode : ourCode;
        check.holders = ReadRefusers(theirCode != 0 ? plugin : *productCopy);
        return check;
    }
    found = theirs != ours ? "different" : "equal";
    return check;
}

// The last step of that name in the run, as indexes into calls[] and its steps[].
bool LastStep(const json& calls, const std::string& name, std::size_t* call, std::size_t* step) {
    bool found = false;
    for (std::size_t c = 0; c < calls.size(); ++c) {
        const json& steps = calls[c]["steps"];
        for (std::size_t s = 0; s < steps.size(); ++s) {
            if (steps[s]["step"] != name) continue;
            *call = c;
            *step = s;
            found = true;
        }
    }
    return found;
}

const char* WhatWasFound(const std::string& found) {
    if (found == "present") return "it is there";
    if (found == "absent") return "there is none";
    if (found == "deletePending") {
        return "its deletion is pending: the run deleted it while a program holds it open sharing deleting, and the "
               "name goes once that program closes it";
    }
    if (found == "different") return "it differs from the product's copy";
    if (found == "folder") return "a folder stands in its place";
    if (found == "noProductCopy") return "there is no product's copy to compare it with";
    if (found == "unreadable") return "it could not be read, as CopyFileW reads its source";
    return "it is as the check wants it, but a call on it could not be known without making it";
}

// A reason of the verdict: its check (null for none), what was found, in
// words, and the last step of that name that ran, with its cause and holders.
json ReasonAtStep(const json& check, const std::string& stepName, std::string what, const json& calls) {
    json reason = {
        {"check", check}, {"call", nullptr}, {"step", nullptr}, {"what", nullptr}, {"holders", json::array()}};
    std::size_t call = 0;
    std::size_t step = 0;
    if (LastStep(calls, stepName, &call, &step)) {
        const json& taken = calls[call]["steps"][step];
        reason["call"] = call;
        reason["step"] = step;
        reason["holders"] = taken["holders"];
        if (taken["cause"].is_string()) what += " (" + taken["cause"].get<std::string>() + ")";
    }
    reason["what"] = what;
    return reason;
}

// Why a counted check does not hold: the step that bears on it, and the
// holders of what was found (a pending name, a file kept from being read),
// or else that step's.
json ReasonOf(const Check& check, const json& calls) {
    const std::string& name = check.finding.check;
    const std::string stepName = name == kPluginEqualsProductCopy ? "InstallFirefoxPlugin"
                                 : name == kPluginAbsent          ? "UninstallFirefoxPlugin"
                                                                  : "UninstallFirefoxExtn";
    const std::string found = check.judgement.result == "holds" ? std::string() : check.finding.found;
    std::string what = name + ": " + Utf8Of(check.path) + ": " + WhatWasFound(found);
    if (check.code) what += " (" + platform::DescribeError(*check.code) + ")";
    json reason = ReasonAtStep(name, stepName, what, calls);
    if (!check.holders.empty()) reason["holders"] = check.holders;
    return reason;
}

json CheckJson(const Check& check, bool predicted) {
    json entry = {{"check", check.finding.check}, {"path", Utf8Of(check.path)}};
    if (check.finding.check == kPluginEqualsProductCopy) {
        entry["productCopy"] = check.productCopy ? json(*check.productCopy) : json(nullptr);
    }
    entry["counts"] = check.judgement.counts;
    entry["result"] = check.judgement.result;
    entry["found"] = check.finding.found;
    entry["code"] = check.code ? json(*check.code) : json(nullptr);
    if (predicted) entry["certainty"] = check.finding.doubtful ? "might" : "will";
    return entry;
}

// Whether the run reached the old extension's step: a step of its lines, or its file call.
bool ReachedExtensionStep(const json& calls) {
    for (const json& call : calls) {
        for (const json& step : call["steps"]) {
            if (step["step"] == "UninstallFirefoxExtn") return true;
        }
        for (const json& fileCall : call["fileCalls"]) {
            if (fileCall["function"] == "SHFileOperationW") return true;
        }
    }
    return false;
}

// Why a registered, supported Firefox was left alone: the step of the hook
// that could not find it or read its version (the last such step that ran).
json MissedFirefoxReason(const json& calls, bool hookFinds) {
    const char* stepName = hookFinds ? "VerifyFirefoxVersion" : "SearchForFirefoxPath";
    const std::string what = std::string("a supported Firefox is registered, but the hook could not ") +
                             (hookFinds ? "read its version" : "find it") + ": it leaves its plug-in as it is";
    return ReasonAtStep(nullptr, stepName, what, calls);
}

}  // namespace

json VerdictOf(const VerdictInputs& inputs) {
    const HostOptions& options = *inputs.options;
    const json& calls = *inputs.calls;
    const After after{options.dryRun, &calls};
    const Intent intent = IntentOf(options.installMode, calls);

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

    std::vector<Check> checks;
    if (supported && intent.plugin != "none") {
        const std::u16string inFirefox = firefox + text::kFirefoxPluginFile;
        checks.push_back(intent.plugin == "pluginInstalled"
                             ? EqualityCheck(inFirefox, sourceTaken ? &productCopy : nullptr, after)
                             : AbsenceCheck(kPluginAbsent, inFirefox, after));
        if (intent.extensionRemoval) {
            Check extension =
                AbsenceCheck(kOldExtensionAbsent, firefox + text::kExtensionsFolder + text::kOldExtensionId, after);
            // Whether the sequence reached the extension's step, where the
            // run's lines or its file calls can tell it.
            extension.finding.stepReached = ReachedExtensionStep(calls);
            extension.finding.reachedTold = !options.noCallback || inputs.fileCallsKnown;
            checks.push_back(extension);
        }
    }

    std::vector<CheckFinding> findings;
    std::vector<CheckJudgement> judgements;
    json reasons = json::array();
    for (Check& check : checks) {
        check.judgement = JudgeCheck(check.finding);
        findings.push_back(check.finding);
        judgements.push_back(check.judgement);
        if (NeedsReason(check.finding, check.judgement)) reasons.push_back(ReasonOf(check, calls));
    }
    // A supported Firefox that the hook could not find or read (a value of
    // more than 255 bytes) is one whose plug-in it left as it was.
    const bool intended = supported && intent.plugin != "none";
    const bool hookMissed = intended && !hookServes;
    if (hookMissed) reasons.push_back(MissedFirefoxReason(calls, hookFinds));
    const char* goal = GoalOf(intended, hookMissed, findings, judgements);
    for (std::size_t c = 0; c < calls.size(); ++c) {
        if (calls[c]["result"].is_null() || calls[c]["result"] == 0) continue;
        reasons.push_back({{"check", nullptr},
                           {"call", c},
                           {"step", nullptr},
                           {"what", "the call returned " + calls[c]["result"].dump()},
                           {"holders", json::array()}});
    }

    json checked = json::array();
    for (const Check& check : checks) checked.push_back(CheckJson(check, options.dryRun));
    json verdict = {{"how", options.dryRun ? "predicted" : "measured"}, {"goal", goal}};
    verdict["certainty"] = !options.dryRun ? json(nullptr) : json(VerdictCertainty(findings, judgements));
    verdict["intent"] = intent.plugin;
    verdict["firefox"] = {{"found", found},
                          {"folder", found ? json(Utf8Of(firefox)) : json(nullptr)},
                          {"version", versionRead ? json(Utf8Of(version.text)) : json(nullptr)},
                          {"supported", supported}};
    verdict["changes"] = options.dryRun || inputs.fileCallsKnown ? json(inputs.changed) : json(nullptr);
    verdict["checks"] = std::move(checked);
    verdict["reasons"] = std::move(reasons);
    return verdict;
}

std::string VerdictLine(const json& verdict, int detailedExitStatus, int exitStatus, const std::string& whyOther) {
    std::string line = "verdict: " + verdict["goal"].get<std::string>();
    if (verdict["goal"] == "nothingToDo") {
        line += verdict["firefox"]["supported"] == true ? " (no phase of the plug-in ran)"
                                                        : " (no supported Firefox is registered)";
    }
    for (const json& reason : verdict["reasons"]) line += "; " + reason["what"].get<std::string>();
    line += "; --detailed-exitcode: " + std::to_string(exitStatus);
    if (exitStatus == detailedExitStatus) return line;
    return line + " (" + whyOther + "; the verdict alone gives " + std::to_string(detailedExitStatus) + ")";
}
