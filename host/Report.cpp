// Report.cpp - teskhost's run filled in as it goes: its identity, calls, steps, verdict and outcome.
#include "Report.h"

#include <utility>

#include "HostSystem.h"
#include "Steps.h"
#include "Verdict.h"

namespace {

// This is wall-clock time since the epoch, used only for the start stamp; the run's duration is
// taken from steady_clock, so changes to the system clock do not skew it.
int64_t MillisecondsNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A new run's id: a random UUID (RFC 4122, version 4), or none when the
// system gives no random numbers.
std::optional<std::string> NewRunId() {
    unsigned char bytes[16];
    if (!RandomBytes(bytes, sizeof bytes)) return std::nullopt;
    // Setting the high nibble to 4 makes the third group begin with '4': for example 0xA7 becomes
    // 0x47.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    // The top two bits become 10, so the fourth group begins with 8, 9, a or b: for example 0xFF
    // becomes 0xBF.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // the variant of RFC 4122
    static const char kHex[] = "0123456789abcdef";
    std::string id;
    for (std::size_t i = 0; i < sizeof bytes; ++i) {
        // A dash before bytes 4, 6, 8 and 10 gives groups of 8-4-4-4-12 hex digits, 36 characters
        // in all.
        if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
        id += kHex[bytes[i] >> 4];
        id += kHex[bytes[i] & 0x0F];
    }
    return id;
}

}  // namespace

// With noCallback no line ever closes a step, so SetOutcome later gives no prediction.
RunReport::RunReport(const HostOptions& options, const std::vector<std::string>& commandLine)
    : stepsLogged_(!options.noCallback), started_(std::chrono::steady_clock::now()) {
    run_.identity.id = NewRunId();
    run_.identity.processId = ThisProcessId();
    run_.identity.startedAtMs = MillisecondsNow();
    run_.identity.commandLine = commandLine;
    run_.inputs = options;
}

void RunReport::SetInputsUnread() { run_.inputsRead = false; }

void RunReport::SetHook(const std::string& library, const std::string& version, VersionFrom versionFrom) {
    run_.hook = HookIdentity{library, version, versionFrom};
}

void RunReport::SetMachine(const MachineDescription& machine) { run_.machine = machine; }

void RunReport::SetFileCallRecording(FileCallRecording how, const std::string& whyNot) {
    run_.fileCallsRecorded = how;
    run_.whyNotRecorded = how == FileCallRecording::kNone ? whyNot : std::string();
}

void RunReport::SetProgramsNotLookedInto(std::vector<platform::ProgramNotLookedInto> programs) {
    run_.programsNotLookedInto = std::move(programs);
}

void RunReport::BeginCall(const HostCall& call) {
    CallRecord record;
    record.call = call;
    run_.calls.push_back(std::move(record));
}

// This must follow BeginCall, because the line is added to the last call. `null` keeps a null
// pointer apart from an empty line. Only lines that carry a prediction count in the tally.
void RunReport::AddLine(const char* line, const StepPrediction* prediction) {
    LogLine entry;
    entry.null = line == nullptr;
    if (line != nullptr) entry.bytes = line;
    if (prediction != nullptr) {
        entry.prediction = *prediction;
        tally_.Step(*prediction);
    }
    run_.calls.back().lines.push_back(std::move(entry));
}

void RunReport::EndCall(int32_t result, std::vector<FileCall> fileCalls) {
    CallRecord& call = run_.calls.back();
    call.result = result;
    tally_.CallResult(result);
    // Each file call whose record lists at least one change counts once as a change.
    for (FileCall& fileCall : fileCalls) {
        if (!fileCall.record.changes.empty()) tally_.Change();
        call.fileCalls.push_back(std::move(fileCall));
    }
}

bool RunReport::FileCallsKnown() const {
    return run_.inputs.dryRun || run_.fileCallsRecorded != FileCallRecording::kNone;
}

void RunReport::SetSteps() {
    CallRecord& call = run_.calls.back();
    // A dry run keeps the predicted answers it was given in EndCall; a real run's recorded calls
    // are given their answers here, read after the call has returned.
    if (!run_.inputs.dryRun) {
        for (FileCall& made : call.fileCalls) made.answer = AnswerAfterTheCall(made.record);
    }
    call.steps = StepsOf(call, run_.inputs.dryRun, FileCallsKnown());
}

void RunReport::SetPayload(PayloadChange payload) {
    // A payload that copied or removed at least one file counts as a change.
    if (payload.files > 0) tally_.Change();
    run_.payload = std::move(payload);
}

int RunReport::SetVerdict(const HostOptions& options, const PropertyEntry* propertyMap) {
    VerdictInputs inputs;
    inputs.options = &options;
    inputs.propertyMap = propertyMap;
    inputs.calls = &run_.calls;
    inputs.fileCallsKnown = FileCallsKnown();
    inputs.changed = tally_.Changed();
    // laidDown is passed only when SetPayload has run; otherwise it stays unset.
    if (run_.payload) inputs.laidDown = &run_.payload->laidDown;
    run_.verdict = VerdictOf(inputs);
    // The status is cached here so that VerdictLine and SetOutcome can read it later; until this
    // runs, both fall back to the exit status they are given.
    detailedExitStatus_ = DetailedExitStatusOf(*run_.verdict, run_.calls);
    return *detailedExitStatus_;
}

std::string RunReport::VerdictLine(int exitStatus, const std::string& whyOther) const {
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access): called once SetVerdict has set it (Report.h)
    return ::VerdictLine(*run_.verdict, detailedExitStatus_.value_or(exitStatus), exitStatus, whyOther);
}

void RunReport::SetOutcome(int exitStatus, const std::optional<RunError>& error) {
    run_.identity.durationMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_).count();
    RunOutcome& outcome = run_.outcome;
    outcome.exitStatus = exitStatus;
    outcome.error = error;
    // A prediction is recorded only for a dry run that ended without error and had log lines to
    // close its steps.
    if (run_.inputs.dryRun && !error && stepsLogged_) outcome.prediction = tally_.Prediction();
    // What --detailed-exitcode gives, with it or without: where teskhost
    // could not run, or was used wrongly, the status it exits with.
    outcome.detailedExitStatus = error ? exitStatus : detailedExitStatus_.value_or(exitStatus);
}
