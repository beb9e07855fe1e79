// Report.cpp - building teskhost's report of a run, and reading a dry run's outcome from it.
#include "Report.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include "FileHolds.h"
#include "HostSystem.h"
#include "Outcome.h"
#include "Steps.h"
#include "Verdict.h"

#ifndef QLFF_VERSION
#error "QLFF_VERSION names the project's version"
#endif

namespace {

using json = nlohmann::ordered_json;

// RFC 4648 base64, with padding.
std::string Base64(const std::string& bytes) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const auto group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i]) << 16 |
                                                 static_cast<unsigned char>(bytes[i + 1]) << 8 |
                                                 static_cast<unsigned char>(bytes[i + 2]));
        for (int shift = 18; shift >= 0; shift -= 6) text += kDigits[(group >> shift) & 0x3F];
    }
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

json TextOrNull(bool given, const std::string& text) { return given ? json(text) : json(nullptr); }

// A log line: its text, and its bytes where the text does not give them back.
json LineJson(const char* line) {
    if (line == nullptr) return {{"text", nullptr}};
    const std::string bytes = line;
    std::string text;
    json entry = {{"text", ""}};
    const bool exact = LogLineText(bytes, &text);
    entry["text"] = text;
    if (!exact) entry["base64"] = Base64(bytes);
    return entry;
}

json HoldJson(const HeldFile& held) {
    json hold = {{"kind", platform::HoldKindText(held.hold.kind)},
                 {"path", held.path},
                 {"description", platform::DescribeHold(held.hold)}};
    if (held.hold.kind == platform::FileHold::Kind::kOpen) hold["access"] = platform::AccessText(held.hold.access);
    // An open file and a folder held open grant others a sharing.
    if (held.hold.kind == platform::FileHold::Kind::kOpen || held.hold.kind == platform::FileHold::Kind::kOpenFolder) {
        hold["sharing"] = platform::SharingText(held.hold.sharing);
    }
    return hold;
}

int64_t MillisecondsNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A new run's id: a random UUID (RFC 4122, version 4), or null when the
// system gives no random numbers.
json NewRunId() {
    unsigned char bytes[16];
    if (!RandomBytes(bytes, sizeof bytes)) return nullptr;
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // the variant of RFC 4122
    static const char kHex[] = "0123456789abcdef";
    std::string id;
    for (std::size_t i = 0; i < sizeof bytes; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
        id += kHex[bytes[i] >> 4];
        id += kHex[bytes[i] & 0x0F];
    }
    return id;
}

json InputsJson(const HostOptions& options) {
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
    };
}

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

}  // namespace

RunReport::RunReport(const HostOptions& options, const std::vector<std::string>& commandLine)
    : dryRun_(options.dryRun), stepsLogged_(!options.noCallback) {
    document_ = {
        {"format", kReportFormat},
        {"version", kReportVersion},
        {"tool", {{"name", "teskhost"}, {"version", QLFF_VERSION}}},
        {"run",
         {{"id", NewRunId()},
          {"processId", ThisProcessId()},
          {"startedAt", Rfc3339Utc(MillisecondsNow())},
          {"endedAt", nullptr},
          {"commandLine", commandLine}}},
        {"hook", {{"library", nullptr}, {"version", nullptr}, {"versionFrom", nullptr}}},
        {"machine", nullptr},
        {"inputs", InputsJson(options)},
        {"fileCallsRecorded", {{"how", nullptr}, {"whyNot", nullptr}}},
        {"calls", json::array()},
        {"payload", nullptr},
        {"verdict", nullptr},
        {"outcome", {{"exitStatus", nullptr}, {"error", nullptr}, {"prediction", nullptr}}},
    };
    // How long the predictions may look into the running programs, in seconds.
    document_["inputs"]["lookTime"] = options.lookTimeMs / 1000.0;
}

void RunReport::SetProgramsNotLookedInto(const std::vector<platform::ProgramNotLookedInto>& programs) {
    json list = json::array();
    for (const platform::ProgramNotLookedInto& program : programs) {
        list.push_back({{"processId", program.processId != 0 ? json(program.processId) : json(nullptr)},
                        {"image", program.image},
                        {"why", program.why}});
    }
    document_["programsNotLookedInto"] = std::move(list);
}

void RunReport::SetInputsUnread() { document_["inputs"] = nullptr; }

void RunReport::SetHook(const std::string& library, const std::string& version, const std::string& versionFrom) {
    document_["hook"] = {{"library", TextOrNull(!library.empty(), library)},
                         {"version", TextOrNull(!version.empty(), version)},
                         {"versionFrom", TextOrNull(!version.empty(), versionFrom)}};
}

void RunReport::SetMachine(json machine) { document_["machine"] = std::move(machine); }

void RunReport::SetFileCallRecording(const std::string& how, const std::string& whyNot) {
    document_["fileCallsRecorded"] = {{"how", TextOrNull(!how.empty(), how)},
                                      {"whyNot", TextOrNull(how.empty(), whyNot)}};
}

void RunReport::BeginCall(const HostCall& call) {
    json entry = {{"call", CallName(call.kind)}};
    if (call.kind == HostCall::Kind::Phase) {
        entry["phase"] = call.label;
        entry["entryMode"] = call.entryMode;
    }
    entry["result"] = nullptr;
    entry["lines"] = json::array();
    entry["fileCalls"] = json::array();
    entry["steps"] = json::array();
    document_["calls"].push_back(std::move(entry));
}

void RunReport::AddLine(const char* line, const StepPrediction* prediction) {
    json entry = LineJson(line);
    if (prediction != nullptr) {
        entry["prediction"] = {{"step", prediction->step},
                               {"outcome", prediction->fails ? "fail" : "succeed"},
                               {"certainty", prediction->certain ? "will" : "might"},
                               {"cause", prediction->cause}};
        tally_.Step(*prediction);
    }
    document_["calls"].back()["lines"].push_back(std::move(entry));
}

void RunReport::EndCall(int32_t result, std::vector<json> fileCalls) {
    json& call = document_["calls"].back();
    call["result"] = result;
    tally_.CallResult(result);
    for (json& fileCall : fileCalls) {
        if (!fileCall["changes"].empty()) tally_.Change();
        call["fileCalls"].push_back(std::move(fileCall));
    }
}

bool RunReport::FileCallsKnown() const { return dryRun_ || document_["fileCallsRecorded"]["how"].is_string(); }

void RunReport::SetSteps(std::vector<platform::FileAnswer> answers) {
    json& call = document_["calls"].back();
    if (!dryRun_) {
        for (const json& made : call["fileCalls"]) answers.push_back(AnswerAfterTheCall(made));
    }
    call["steps"] = StepsOf(call, answers, dryRun_, FileCallsKnown());
}

void RunReport::SetPayload(bool removing, const std::string& from, const std::string& into, long files,
                           const std::vector<std::string>& said, bool completed) {
    document_["payload"] = {{"after", "pre-payload"},
                            {"action", removing ? "takeAway" : "layDown"},
                            {"from", from},
                            {"into", into},
                            {"files", files},
                            {"completed", completed},
                            {"said", said}};
    if (files > 0) tally_.Change();
}

int RunReport::SetVerdict(const HostOptions& options, const PropertyEntry* propertyMap) {
    VerdictInputs inputs;
    inputs.options = &options;
    inputs.propertyMap = propertyMap;
    inputs.calls = &document_["calls"];
    inputs.fileCallsKnown = FileCallsKnown();
    inputs.changed = tally_.Changed();
    document_["verdict"] = VerdictOf(inputs);
    detailedExitStatus_ = DetailedExitStatusOf(document_["verdict"], document_["calls"]);
    return detailedExitStatus_;
}

std::string RunReport::VerdictLine(int exitStatus, const std::string& whyOther) const {
    return ::VerdictLine(document_["verdict"], detailedExitStatus_, exitStatus, whyOther);
}

void RunReport::SetOutcome(int exitStatus, const std::string& error) {
    const bool ran = error.empty();
    document_["run"]["endedAt"] = Rfc3339Utc(MillisecondsNow());
    document_["outcome"] = {
        {"exitStatus", exitStatus},
        {"error", TextOrNull(!ran, error)},
        {"prediction", dryRun_ && ran && stepsLogged_ ? json(OutcomeName(tally_.Prediction())) : json(nullptr)}};
    // What --detailed-exitcode gives, with it or without: where teskhost
    // could not run, or was used wrongly, the status it exits with.
    document_["outcome"]["detailedExitStatus"] = !ran                       ? json(exitStatus)
                                                 : detailedExitStatus_ >= 0 ? json(detailedExitStatus_)
                                                                            : json(nullptr);
}

std::string RunReport::Text() const { return document_.dump(2, ' ', false, json::error_handler_t::replace) + "\n"; }

std::string Rfc3339Utc(int64_t milliseconds) {
    // Days since 1970-01-01 to a civil date (the proleptic Gregorian
    // calendar, as RFC 3339 counts), by eras of 400 years.
    const int64_t kDay = 86400000;
    int64_t days = milliseconds / kDay;
    int64_t within = milliseconds % kDay;
    if (within < 0) {
        within += kDay;
        --days;
    }
    days += 719468;  // from 0000-03-01
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
    const int64_t month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    char text[40];
    (void)std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", static_cast<int>(year),
                        static_cast<int>(month), static_cast<int>(day), static_cast<int>(within / 3600000),
                        static_cast<int>(within / 60000 % 60), static_cast<int>(within / 1000 % 60),
                        static_cast<int>(within % 1000));
    return text;
}
