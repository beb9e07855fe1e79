// Steps.cpp - the steps of a phase call read from its lines and file calls, with why each ended as it did.
#include "Steps.h"

#include <cstring>
#include <utility>

#include "FixedTexts.h"
#include "HostSystem.h"
#include "Outcome.h"
#include "Prediction.h"
#include "ReportJson.h"
#include "WindowsErrors.h"
#include "dryrun/Causes.h"
#include "dryrun/DryRun.h"

namespace {

namespace text = SharedProcs::text;
using platform::FileFunction;

// Each step: its entry line, and the Windows call that decides it (a file
// call; or the registry value it reads).
struct StepRow {
    Step step;
    const char* entry;
    std::optional<FileFunction> fileFunction;
    const char16_t* key;  // the registry steps' key and value
    const char16_t* value;
};
const StepRow kSteps[] = {
    {Step::kGetPluginDir, text::kSourceEntry, std::nullopt, nullptr, nullptr},
    {Step::kSearchForFirefoxPath, text::kSearchEntry, std::nullopt, text::kAppPathsKey, text::kAppPathsValue},
    {Step::kVerifyFirefoxVersion, text::kVersionEntry, std::nullopt, text::kMozillaKey, text::kVersionValue},
    {Step::kInstallFirefoxPlugin, text::kCopyEntry, FileFunction::kCopyFile, nullptr, nullptr},
    {Step::kUninstallFirefoxPlugin, text::kDeleteEntry, FileFunction::kDeleteFile, nullptr, nullptr},
    {Step::kUninstallFirefoxExtn, text::kExtnEntry, FileFunction::kFileOperation, nullptr, nullptr},
};

// The lines that close a step, and what each says.
struct Closing {
    Step step;
    const char* line;
    bool succeeded;
    std::optional<RegistryCall> registry;  // the registry call that decides a registry step
};
const Closing kClosings[] = {
    {Step::kGetPluginDir, text::kSourceAt, true, std::nullopt},  // then the folder
    {Step::kGetPluginDir, text::kSourceNoInstallDir, false, std::nullopt},
    {Step::kSearchForFirefoxPath, text::kSearchFound, true, RegistryCall::kQueryValue},
    {Step::kSearchForFirefoxPath, text::kSearchNoKey, false, RegistryCall::kOpenKey},
    {Step::kSearchForFirefoxPath, text::kSearchNoValue, false, RegistryCall::kQueryValue},
    {Step::kVerifyFirefoxVersion, text::kVersionSupported, true, RegistryCall::kQueryValue},
    {Step::kVerifyFirefoxVersion, text::kVersionUnsupported, false, RegistryCall::kQueryValue},
    {Step::kVerifyFirefoxVersion, text::kVersionNoKey, false, RegistryCall::kOpenKey},
    {Step::kVerifyFirefoxVersion, text::kVersionNoValue, false, RegistryCall::kQueryValue},
    {Step::kInstallFirefoxPlugin, text::kCopyDone, true, std::nullopt},
    {Step::kInstallFirefoxPlugin, text::kCopyFailed, false, std::nullopt},
    {Step::kUninstallFirefoxPlugin, text::kDeleteDone, true, std::nullopt},
    {Step::kUninstallFirefoxPlugin, text::kDeleteFailed, false, std::nullopt},
    {Step::kUninstallFirefoxExtn, text::kExtnDone, true, std::nullopt},
    {Step::kUninstallFirefoxExtn, text::kExtnFailed, false, std::nullopt},
};

const StepRow& RowOf(Step step) {
    for (const StepRow& row : kSteps) {
        if (row.step == step) return row;
    }
    return kSteps[0];
}

// The message of a line of the plug-in work, after its prefix; false for any other line.
bool MessageOf(const LogLine& line, std::string* message) {
    const std::size_t prefix = std::strlen(SharedProcs::LogPrefix);
    if (line.null || line.bytes.compare(0, prefix, SharedProcs::LogPrefix) != 0) return false;
    *message = line.bytes.substr(prefix);
    return true;
}

// The closing line `message` (after the prefix), of `step` or, with none, of any step.
const Closing* ClosingOf(const std::optional<Step>& step, const std::string& message) {
    for (const Closing& closing : kClosings) {
        if (step && closing.step != *step) continue;
        // The source line goes on with the folder.
        const bool isSourceLine = closing.line == text::kSourceAt;
        if (isSourceLine ? message.compare(0, std::strlen(closing.line), closing.line) == 0 : message == closing.line)
            return &closing;
    }
    return nullptr;
}

// The prediction record of a file call, for its cause in words.
dryrun::Prediction CallOf(const platform::FileCallRecord& record, const platform::FileAnswer& answer) {
    dryrun::Prediction call;
    call.call = record.function == FileFunction::kCopyFile        ? dryrun::Prediction::Call::kCopy
                : record.function == FileFunction::kFileOperation ? dryrun::Prediction::Call::kTreeDelete
                                                                  : dryrun::Prediction::Call::kDelete;
    if (!record.paths.empty()) call.path = record.paths[0];
    if (record.paths.size() > 1) call.target = record.paths[1];
    call.answer = answer;
    return call;
}

void RegistryStep(const StepRow& row, const Closing& closing, const std::string& line, StepRecord* step) {
    const dryrun::RegistryRead read = dryrun::ReadRegistryAgain(row.key, row.value);
    const bool opening = closing.registry == RegistryCall::kOpenKey;
    step->registryCall = closing.registry;
    step->code = closing.succeeded ? 0 : opening ? read.open : read.query;
    if (!closing.succeeded) step->cause = dryrun::CauseOf(std::string(SharedProcs::LogPrefix) + line);
}

void FileStep(const StepRow& row, const Closing& closing, const std::vector<FileCall>& fileCalls,
              std::vector<bool>* taken, const std::string& line, StepRecord* step) {
    if (taken == nullptr) return;  // the file calls are not known
    std::size_t index = 0;
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access): StepsOf calls this only for a row with a file function
    while (index < fileCalls.size() && ((*taken)[index] || fileCalls[index].record.function != *row.fileFunction)) {
        ++index;
    }
    if (index == fileCalls.size()) {
        // No call was made: the copy found no absolute source; the old
        // extension's folder holds what the hook leaves alone.
        if (closing.succeeded) return;
        dryrun::ForgetLastPrediction();  // CauseOf then finds that no copy was tried
        step->cause = row.step == Step::kInstallFirefoxPlugin
                          ? dryrun::CauseOf(std::string(SharedProcs::LogPrefix) + line)
                          : std::string(StepName(row.step)) +
                                ": the folder holds a link, or a path of 260 characters or more, which the hook "
                                "leaves alone: no call is made";
        return;
    }
    (*taken)[index] = true;
    const FileCall& fileCall = fileCalls[index];
    const int32_t code = fileCall.record.error;
    step->fileCall = index;
    step->code = code;
    // A step is as certain as the call that decided it (CertaintyOf, Outcome.h).
    if (fileCall.answer) step->certainty = CertaintyOf(*fileCall.answer);
    // The holders that the call's own record names: those that refuse it, or keep a name it deleted or met.
    step->holders = fileCall.record.holders;
    if (closing.succeeded) return;
    const platform::FileAnswer answer = fileCall.answer ? *fileCall.answer : platform::Refusal(code);
    const std::u16string path = fileCall.record.paths.empty() ? std::u16string() : fileCall.record.paths[0];
    step->outcome = OutcomeOfStep(row.step, false, code, path);
    step->cause = dryrun::CauseOfCall(StepName(row.step), CallOf(fileCall.record, answer));
}

}  // namespace

std::optional<Step> StepClosedBy(const std::string& line) {
    const std::size_t prefix = std::strlen(SharedProcs::LogPrefix);
    if (line.compare(0, prefix, SharedProcs::LogPrefix) != 0) return std::nullopt;
    const Closing* closing = ClosingOf(std::nullopt, line.substr(prefix));
    return closing != nullptr ? std::optional<Step>(closing->step) : std::nullopt;
}

std::optional<FileFunction> DecidingFunction(Step step) { return RowOf(step).fileFunction; }

std::vector<StepRecord> StepsOf(const CallRecord& call, bool dryRun, bool fileCallsKnown) {
    std::vector<StepRecord> steps;
    std::vector<bool> taken(call.fileCalls.size(), false);
    const StepRow* current = nullptr;
    for (std::size_t at = 0; at < call.lines.size(); ++at) {
        std::string message;
        if (!MessageOf(call.lines[at], &message)) continue;
        const StepRow* entered = nullptr;
        for (const StepRow& row : kSteps) {
            if (message == row.entry) entered = &row;
        }
        if (entered != nullptr) {
            current = entered;
            continue;
        }
        const Closing* closing = current != nullptr ? ClosingOf(current->step, message) : nullptr;
        if (closing == nullptr) continue;
        StepRecord step;
        step.step = current->step;
        step.line = at;
        step.outcome = OutcomeOfStep(current->step, closing->succeeded, 0, std::u16string());
        if (current->key != nullptr) {
            RegistryStep(*current, *closing, message, &step);
        } else if (current->fileFunction) {
            FileStep(*current, *closing, call.fileCalls, fileCallsKnown ? &taken : nullptr, message, &step);
        } else if (!closing->succeeded) {
            step.cause = std::string(StepName(current->step)) + ": no INSTALLDIR property (or no property map)";
        }
        if (!dryRun) step.certainty = Certainty::kWill;
        steps.push_back(std::move(step));
        current = nullptr;
    }
    return steps;
}

platform::FileAnswer AnswerAfterTheCall(const platform::FileCallRecord& record) {
    const int32_t code = record.error;
    const std::vector<std::u16string>& paths = record.paths;
    if (code == 0 || paths.empty()) return platform::Refusal(code);
    platform::FileAnswer now;
    if (record.function == FileFunction::kDeleteFile) {
        now = platform::PredictDelete(paths[0]);
    } else if (record.function == FileFunction::kCopyFile && paths.size() == 2) {
        uint32_t attributes = 0;
        now = platform::PredictCopy(&paths[0], paths[1], false, &attributes);
    } else if (record.function == FileFunction::kFileOperation) {
        platform::TreeDeleteWay way;
        now = platform::PredictTreeDelete(paths[0], &way);
    } else {
        return platform::Refusal(code);
    }
    return now.error == code ? now : platform::Refusal(code);
}
