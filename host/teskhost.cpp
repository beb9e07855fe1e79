// teskhost.cpp - runs the hook library as an installer would: load it, open a session, call its phases.
//
// Standard output carries exactly the hook's log lines, one per callback call
// (or, with --json -, the report of the run in their place); teskhost's own
// lines go to standard error.
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "dryrun/DryRun.h"
#include "dryrun/Causes.h"
#include "FileCallRecord.h"
#include "FixedTexts.h"
#include "HostOptions.h"
#include "HostSystem.h"
#include "Holds.h"
#include "Outcome.h"
#include "Payload.h"
#include "Platform.h"
#include "Prediction.h"
#include "Report.h"
#include "ReportFile.h"
#include "ReportJson.h"
#include "RunLock.h"
#include "WindowsErrors.h"
#include "qlffhook.h"

namespace {

// What ends each log line on standard output: a line break, or NUL (-z).
char lineEnd = '\n';
// False when standard output carries the report (--json -) in place of the lines.
bool printLines = true;
// The report of this run: always kept, written where --json says.
RunReport* report = nullptr;

// A write to standard output that fails is seen once, at the end (ferror).
void PrintLine(const char* line) {
    if (!printLines) return;
    (void)std::fputs(line != nullptr ? line : "(null)", stdout);
    (void)std::fputc(lineEnd, stdout);
}

void QLFFHOOK_CALL PrintLogLine(const char* line) {
    PrintLine(line);
    report->AddLine(line, nullptr);
}

// One of teskhost's own lines on standard error; nothing is left to tell if
// that fails.
void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Say(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    (void)std::vfprintf(stderr, format, arguments);
    va_end(arguments);
}

// A dry run's callback: the line as a real run prints it, and on standard
// error why the step that it closes would fail, or what could not be known
// of a step predicted to succeed.
void QLFFHOOK_CALL PrintLogLineAndCause(const char* line) {
    PrintLine(line);
    StepPrediction prediction;
    const bool predicted = line != nullptr && PredictStep(line, &prediction);
    report->AddLine(line, predicted ? &prediction : nullptr);
    if (!predicted) return;
    (void)std::fflush(stdout);
    Say("teskhost: %s fail: %s\n", prediction.fails ? "would" : "might", prediction.cause.c_str());
}

int UsageError(const std::string& reason) {
    Say("teskhost: %s\n%s", reason.c_str(), kHostUsage);
    return kExitUsage;
}

// The file calls that a dry run predicted since it last asked, each with its answer.
std::vector<FileCall> PredictedFileCalls() {
    std::vector<FileCall> calls;
    for (dryrun::PredictedCall& predicted : dryrun::TakePredictedCalls()) {
        calls.push_back(FileCall{std::move(predicted.record), std::move(predicted.answer)});
    }
    return calls;
}

// The file calls that the loaded library made since they were last asked for.
std::vector<FileCall> MadeFileCalls() {
    std::vector<FileCall> calls;
    for (platform::FileCallRecord& record : RecordedFileCalls()) calls.push_back(FileCall{std::move(record), {}});
    return calls;
}

// The host's property map: the entries in the order given, then the end entry.
std::vector<PropertyEntry> BuildPropertyMap(const HostOptions& options) {
    std::vector<PropertyEntry> map;
    map.reserve(options.properties.size() + 1);
    for (const auto& property : options.properties) {
        map.push_back(PropertyEntry{property.first.c_str(), property.second.c_str()});
    }
    map.push_back(PropertyEntry{nullptr, nullptr});
    return map;
}

int32_t Call(const HookEntryPoints& hook, const HostOptions& options, const HostCall& call,
             const PropertyEntry* propertyMap) {
    const LogCallback callback = options.noCallback ? nullptr : options.dryRun ? PrintLogLineAndCause : PrintLogLine;
    switch (call.kind) {
        case HostCall::Kind::InitSession:
            return hook.initSession();
        case HostCall::Kind::CloseSession:
            return hook.closeSession();
        case HostCall::Kind::Phase:
            break;
    }
    return hook.proc(propertyMap, call.entryMode, options.installMode, 0, callback);
}

// The INSTALLDIR value given with --property, or null.
const std::string* InstallDirProperty(const HostOptions& options) {
    for (const auto& property : options.properties) {
        if (property.first == SharedProcs::text::kInstallDirProperty) return &property.second;
    }
    return nullptr;
}

// The --payload folder; its text is UTF-8, as every argument is.
std::filesystem::path PayloadFolder(const HostOptions& options) { return std::filesystem::u8path(options.payload); }

// A dry run changes no product files: the phases after pre-payload are
// predicted as if the installer had laid the payload down, or taken it away.
bool AssumeProductFilesChanged(const HostOptions& options, const InstallFolder& installFolder) {
    std::vector<std::string> said;
    std::string error;
    long files = 0;
    const bool removing = options.installMode == InstallMode_Uninstall;
    const bool assumed = dryrun::AssumeProductFilesChanged(PayloadFolder(options), options.payload, installFolder,
                                                           removing, &said, &files, &error);
    for (const std::string& line : said) Say("teskhost: %s\n", line.c_str());
    if (!assumed) {
        Say("teskhost: %s\n", error.c_str());
        said.push_back(error);
    }
    report->SetPayload(PayloadChange{
        removing, options.payload, Utf8Of(installFolder.windows), assumed ? files : 0, assumed, said, {}});
    return assumed;
}

// After pre-payload an installer changes the product's files: it lays the
// payload down (install, reinstall) or takes it away (uninstall). False when
// that stopped half-way; it is said on standard error.
bool ChangeProductFiles(const HostOptions& options, const InstallFolder& installFolder) {
    std::string error;
    const bool removing = options.installMode == InstallMode_Uninstall;
    std::vector<std::string> staying;
    long laidDown = 0;  // before a failure half-way too
    const long files = removing ? RemovePayload(PayloadFolder(options), installFolder, &staying, &error)
                                : LayDownPayload(PayloadFolder(options), installFolder, &laidDown, &error);
    // As DeleteFileW leaves them, and an installer's uninstall goes on past them.
    for (const std::string& file : staying) Say("teskhost: %s\n", file.c_str());
    std::vector<std::string> said = staying;
    if (files < 0) {
        Say("teskhost: FAILED half-way: %s; the remaining phases and close-session run all the same, as an "
            "installer's failure path calls them\n",
            error.c_str());
        said.push_back("FAILED half-way: " + error);
    } else {
        said.push_back(std::string(removing ? "removed " : "laid down ") + std::to_string(files) + " files of " +
                       options.payload + (removing ? " from " : " into ") + installFolder.shown.u8string());
        Say("teskhost: %s\n", said.back().c_str());
    }
    // What was changed before a failure counts: the machine holds it. The
    // payload's files are laid down in the order in which they are listed.
    std::vector<std::u16string> laidDownPaths;
    std::vector<std::string> listed;
    std::string unlisted;
    if (!removing && ListPayloadFiles(PayloadFolder(options), &listed, &unlisted)) {
        const std::size_t count = static_cast<std::size_t>(files >= 0 ? files : laidDown);
        for (std::size_t i = 0; i < listed.size() && i < count; ++i) {
            laidDownPaths.push_back(InstalledPath(installFolder, listed[i]));
        }
    }
    report->SetPayload(PayloadChange{removing, options.payload, Utf8Of(installFolder.windows),
                                     files >= 0 ? files : laidDown, files >= 0, said, std::move(laidDownPaths)});
    return files >= 0;
}

// Writes the report with its outcome, and returns the exit status: 1 when it
// could not be written.
int Finish(const ReportDestination& destination, int exitStatus, const std::optional<RunError>& error = std::nullopt) {
    if (destination.file == nullptr) return exitStatus;
    report->SetProgramsNotLookedInto(platform::ProgramsNotLookedInto());
    report->SetOutcome(exitStatus, error);
    std::string why;
    if (EndReport(destination, ReportText(report->Ran()), &why)) return exitStatus;
    Say("teskhost: the report could not be written%s%s\n", why.empty() ? "" : ": ", why.c_str());
    return ExitStatusWithoutReport(exitStatus);
}

// A usage error found once the report is begun: said, and reported with its code.
int UsageErrorReported(const ReportDestination& destination, ErrorCode code, const std::string& reason) {
    return Finish(destination, UsageError(reason), RunError{code, reason});
}

// The hook that a run calls: built into teskhost for a dry run, else the
// library, loaded. The report learns which, its version, and how its file
// calls are recorded.
bool FindHook(const HostOptions& options, bool recordFileCalls, HookEntryPoints* hook, std::string* error) {
    if (options.dryRun) {
        // The hook's own code, built into teskhost over a platform that predicts.
        hook->initSession = TeskInstallerCustomHookInitSession;
        hook->proc = TeskInstallerCustomHookProc;
        hook->closeSession = TeskInstallerCustomHookCloseSession;
        report->SetHook("", QLFF_VERSION, VersionFrom::kBuiltIntoTeskhost);
        report->SetFileCallRecording(FileCallRecording::kPredicted);
        return true;
    }
    const std::string library = options.library.empty() ? DefaultLibraryPath() : options.library;
    if (!LoadHookLibrary(library, hook, error)) return false;
    VersionFrom from = VersionFrom::kVersionNote;
    const std::string version = LoadedLibraryVersion(*hook, &from);
    report->SetHook(library, version, from);
    FileCallRecording how = FileCallRecording::kNone;
    std::string whyNot = "neither a report nor a detailed exit status was asked for";
    if (!recordFileCalls || !StartRecordingFileCalls(*hook, &how, &whyNot)) {
        if (recordFileCalls) Say("teskhost: the file calls are not in the report: %s\n", whyNot.c_str());
        report->SetFileCallRecording(FileCallRecording::kNone, whyNot);
    } else {
        report->SetFileCallRecording(how);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything is opened: no file that teskhost opens takes the
    // number of a standard stream that it was started without.
    MissingStandardStreams missing;
    if (!KeepStandardStreamsTaken(&missing)) {
        Say("teskhost: a standard stream is closed, and the null device cannot be opened in its place\n");
        return kExitCannotRun;
    }
    // The user's locale, as command-line tools take it, for teskhost's own
    // messages. (The hook's log is in the machine's ANSI code page.)
    (void)std::setlocale(LC_ALL, "");
    UseBinaryStandardStreams();
    const std::vector<std::string> commandLine = ProgramCommandLine(argc, argv);
    const HostParseResult parsed = ParseHostArguments(
        std::vector<std::string>(commandLine.begin() + (commandLine.empty() ? 0 : 1), commandLine.end()));
    const HostOptions& options = parsed.options;
    if (options.help) {
        return std::fputs(kHostUsage, stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : kExitCannotRun;
    }
    // A command line that names no FILE that can be read has no report.
    if (!parsed.error.empty() && !options.hasReport) return UsageError(parsed.error);
    // A report to a standard output that is the null device would be lost.
    if (options.hasReport && options.report == kReportToStandardOutput && missing.output) {
        return UsageError(parsed.error.empty() ? "--json - writes the report to standard output, which teskhost was "
                                                 "started without: no report would be written"
                                               : parsed.error);
    }
    RunReport runReport(options, commandLine);
    report = &runReport;
    platform::SetLookingTime(options.lookTimeMs);
    std::string error;
    std::string usageError = parsed.error;
    ErrorCode usageCode = ErrorCode::kCommandLine;
    if (options.hasRoot && !SetMachineRoot(options.root, &error) && usageError.empty()) {
        usageError = error;
        usageCode = ErrorCode::kRootWithoutEmulation;
    }
    // The report's file is begun first: a run whose report cannot be begun
    // changes nothing. From here on every end of the run writes the report.
    ReportDestination destination;
    const std::string refused = BeginReport(options, &destination);
    if (!refused.empty()) {
        if (!usageError.empty()) Say("teskhost: %s\n", refused.c_str());
        return UsageError(usageError.empty() ? refused : usageError);
    }
    if (destination.toStandardOutput) printLines = false;
    runReport.SetMachine(DescribeMachine());
    if (!parsed.error.empty()) runReport.SetInputsUnread();
    if (!usageError.empty()) return UsageErrorReported(destination, usageCode, usageError);
    // A run owns its machine from here to its end: another run on it is
    // refused before anything changes.
    if (const std::optional<MachineRefusal> refused = TakeTheMachine()) {
        return UsageErrorReported(destination, refused->code, refused->why);
    }
    if (options.nullTerminated) lineEnd = '\0';
    const std::string machineProblem = MachineProblem();
    if (!machineProblem.empty()) Say("teskhost: %s\n", machineProblem.c_str());

    if (!HoldFiles(options.holds, &error)) {
        return UsageErrorReported(destination, ErrorCode::kHoldNotMade, error);
    }

    // The steps and the verdict are read from the file calls too.
    const bool judged = options.hasReport || options.detailedExitCode;
    HookEntryPoints hook;
    if (!FindHook(options, judged, &hook, &error)) {
        Say("teskhost: %s\n", error.c_str());
        return Finish(destination, ExitStatusOf(ErrorCode::kLibraryNotLoaded),
                      RunError{ErrorCode::kLibraryNotLoaded, error});
    }

    // Everything that can be checked is checked before the first call: a run
    // that stops half-way leaves the machine changed.
    InstallFolder installFolder;
    if (options.hasPayload) {
        std::error_code failure;
        if (!std::filesystem::is_directory(PayloadFolder(options), failure)) {
            return UsageErrorReported(destination, ErrorCode::kPayloadNotAFolder,
                                      "--payload '" + options.payload + "' is not a folder");
        }
        const std::string* installDir = InstallDirProperty(options);
        if (installDir == nullptr) {
            return UsageErrorReported(destination, ErrorCode::kPayloadWithoutInstallDir,
                                      "--payload needs --property INSTALLDIR=...");
        }
        if (!InstallDirFolder(*installDir, &installFolder, &error)) {
            return UsageErrorReported(destination, ErrorCode::kInstallDirNotUsable, error);
        }
        if (!CheckPayloadTarget(PayloadFolder(options), installFolder, options.installMode == InstallMode_Uninstall,
                                &error)) {
            return UsageErrorReported(destination, ErrorCode::kPayloadTargetRefused, error);
        }
    }

    // Why a copy is not tried, in a dry run's causes and in each run's steps.
    dryrun::SetInstallDir(options.noProperties ? nullptr : InstallDirProperty(options));
    if (options.dryRun) {
        for (const std::string& line : dryrun::Assumptions(options.wholeRun, options.hasPayload)) {
            Say("teskhost: %s\n", line.c_str());
        }
    }
    const std::vector<PropertyEntry> propertyMap = BuildPropertyMap(options);
    RunEnd end;
    end.detailed = options.detailedExitCode;
    for (const HostCall& call : options.calls) {
        runReport.BeginCall(call);
        const int32_t result = Call(hook, options, call, options.noProperties ? nullptr : propertyMap.data());
        runReport.EndCall(result, options.dryRun ? PredictedFileCalls() : MadeFileCalls());
        if (judged && call.kind == HostCall::Kind::Phase) runReport.SetSteps();
        (void)std::fflush(stdout);
        if (call.kind == HostCall::Kind::Phase) {
            Say("teskhost: %s %s -> %d\n", options.modeLabel.c_str(), call.label.c_str(), static_cast<int>(result));
        } else {
            Say("teskhost: %s -> %d\n", call.label.c_str(), static_cast<int>(result));
        }
        if (end.firstNonzeroResult == 0) end.firstNonzeroResult = result;
        if (options.hasPayload && call.kind == HostCall::Kind::Phase && call.entryMode == EntryMode_PrePayload) {
            const bool changed = options.dryRun ? AssumeProductFilesChanged(options, installFolder)
                                                : ChangeProductFiles(options, installFolder);
            if (!changed) end.payloadFailed = true;
        }
    }
    if (judged) {
        end.detailedExitStatus = runReport.SetVerdict(options, options.noProperties ? nullptr : propertyMap.data());
    }
    end.linesLost = printLines && (std::fflush(stdout) != 0 || std::ferror(stdout) != 0);
    const int exitStatus = ExitStatusOfRun(end);
    std::optional<RunError> failure;
    if (const std::optional<ErrorCode> code = ErrorOfRun(end)) {
        const bool linesLost = *code == ErrorCode::kLinesNotWritten;
        failure = RunError{*code, linesLost ? "the log lines could not all be written to standard output"
                                            : "the payload could not be changed"};
        if (linesLost) Say("teskhost: %s\n", failure->message.c_str());
    }
    const int finished = Finish(destination, exitStatus, failure);
    // Said last, with the status that the run exits with, as its report says it.
    if (options.detailedExitCode) {
        const std::string why = finished != exitStatus ? "the report could not be written"
                                : failure              ? failure->message
                                                       : "";
        Say("teskhost: %s\n", runReport.VerdictLine(finished, why).c_str());
    }
    return finished;
}
