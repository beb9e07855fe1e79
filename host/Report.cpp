// Report.cpp - building teskhost's report of a run, and reading a dry run's outcome from it.
#include "Report.h"

#include <utility>

#include "FileHolds.h"
#include "HostSystem.h"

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

RunReport::RunReport(const HostOptions& options) : dryRun_(options.dryRun), stepsLogged_(!options.noCallback) {
    document_ = {
        {"format", kReportFormat},
        {"version", kReportVersion},
        {"tool", {{"name", "teskhost"}, {"version", QLFF_VERSION}}},
        {"hook", {{"library", nullptr}, {"version", nullptr}, {"versionFrom", nullptr}}},
        {"machine", nullptr},
        {"inputs", InputsJson(options)},
        {"fileCallsRecorded", {{"how", nullptr}, {"whyNot", nullptr}}},
        {"calls", json::array()},
        {"payload", nullptr},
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
    document_["calls"].push_back(std::move(entry));
}

void RunReport::AddLine(const char* line, const StepPrediction* prediction) {
    json entry = LineJson(line);
    if (prediction != nullptr) {
        entry["prediction"] = {{"step", prediction->step},
                               {"outcome", prediction->fails ? "fail" : "succeed"},
                               {"certainty", prediction->certain ? "will" : "might"},
                               {"cause", prediction->cause}};
        if (prediction->fails && prediction->certain) {
            ++wouldFail_;
        } else {
            ++mightFail_;
        }
    }
    document_["calls"].back()["lines"].push_back(std::move(entry));
}

void RunReport::EndCall(int32_t result, std::vector<json> fileCalls) {
    json& call = document_["calls"].back();
    call["result"] = result;
    if (result != 0) ++wouldFail_;
    for (json& fileCall : fileCalls) {
        if (!fileCall["changes"].empty()) ++changes_;
        call["fileCalls"].push_back(std::move(fileCall));
    }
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
    if (files > 0) ++changes_;
}

PredictedOutcome RunReport::Prediction() const {
    if (wouldFail_ > 0) return PredictedOutcome::kStepWouldFail;
    if (mightFail_ > 0) return PredictedOutcome::kStepMightFail;
    return changes_ > 0 ? PredictedOutcome::kChangesWouldSucceed : PredictedOutcome::kNothingWouldChange;
}

void RunReport::SetOutcome(int exitStatus, const std::string& error) {
    const bool ran = error.empty();
    document_["outcome"] = {
        {"exitStatus", exitStatus},
        {"error", TextOrNull(!ran, error)},
        {"prediction", dryRun_ && ran && stepsLogged_ ? json(OutcomeName(Prediction())) : json(nullptr)}};
}

std::string RunReport::Text() const { return document_.dump(2, ' ', false, json::error_handler_t::replace) + "\n"; }

int DetailedExitStatus(PredictedOutcome outcome) {
    switch (outcome) {
        case PredictedOutcome::kStepWouldFail:
            return kExitWouldFail;
        case PredictedOutcome::kStepMightFail:
            return kExitMightFail;
        case PredictedOutcome::kChangesWouldSucceed:
            return kExitChangesWouldSucceed;
        case PredictedOutcome::kNothingWouldChange:
            break;
    }
    return kExitNothingWouldChange;
}

const char* OutcomeName(PredictedOutcome outcome) {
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
