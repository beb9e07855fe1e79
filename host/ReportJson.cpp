// ReportJson.cpp - the run's types turned into teskhost's report: every member, and the name of every value.
#include "ReportJson.h"

#include <cstdio>
#include <utility>

#include <nlohmann/json.hpp>

#include "FileHolds.h"
#include "HostSystem.h"
#include "Outcome.h"
#include "Unicode.h"
#include "WindowsErrors.h"

#ifndef QLFF_VERSION
#error "QLFF_VERSION names the project's version"
#endif

namespace {

using json = nlohmann::ordered_json;
using platform::FileFunction;

// ---------------------------------------------------------------- names

const char* CertaintyName(Certainty certainty) { return certainty == Certainty::kMight ? "might" : "will"; }

// Each value maps to the report's name for it. The last enumerator shares the return after the
// switch, so a value outside the enumeration is named as that last enumerator rather than leaving
// the function without a return. The same pattern holds in every name function below.
const char* OutcomeName(StepOutcome outcome) {
    switch (outcome) {
        case StepOutcome::kSucceeded:
            return "succeeded";
        case StepOutcome::kNothingToRemove:
            return "nothingToRemove";
        case StepOutcome::kFailed:
            break;
    }
    return "failed";
}

// Any value other than kOpenKey is named RegQueryValueExW.
const char* RegistryCallName(RegistryCall call) {
    return call == RegistryCall::kOpenKey ? "RegOpenKeyExW" : "RegQueryValueExW";
}

// These texts are the Windows function names that a recorded file call reports as its "function".
const char* FunctionName(FileFunction function) {
    switch (function) {
        case FileFunction::kCopyFile:
            return "CopyFileW";
        case FileFunction::kDeleteFile:
            return "DeleteFileW";
        case FileFunction::kFileOperation:
            return "SHFileOperationW";
        case FileFunction::kGetFileAttributes:
            return "GetFileAttributesW";
        case FileFunction::kSetFileAttributes:
            break;
    }
    return "SetFileAttributesW";
}

const char* ChangeName(platform::FileChange::Kind kind) {
    switch (kind) {
        case platform::FileChange::Kind::kCreated:
            return "created";
        case platform::FileChange::Kind::kReplaced:
            return "replaced";
        case platform::FileChange::Kind::kDeleted:
            return "deleted";
        case platform::FileChange::Kind::kDeletePending:
            return "deletePending";
        case platform::FileChange::Kind::kAttributes:
            break;
    }
    return "attributes";
}

// Only Phase calls carry a label and an entry mode in the report; CallJson adds them after
// checking for this kind.
const char* CallName(HostCall::Kind kind) {
    switch (kind) {
        case HostCall::Kind::InitSession:
            return "init-session";
        case HostCall::Kind::CloseSession:
            return "close-session";
        case HostCall::Kind::Phase:
            break;
    }
    return "phase";
}

const char* IntentName(Intent intent) {
    switch (intent) {
        case Intent::kPluginInstalled:
            return "pluginInstalled";
        case Intent::kPluginRemoved:
            return "pluginRemoved";
        case Intent::kNone:
            break;
    }
    return "none";
}

const char* FoundName(Found found) {
    switch (found) {
        case Found::kEqual:
            return "equal";
        case Found::kDifferent:
            return "different";
        case Found::kAbsent:
            return "absent";
        case Found::kDeletePending:
            return "deletePending";
        case Found::kPresent:
            return "present";
        case Found::kFolder:
            return "folder";
        case Found::kNoProductCopy:
            return "noProductCopy";
        case Found::kUnreadable:
            break;
    }
    return "unreadable";
}

// Names the result of one verdict check in the "result" member that CheckJson writes.
const char* ResultName(CheckResult result) {
    switch (result) {
        case CheckResult::kHolds:
            return "holds";
        case CheckResult::kFails:
            return "fails";
        case CheckResult::kUnknown:
            break;
    }
    return "unknown";
}

const char* PredictionName(PredictedOutcome outcome) {
    switch (outcome) {
        case PredictedOutcome::kStepWouldFail:
            return "stepWouldFail";
        case PredictedOutcome::kStepMightFail:
            return "stepMightFail";
        case PredictedOutcome::kChangesWouldSucceed:
            return "changesWouldSucceed";
        case PredictedOutcome::kNothingWouldChange:
            break;
    }
    return "nothingWouldChange";
}

// Names where the hook's version was taken from; HookJson writes it only when a version is known.
const char* VersionFromName(VersionFrom from) {
    switch (from) {
        case VersionFrom::kVersionResource:
            return "version resource";
        case VersionFrom::kVersionNote:
            return "version note";
        case VersionFrom::kBuiltIntoTeskhost:
            break;
    }
    return "built into teskhost";
}

// Returns json rather than text so that kNone, and any value outside the enumeration, becomes null
// in "fileCallsRecorded.how".
json RecordingName(FileCallRecording how) {
    switch (how) {
        case FileCallRecording::kPredicted:
            return "predicted";
        case FileCallRecording::kImportTable:
            return "import table";
        case FileCallRecording::kEmulationJournal:
            return "emulation journal";
        case FileCallRecording::kNone:
            break;
    }
    return nullptr;
}

// The macro turns each row of the error table into a case that returns that row's text, so the
// report's names follow the table with no list kept here. A value with no row falls through to "".
const char* ErrorCodeName(ErrorCode code) {
#define QLFF_ERROR_CODE_NAME(name, text, exitStatus) \
    case ErrorCode::name:                            \
        return text;
    switch (code) { REPORT_CODES_ERRORS(QLFF_ERROR_CODE_NAME) }
#undef QLFF_ERROR_CODE_NAME
    return "";
}

// Built the same way from the reasons table: each row's text is the name written as a reason's
// "code", and "" for a value outside it.
const char* ReasonCodeName(ReasonCode code) {
#define QLFF_REASON_CODE_NAME(name, text) \
    case ReasonCode::name:                \
        return text;
    switch (code) { REPORT_CODES_REASONS(QLFF_REASON_CODE_NAME) }
#undef QLFF_REASON_CODE_NAME
    return "";
}

// ---------------------------------------------------------------- values

template <typename T>
json OrNull(const std::optional<T>& value) {
    // An empty optional becomes JSON null, never a default value of T.
    return value ? json(*value) : json(nullptr);
}

// An empty `text` can still be written when `given` is true; the caller decides whether empty
// means absent.
json TextOrNull(bool given, const std::string& text) { return given ? json(text) : json(nullptr); }

// Converts UTF-16 to UTF-8, replacing what cannot be encoded instead of failing, so any path can
// go into the report.
std::string Utf8(const std::u16string& text) { return platform::EncodeUtf8Replacing(text.data(), text.size()); }

json Utf8OrNull(const std::optional<std::u16string>& text) { return text ? json(Utf8(*text)) : json(nullptr); }

// RFC 4648 base64, with padding.
std::string Base64(const std::string& bytes) {
    // The 64 digits in the order that RFC 4648 assigns them; a 6-bit value indexes this table
    // directly.
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    std::size_t i = 0;
    // Whole groups of three bytes each give four digits. Writing the condition as i + 2 < size
    // keeps it from wrapping when there are fewer than two bytes. For 4 bytes, one group is taken
    // here and one byte is left over.
    for (; i + 2 < bytes.size(); i += 3) {
        const auto group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i]) << 16 |
                                                 static_cast<unsigned char>(bytes[i + 1]) << 8 |
                                                 static_cast<unsigned char>(bytes[i + 2]));
        for (int shift = 18; shift >= 0; shift -= 6) text += kDigits[(group >> shift) & 0x3F];
    }
    // The leftover of one or two bytes is padded to four digits. One byte gives two digits and
    // "==", and two bytes give three digits and "=". So 4 bytes encode to 8 characters, and an
    // empty input encodes to "".
    if (i < bytes.size()) {
        const bool two = i + 1 < bytes.size();
        const auto group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i]) << 16 |
                                                 (two ? static_cast<unsigned char>(bytes[i + 1]) << 8 : 0));
        text += kDigits[(group >> 18) & 0x3F];
        text += kDigits[(group >> 12) & 0x3F];
        text += two ? kDigits[(group >> 6) & 0x3F] : '=';
        text += '=';
    }
    return text;
}

// A time as RFC 3339 gives it, in UTC to the millisecond: "2026-01-31T23:59:59.999Z".
// `milliseconds` since 1970-01-01T00:00:00Z.
std::string Rfc3339Utc(int64_t milliseconds) {
    // Days since 1970-01-01 to a civil date (the proleptic Gregorian
    // calendar, as RFC 3339 counts), by eras of 400 years.
    const int64_t kDay = 86400000;
    // C++ division truncates toward zero, so times before 1970 are corrected here. For -1 ms, days
    // is 0 and within is -1, which becomes 86399999 on day -1. That gives
    // 1969-12-31T23:59:59.999Z.
    int64_t days = milliseconds / kDay;
    int64_t within = milliseconds % kDay;
    if (within < 0) {
        within += kDay;
        --days;
    }
    // Moves the origin to a year that begins in March, so the leap day falls at the end of each
    // counted year.
    days += 719468;  // from 0000-03-01
    // An era is 400 years, or 146097 days. Subtracting 146096 first makes the division round down
    // for negative days, so dayOfEra always lies in 0 to 146096.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    // Removes the leap days that come before dayOfEra, then divides by 365 to get the year within
    // the era, 0 to 399.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months counted from March 0 to 11; (5 * dayOfYear + 2) / 153 maps a day of that year to its
    // month, because five months from March span 153 days.
    const int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
    // Counting from March, months 10 and 11 are January and February, so they belong to the next
    // civil year. The year below adds 1 for them.
    const int64_t month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    // Years outside 0 to 9999 print with more digits or a sign, which RFC 3339 does not allow;
    // within the usual range the text is always 24 characters.
    char text[40];
    (void)std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", static_cast<int>(year),
                        static_cast<int>(month), static_cast<int>(day), static_cast<int>(within / 3600000),
                        static_cast<int>(within / 60000 % 60), static_cast<int>(within / 1000 % 60),
                        static_cast<int>(within % 1000));
    return text;
}

// ---------------------------------------------------------------- members

json RunJson(const RunIdentity& run) {
    // The end time is derived from the start plus the duration rather than read again, so endedAt
    // minus startedAt is always durationMs.
    return {{"id", OrNull(run.id)},
            {"processId", run.processId},
            {"startedAt", Rfc3339Utc(run.startedAtMs)},
            {"endedAt", Rfc3339Utc(run.startedAtMs + run.durationMs)},
            {"durationMs", run.durationMs},
            {"commandLine", run.commandLine}};
}

json HookJson(const HookIdentity& hook) {
    // Without a version, versionFrom is null too, even though hook.versionFrom still holds some
    // value.
    const bool versioned = !hook.version.empty();
    return {{"library", TextOrNull(!hook.library.empty(), hook.library)},
            {"version", TextOrNull(versioned, hook.version)},
            {"versionFrom", versioned ? json(VersionFromName(hook.versionFrom)) : json(nullptr)}};
}

json MachineJson(const MachineDescription& machine) {
    // An emulated machine reports its root, and a Windows machine reports whether it runs under
    // Wine. ordered_json keeps the keys in the order written here.
    if (machine.emulation) {
        return {{"kind", "emulation"}, {"root", OrNull(machine.root)}, {"ansiCodePage", machine.ansiCodePage}};
    }
    return {{"kind", "windows"}, {"ansiCodePage", machine.ansiCodePage}, {"wine", OrNull(machine.wine)}};
}

json HoldJson(const HeldFile& held) {
    json hold = {{"kind", platform::HoldKindText(held.hold.kind)},
                 {"path", held.path},
                 {"description", platform::DescribeHold(held.hold)}};
    // Only a file held open has an access to report. Unlike HolderJson, the text is written even
    // when it is empty.
    if (held.hold.kind == platform::FileHold::Kind::kOpen) hold["access"] = platform::AccessText(held.hold.access);
    // An open file and a folder held open grant others a sharing.
    if (held.hold.kind == platform::FileHold::Kind::kOpen || held.hold.kind == platform::FileHold::Kind::kOpenFolder) {
        hold["sharing"] = platform::SharingText(held.hold.sharing);
    }
    return hold;
}

json InputsJson(const HostOptions& options) {
    // Only Phase calls become phases; the init-session and close-session calls are not inputs
    // listed here.
    json phases = json::array();
    for (const HostCall& call : options.calls) {
        if (call.kind == HostCall::Kind::Phase) phases.push_back({{"name", call.label}, {"value", call.entryMode}});
    }
    json properties = json::array();
    for (const auto& property : options.properties) {
        properties.push_back({{"name", property.first}, {"value", property.second}});
    }
    json holds = json::array();
    for (const HeldFile& held : options.holds) holds.push_back(HoldJson(held));
    // With noProperties, properties is null instead of an empty array, so "no properties given"
    // and "given, none set" stay apart. lookTime converts milliseconds to seconds, for example
    // 2500 becomes 2.5.
    return {
        {"dryRun", options.dryRun},
        {"mode", {{"name", options.modeLabel}, {"value", options.installMode}}},
        {"wholeRun", options.wholeRun},
        {"phases", std::move(phases)},
        {"properties", options.noProperties ? json(nullptr) : std::move(properties)},
        {"callback", !options.noCallback},
        {"detailedExitcode", options.detailedExitCode},
        {"holds", std::move(holds)},
        {"payload", TextOrNull(options.hasPayload, options.payload)},
        // How long the predictions may look into the running programs, in seconds.
        {"lookTime", options.lookTimeMs / 1000.0},
    };
}

// A running program whose hold decides an answer (the schema's "holder"):
// processId and image, null where they are not known; kind; for a file held
// open its access (null where it cannot be told) and sharing, for a folder
// its sharing.
json HolderJson(const platform::Holder& holder) {
    // A process id of 0 or an empty image means it is not known, and each is written as null.
    json entry = {{"processId", holder.processId != 0 ? json(holder.processId) : json(nullptr)},
                  {"image", holder.image.empty() ? json(nullptr) : json(holder.image)},
                  {"kind", platform::HoldKindText(holder.hold.kind)}};
    if (holder.hold.kind == platform::FileHold::Kind::kOpen) {
        // An access that cannot be told comes back as empty text and is written as null.
        const std::string access = platform::AccessText(holder.hold.access);
        entry["access"] = access.empty() ? json(nullptr) : json(access);
    }
    if (holder.hold.kind == platform::FileHold::Kind::kOpen ||
        holder.hold.kind == platform::FileHold::Kind::kOpenFolder) {
        entry["sharing"] = platform::SharingText(holder.hold.sharing);
    }
    return entry;
}

json HoldersJson(const std::vector<platform::Holder>& holders) {
    json list = json::array();
    for (const platform::Holder& holder : holders) list.push_back(HolderJson(holder));
    return list;
}

// A log line: its text, decoded from the machine's ANSI code page, and its
// bytes where the text does not give them back.
json LineJson(const LogLine& line) {
    // A null line carries only "text": null, with no bytes and no prediction.
    if (line.null) return {{"text", nullptr}};
    std::string text;
    // When the decoded text does not give back the exact bytes, the raw bytes are added as base64
    // so nothing of the line is lost.
    const bool exact = LogLineText(line.bytes, &text);
    json entry = {{"text", text}};
    if (!exact) entry["base64"] = Base64(line.bytes);
    if (line.prediction) {
        const StepPrediction& prediction = *line.prediction;
        // The step's boolean fields are mapped onto the report's words: fails becomes fail or
        // succeed, and certain becomes will or might.
        entry["prediction"] = {{"step", StepName(prediction.step)},
                               {"outcome", prediction.fails ? "fail" : "succeed"},
                               {"certainty", CertaintyName(prediction.certain ? Certainty::kWill : Certainty::kMight)},
                               {"cause", prediction.cause}};
    }
    return entry;
}

// Windows' name of a code, or null where teskhost knows none.
json ErrorNameOrNull(int32_t code) {
    const std::string name = platform::ErrorName(code);
    return name.empty() ? json(nullptr) : json(name);
}

// A file call (the schema's "fileCall"): paths as UTF-8, an unpaired
// surrogate as U+FFFD; a dry run's with its certainty, why it would fail and
// what could not be known.
json FileCallJson(const FileCall& fileCall, bool dryRun) {
    // The result always carries the raw returned value and error code; name is null for a code
    // that teskhost has no name for.
    const platform::FileCallRecord& record = fileCall.record;
    json paths = json::array();
    for (const std::u16string& path : record.paths) paths.push_back(Utf8(path));
    json call = {
        {"function", FunctionName(record.function)},
        {"paths", std::move(paths)},
        {"result", {{"returned", record.returned}, {"code", record.error}, {"name", ErrorNameOrNull(record.error)}}},
    };
    // Attributes appear only when the record says the call carried them. The before and after
    // values appear only for an attributes change.
    if (record.withAttributes) call["attributes"] = record.attributes;
    json changes = json::array();
    for (const platform::FileChange& change : record.changes) {
        json entry = {{"change", ChangeName(change.kind)}, {"path", Utf8(change.path)}, {"folder", change.folder}};
        if (change.kind == platform::FileChange::Kind::kAttributes) {
            entry["attributesBefore"] = change.attributesBefore;
            entry["attributesAfter"] = change.attributesAfter;
        }
        changes.push_back(std::move(entry));
    }
    call["changes"] = std::move(changes);
    call["holders"] = HoldersJson(record.holders);
    // Dry-run members are added only in a dry run. A call with no answer is judged as a default
    // FileAnswer, and cause and unknown are null when that answer has nothing to say.
    if (dryRun) {
        const platform::FileAnswer answer = fileCall.answer ? *fileCall.answer : platform::FileAnswer();
        call["certainty"] = CertaintyName(CertaintyOf(answer));
        call["cause"] = answer.error != 0 ? json(platform::DescribeError(answer.error, answer.why)) : json(nullptr);
        call["unknown"] = answer.unknown.empty() ? json(nullptr) : json(answer.unknown);
    }
    return call;
}

// The deciding call names the registry function, or the file function of the file call it points
// to. When both are set, the file call wins. step.fileCall must be a valid index into
// call.fileCalls.
json StepJson(const StepRecord& step, const CallRecord& call, bool dryRun) {
    json deciding = nullptr;
    if (step.registryCall) deciding = RegistryCallName(*step.registryCall);
    if (step.fileCall) deciding = FunctionName(call.fileCalls[*step.fileCall].record.function);
    json entry = {{"step", StepName(step.step)},
                  {"outcome", OutcomeName(step.outcome)},
                  {"line", step.line},
                  {"call", std::move(deciding)},
                  {"fileCall", OrNull(step.fileCall)},
                  {"code", OrNull(step.code)},
                  {"name", step.code ? ErrorNameOrNull(*step.code) : json(nullptr)},
                  {"cause", OrNull(step.cause)}};
    // Certainty belongs only to a dry run, matching FileCallJson's dry-run members.
    if (dryRun) entry["certainty"] = CertaintyName(step.certainty);
    entry["holders"] = HoldersJson(step.holders);
    return entry;
}

json CallJson(const CallRecord& call, bool dryRun) {
    // Keys are added one at a time so that phase and entryMode sit between call and result for
    // phase calls; ordered_json writes them in insertion order.
    json entry = {{"call", CallName(call.call.kind)}};
    if (call.call.kind == HostCall::Kind::Phase) {
        entry["phase"] = call.call.label;
        entry["entryMode"] = call.call.entryMode;
    }
    entry["result"] = OrNull(call.result);
    json lines = json::array();
    for (const LogLine& line : call.lines) lines.push_back(LineJson(line));
    entry["lines"] = std::move(lines);
    json fileCalls = json::array();
    for (const FileCall& fileCall : call.fileCalls) fileCalls.push_back(FileCallJson(fileCall, dryRun));
    entry["fileCalls"] = std::move(fileCalls);
    json steps = json::array();
    // Steps are built last and receive the whole call record, because a step refers to its file
    // call by index into fileCalls.
    for (const StepRecord& step : call.steps) steps.push_back(StepJson(step, call, dryRun));
    entry["steps"] = std::move(steps);
    return entry;
}

json PayloadJson(const std::optional<PayloadChange>& payload) {
    // No payload change gives null. "after" is always "pre-payload", and removing chooses between
    // takeAway and layDown.
    if (!payload) return nullptr;
    return {{"after", "pre-payload"},  {"action", payload->removing ? "takeAway" : "layDown"},
            {"from", payload->from},   {"into", payload->into},
            {"files", payload->files}, {"completed", payload->completed},
            {"said", payload->said}};
}

json CheckJson(const VerdictCheck& check, bool predicted) {
    json entry = {{"check", CheckName(check.finding.check)}, {"path", Utf8(check.path)}};
    // Only the equality check compares against a product copy; its path is null when the optional
    // is empty.
    if (check.finding.check == CheckKind::kPluginEqualsProductCopy)
        entry["productCopy"] = Utf8OrNull(check.productCopy);
    entry["counts"] = check.judgement.counts;
    entry["result"] = ResultName(check.judgement.result);
    entry["found"] = FoundName(check.finding.found);
    entry["code"] = OrNull(check.code);
    // A predicted check is "might" when its finding is doubtful and "will" otherwise; a measured
    // one has no certainty member.
    if (predicted) entry["certainty"] = CertaintyName(check.finding.doubtful ? Certainty::kMight : Certainty::kWill);
    return entry;
}

json ReasonJson(const Reason& reason) {
    // A reason that is tied to no check, call or step writes null for each of them, but always
    // carries its code's name and its holders array.
    return {{"check", reason.check ? json(CheckName(*reason.check)) : json(nullptr)},
            {"call", OrNull(reason.call)},
            {"step", OrNull(reason.step)},
            {"code", ReasonCodeName(reason.code)},
            {"what", reason.what},
            {"holders", HoldersJson(reason.holders)}};
}

json VerdictJson(const std::optional<Verdict>& verdict) {
    if (!verdict) return nullptr;
    json checks = json::array();
    for (const VerdictCheck& check : verdict->checks) checks.push_back(CheckJson(check, verdict->predicted));
    json reasons = json::array();
    for (const Reason& reason : verdict->reasons) reasons.push_back(ReasonJson(reason));
    const RegisteredFirefox& firefox = verdict->firefox;
    // Each check takes the verdict's predicted flag, so checks and the verdict agree on whether
    // certainty appears. A measured verdict writes certainty as null instead of leaving it out.
    return {{"how", verdict->predicted ? "predicted" : "measured"},
            {"goal", GoalName(verdict->goal)},
            {"certainty", verdict->predicted ? json(CertaintyName(verdict->certainty)) : json(nullptr)},
            {"intent", IntentName(verdict->intent)},
            {"firefox",
             {{"found", firefox.found},
              {"folder", Utf8OrNull(firefox.folder)},
              {"version", Utf8OrNull(firefox.version)},
              {"supported", firefox.supported}}},
            {"changes", OrNull(verdict->changes)},
            {"checks", std::move(checks)},
            {"reasons", std::move(reasons)}};
}

json ProgramsJson(const std::vector<platform::ProgramNotLookedInto>& programs) {
    json list = json::array();
    for (const platform::ProgramNotLookedInto& program : programs) {
        // A process id of 0 is written as null. Unlike HolderJson, the image is written as given
        // even when it is empty.
        list.push_back({{"processId", program.processId != 0 ? json(program.processId) : json(nullptr)},
                        {"image", program.image},
                        {"why", program.why}});
    }
    return list;
}

json OutcomeJson(const RunOutcome& outcome) {
    json error = nullptr;
    // error is null for a run that ended without one; otherwise its code is the table's text.
    if (outcome.error) error = {{"code", ErrorCodeName(outcome.error->code)}, {"message", outcome.error->message}};
    return {{"exitStatus", outcome.exitStatus},
            {"error", std::move(error)},
            {"prediction", outcome.prediction ? json(PredictionName(*outcome.prediction)) : json(nullptr)},
            {"detailedExitStatus", outcome.detailedExitStatus}};
}

}  // namespace

// Declared outside the anonymous namespace, so other code can name a step just as the report does;
// the names are the steps' own function names.
const char* StepName(Step step) {
    switch (step) {
        case Step::kGetPluginDir:
            return "GetQL_FFPluginDIR";
        case Step::kSearchForFirefoxPath:
            return "SearchForFirefoxPath";
        case Step::kVerifyFirefoxVersion:
            return "VerifyFirefoxVersion";
        case Step::kInstallFirefoxPlugin:
            return "InstallFirefoxPlugin";
        case Step::kUninstallFirefoxPlugin:
            return "UninstallFirefoxPlugin";
        case Step::kUninstallFirefoxExtn:
            break;
    }
    return "UninstallFirefoxExtn";
}

// Names the kinds of verdict check for the report's "check" members; any value outside the
// enumeration is named oldExtensionAbsent.
const char* CheckName(CheckKind check) {
    switch (check) {
        case CheckKind::kPluginEqualsProductCopy:
            return "pluginEqualsProductCopy";
        case CheckKind::kPluginAbsent:
            return "pluginAbsent";
        case CheckKind::kOldExtensionAbsent:
            break;
    }
    return "oldExtensionAbsent";
}

// Any goal value outside the enumeration is named nothingToDo.
const char* GoalName(Goal goal) {
    switch (goal) {
        case Goal::kReached:
            return "reached";
        case Goal::kNotReached:
            return "notReached";
        case Goal::kMightNotBeReached:
            return "mightNotBeReached";
        case Goal::kNothingToDo:
            break;
    }
    return "nothingToDo";
}

std::string ReportText(const Run& run) {
    // The dry-run flag comes from the inputs even when inputsRead is false, and in that case
    // inputs itself is written as null.
    const bool dryRun = run.inputs.dryRun;
    json calls = json::array();
    for (const CallRecord& call : run.calls) calls.push_back(CallJson(call, dryRun));
    const json document = {
        {"format", kReportFormat},
        {"version", kReportVersion},
        {"tool", {{"name", "teskhost"}, {"version", QLFF_VERSION}}},
        {"run", RunJson(run.identity)},
        {"hook", HookJson(run.hook)},
        {"machine", MachineJson(run.machine)},
        {"inputs", run.inputsRead ? InputsJson(run.inputs) : json(nullptr)},
        {"fileCallsRecorded",
         {{"how", RecordingName(run.fileCallsRecorded)},
          {"whyNot", TextOrNull(!run.whyNotRecorded.empty(), run.whyNotRecorded)}}},
        {"calls", std::move(calls)},
        {"payload", PayloadJson(run.payload)},
        {"verdict", VerdictJson(run.verdict)},
        {"programsNotLookedInto", ProgramsJson(run.programsNotLookedInto)},
        {"outcome", OutcomeJson(run.outcome)},
    };
    // Indented by two spaces. Non-ASCII text is written as UTF-8 rather than escaped. Invalid
    // UTF-8 is replaced instead of making dump throw, and the file ends in a newline.
    return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

bool IsReportText(const std::string& bytes) {
    // Parsing without exceptions turns bad input into a discarded value. That value is not an
    // object, so the check below answers false without throwing.
    const nlohmann::json document = nlohmann::json::parse(bytes, nullptr, false);
    const auto format = document.is_object() ? document.find("format") : document.end();
    // Only the "format" member decides. A document whose format string equals kReportFormat counts
    // as a report whatever its version or other members.
    return format != document.end() && format->is_string() && *format == kReportFormat;
}
