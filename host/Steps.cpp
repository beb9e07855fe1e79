// Steps.cpp - the steps of a phase call read from its lines and file calls, with why each ended as it did.
#include "Steps.h"

#include <cstring>
#include <utility>

#include "FileHolds.h"
#include "FixedTexts.h"
#include "HostSystem.h"
#include "Outcome.h"
#include "Prediction.h"
#include "Unicode.h"
#include "WindowsErrors.h"
#include "dryrun/Causes.h"
#include "dryrun/DryRun.h"

const char* const kStepNames[6] = {"GetQL_FFPluginDIR",    "SearchForFirefoxPath",   "VerifyFirefoxVersion",
                                   "InstallFirefoxPlugin", "UninstallFirefoxPlugin", "UninstallFirefoxExtn"};

namespace {

using json = nlohmann::ordered_json;
namespace text = SharedProcs::text;

// Each step: its entry line, and the Windows call that decides it (a file
// call, by the report's function name; or the registry value it reads).
struct Step {
    const char* name;
    const char* entry;
    const char* fileFunction;  // null: no file call
    const char16_t* key;       // the registry steps' key and value
    const char16_t* value;
};
const Step kSteps[] = {
    {kStepNames[0], text::kSourceEntry, nullptr, nullptr, nullptr},
    {kStepNames[1], text::kSearchEntry, nullptr, text::kAppPathsKey, text::kAppPathsValue},
    {kStepNames[2], text::kVersionEntry, nullptr, text::kMozillaKey, text::kVersionValue},
    {kStepNames[3], text::kCopyEntry, "CopyFileW", nullptr, nullptr},
    {kStepNames[4], text::kDeleteEntry, "DeleteFileW", nullptr, nullptr},
    {kStepNames[5], text::kExtnEntry, "SHFileOperationW", nullptr, nullptr},
};

// The lines that close a step, and what each says.
enum class Registry { kNone, kOpen, kQuery };
struct Closing {
    const Step* step;
    const char* line;
    bool succeeded;
    Registry registry;  // the registry call that decides a registry step
};
const Closing kClosings[] = {
    {&kSteps[0], text::kSourceAt, true, Registry::kNone},  // then the folder
    {&kSteps[0], text::kSourceNoInstallDir, false, Registry::kNone},
    {&kSteps[1], text::kSearchFound, true, Registry::kQuery},
    {&kSteps[1], text::kSearchNoKey, false, Registry::kOpen},
    {&kSteps[1], text::kSearchNoValue, false, Registry::kQuery},
    {&kSteps[2], text::kVersionSupported, true, Registry::kQuery},
    {&kSteps[2], text::kVersionUnsupported, false, Registry::kQuery},
    {&kSteps[2], text::kVersionNoKey, false, Registry::kOpen},
    {&kSteps[2], text::kVersionNoValue, false, Registry::kQuery},
    {&kSteps[3], text::kCopyDone, true, Registry::kNone},
    {&kSteps[3], text::kCopyFailed, false, Registry::kNone},
    {&kSteps[4], text::kDeleteDone, true, Registry::kNone},
    {&kSteps[4], text::kDeleteFailed, false, Registry::kNone},
    {&kSteps[5], text::kExtnDone, true, Registry::kNone},
    {&kSteps[5], text::kExtnFailed, false, Registry::kNone},
};

// The message of a line of the plug-in work, after its prefix; false for any other line.
bool MessageOf(const json& line, std::string* message) {
    if (!line["text"].is_string()) return false;
    const std::string& text = line["text"].get_ref<const std::string&>();
    const std::size_t prefix = std::strlen(SharedProcs::LogPrefix);
    if (text.compare(0, prefix, SharedProcs::LogPrefix) != 0) return false;
    *message = text.substr(prefix);
    return true;
}

const Closing* ClosingOf(const Step* step, const std::string& message) {
    for (const Closing& closing : kClosings) {
        if (closing.step != step) continue;
        // The source line goes on with the folder.
        const bool isSourceLine = closing.line == text::kSourceAt;
        if (isSourceLine ? message.compare(0, std::strlen(closing.line), closing.line) == 0 : message == closing.line)
            return &closing;
    }
    return nullptr;
}

std::u16string Utf16Of(const json& text) {
    const std::string& utf8 = text.get_ref<const std::string&>();
    return platform::DecodeUtf8(utf8.data(), utf8.size());
}

// The prediction record of a file call, for its cause in words.
dryrun::Prediction CallOf(const json& fileCall, const platform::FileAnswer& answer) {
    dryrun::Prediction call;
    const std::string& function = fileCall["function"].get_ref<const std::string&>();
    call.call = function == "CopyFileW"          ? dryrun::Prediction::Call::kCopy
                : function == "SHFileOperationW" ? dryrun::Prediction::Call::kTreeDelete
                                                 : dryrun::Prediction::Call::kDelete;
    if (!fileCall["paths"].empty()) call.path = Utf16Of(fileCall["paths"][0]);
    if (fileCall["paths"].size() > 1) call.target = Utf16Of(fileCall["paths"][1]);
    call.answer = answer;
    return call;
}

// What a step found out, apart from where it is.
struct StepData {
    std::string outcome = "succeeded";
    json call = nullptr;  // the Windows call that decided it
    json fileCall = nullptr;
    json code = nullptr;
    json name = nullptr;
    json cause = nullptr;
    std::string certainty = "will";
    json holders = json::array();
};

void RegistryStep(const Step& step, const Closing& closing, const std::string& line, StepData* data) {
    const dryrun::RegistryRead read = dryrun::ReadRegistryAgain(step.key, step.value);
    const bool opening = closing.registry == Registry::kOpen;
    const int32_t code = closing.succeeded ? 0 : opening ? read.open : read.query;
    data->call = opening ? "RegOpenKeyExW" : "RegQueryValueExW";
    data->code = code;
    data->name = platform::ErrorName(code).empty() ? json(nullptr) : json(platform::ErrorName(code));
    if (!closing.succeeded) data->cause = dryrun::CauseOf(std::string(SharedProcs::LogPrefix) + line);
}

void FileStep(const Step& step, const Closing& closing, const json& fileCalls, std::vector<bool>* taken,
              const std::vector<platform::FileAnswer>& answers, const std::string& line, StepData* data) {
    if (taken == nullptr) return;  // the file calls are not known
    std::size_t index = 0;
    while (index < fileCalls.size() && ((*taken)[index] || fileCalls[index]["function"] != step.fileFunction)) {
        ++index;
    }
    if (index == fileCalls.size()) {
        // No call was made: the copy found no absolute source; the old
        // extension's folder holds what the hook leaves alone.
        if (closing.succeeded) return;
        dryrun::ForgetLastPrediction();  // CauseOf then finds that no copy was tried
        data->cause = step.name == kStepNames[3]
                          ? dryrun::CauseOf(std::string(SharedProcs::LogPrefix) + line)
                          : std::string(step.name) +
                                ": the folder holds a link, or a path of 260 characters or more, which the hook "
                                "leaves alone: no call is made";
        return;
    }
    (*taken)[index] = true;
    const json& fileCall = fileCalls[index];
    const int32_t code = fileCall["result"]["code"].get<int32_t>();
    data->call = fileCall["function"];
    data->fileCall = index;
    data->code = code;
    data->name = fileCall["result"]["name"];
    // A step is as certain as the call that decided it (CertaintyOf, Outcome.h).
    if (fileCall.contains("certainty")) data->certainty = fileCall["certainty"].get<std::string>();
    // The holders that the call's own record names: those that refuse it, or keep a name it deleted or met.
    data->holders = fileCall.value("holders", json::array());
    if (closing.succeeded) return;
    const platform::FileAnswer answer = index < answers.size() ? answers[index] : platform::Refusal(code);
    data->outcome = StepOutcome(step.name, false, code, Utf16Of(fileCall["paths"][0]));
    data->cause = dryrun::CauseOfCall(step.name, CallOf(fileCall, answer));
}

}  // namespace

json StepsOf(const json& call, const std::vector<platform::FileAnswer>& answers, bool dryRun, bool fileCallsKnown) {
    json steps = json::array();
    const json& lines = call["lines"];
    const json& fileCalls = call["fileCalls"];
    std::vector<bool> taken(fileCalls.size(), false);
    const Step* current = nullptr;
    for (std::size_t at = 0; at < lines.size(); ++at) {
        std::string message;
        if (!MessageOf(lines[at], &message)) continue;
        const Step* entered = nullptr;
        for (const Step& step : kSteps) {
            if (message == step.entry) entered = &step;
        }
        if (entered != nullptr) {
            current = entered;
            continue;
        }
        const Closing* closing = current != nullptr ? ClosingOf(current, message) : nullptr;
        if (closing == nullptr) continue;
        StepData data;
        data.outcome = StepOutcome(current->name, closing->succeeded, 0, std::u16string());
        if (current->key != nullptr) {
            RegistryStep(*current, *closing, message, &data);
        } else if (current->fileFunction != nullptr) {
            FileStep(*current, *closing, fileCalls, fileCallsKnown ? &taken : nullptr, answers, message, &data);
        } else if (!closing->succeeded) {
            data.cause = std::string(current->name) + ": no INSTALLDIR property (or no property map)";
        }
        json step = {{"step", current->name}, {"outcome", data.outcome},   {"line", at},
                     {"call", data.call},     {"fileCall", data.fileCall}, {"code", data.code},
                     {"name", data.name},     {"cause", data.cause}};
        if (dryRun) step["certainty"] = data.certainty;
        step["holders"] = std::move(data.holders);
        steps.push_back(std::move(step));
        current = nullptr;
    }
    return steps;
}

platform::FileAnswer AnswerAfterTheCall(const json& fileCall) {
    const int32_t code = fileCall["result"]["code"].get<int32_t>();
    const std::string& function = fileCall["function"].get_ref<const std::string&>();
    const json& paths = fileCall["paths"];
    if (code == 0 || paths.empty()) return platform::Refusal(code);
    platform::FileAnswer now;
    if (function == "DeleteFileW") {
        now = platform::PredictDelete(Utf16Of(paths[0]));
    } else if (function == "CopyFileW" && paths.size() == 2) {
        const std::u16string source = Utf16Of(paths[0]);
        uint32_t attributes = 0;
        now = platform::PredictCopy(&source, Utf16Of(paths[1]), false, &attributes);
    } else if (function == "SHFileOperationW") {
        platform::TreeDeleteWay way;
        now = platform::PredictTreeDelete(Utf16Of(paths[0]), &way);
    } else {
        return platform::Refusal(code);
    }
    return now.error == code ? now : platform::Refusal(code);
}
