// teskhost.cpp - runs the hook library as an installer would: load it, open a session, call its phases.
//
// Standard output carries exactly the hook's log lines, one per callback call;
// teskhost's own lines go to standard error.
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "dryrun/DryRun.h"
#include "dryrun/Causes.h"
#include "FixedTexts.h"
#include "HostOptions.h"
#include "HostSystem.h"
#include "Payload.h"
#include "Platform.h"
#include "qlffhook.h"

namespace {

// What ends each log line on standard output: a line break, or NUL (-z).
char lineEnd = '\n';

// A write to standard output that fails is seen once, at the end (ferror).
void QLFFHOOK_CALL PrintLogLine(const char* line) {
    (void)std::fputs(line != nullptr ? line : "(null)", stdout);
    (void)std::fputc(lineEnd, stdout);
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
    PrintLogLine(line);
    if (line == nullptr) return;
    (void)std::fflush(stdout);
    const std::string cause = dryrun::CauseOf(line);
    if (!cause.empty()) Say("teskhost: would fail: %s\n", cause.c_str());
    const std::string doubt = dryrun::DoubtOf(line);
    if (!doubt.empty()) Say("teskhost: might fail: %s\n", doubt.c_str());
}

int UsageError(const std::string& reason) {
    Say("teskhost: %s\n%s", reason.c_str(), kHostUsage);
    return 2;
}

// The host's property map: the entries in the order given, then the end entry.
std::vector<PropertyEntry> BuildPropertyMap(const HostOptions& options) {
    std::vector<PropertyEntry> map;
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
    const bool assumed = dryrun::AssumeProductFilesChanged(PayloadFolder(options), options.payload, installFolder,
                                                           options.installMode == InstallMode_Uninstall, &said, &error);
    for (const std::string& line : said) Say("teskhost: %s\n", line.c_str());
    if (!assumed) Say("teskhost: %s\n", error.c_str());
    return assumed;
}

// After pre-payload an installer changes the product's files: it lays the
// payload down (install, reinstall) or takes it away (uninstall). False when
// that stopped half-way; it is said on standard error.
bool ChangeProductFiles(const HostOptions& options, const InstallFolder& installFolder) {
    std::string error;
    const bool removing = options.installMode == InstallMode_Uninstall;
    std::vector<std::string> staying;
    const long files = removing ? RemovePayload(PayloadFolder(options), installFolder, &staying, &error)
                                : LayDownPayload(PayloadFolder(options), installFolder, &error);
    // As DeleteFileW leaves them, and an installer's uninstall goes on past them.
    for (const std::string& file : staying) Say("teskhost: %s\n", file.c_str());
    if (files < 0) {
        Say("teskhost: FAILED half-way: %s; the remaining phases and close-session run all the same, as an "
            "installer's failure path calls them\n",
            error.c_str());
        return false;
    }
    Say("teskhost: %s %ld files of %s %s %s\n", removing ? "removed" : "laid down", files, options.payload.c_str(),
        removing ? "from" : "into", installFolder.shown.u8string().c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // The user's locale, as command-line tools take it, for teskhost's own
    // messages. (The hook's log is in the machine's ANSI code page.)
    (void)std::setlocale(LC_ALL, "");
    UseBinaryStandardStreams();
    const HostParseResult parsed = ParseHostArguments(ProgramArguments(argc, argv));
    if (!parsed.error.empty()) {
        return UsageError(parsed.error);
    }
    const HostOptions& options = parsed.options;
    if (options.help) {
        return std::fputs(kHostUsage, stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
    }
    std::string error;
    if (options.hasRoot && !SetMachineRoot(options.root, &error)) {
        return UsageError(error);
    }
    if (options.nullTerminated) lineEnd = '\0';
    const std::string machineProblem = MachineProblem();
    if (!machineProblem.empty()) Say("teskhost: %s\n", machineProblem.c_str());

    if (!HoldFiles(options.holds, &error)) {
        return UsageError(error);
    }

    HookEntryPoints hook;
    if (options.dryRun) {
        // The hook's own code, built into teskhost over a platform that predicts.
        hook.initSession = TeskInstallerCustomHookInitSession;
        hook.proc = TeskInstallerCustomHookProc;
        hook.closeSession = TeskInstallerCustomHookCloseSession;
    } else {
        const std::string library = options.library.empty() ? DefaultLibraryPath() : options.library;
        if (!LoadHookLibrary(library, &hook, &error)) {
            Say("teskhost: %s\n", error.c_str());
            return 1;
        }
    }

    // Everything that can be checked is checked before the first call: a run
    // that stops half-way leaves the machine changed.
    InstallFolder installFolder;
    if (options.hasPayload) {
        std::error_code failure;
        if (!std::filesystem::is_directory(PayloadFolder(options), failure)) {
            return UsageError("--payload '" + options.payload + "' is not a folder");
        }
        const std::string* installDir = InstallDirProperty(options);
        if (installDir == nullptr) {
            return UsageError("--payload needs --property INSTALLDIR=...");
        }
        if (!InstallDirFolder(*installDir, &installFolder, &error) ||
            !CheckPayloadTarget(PayloadFolder(options), installFolder, options.installMode == InstallMode_Uninstall,
                                &error)) {
            return UsageError(error);
        }
    }

    if (options.dryRun) {
        dryrun::SetInstallDir(options.noProperties ? nullptr : InstallDirProperty(options));
        for (const std::string& line : dryrun::Assumptions(options.wholeRun, options.hasPayload)) {
            Say("teskhost: %s\n", line.c_str());
        }
    }
    const std::vector<PropertyEntry> propertyMap = BuildPropertyMap(options);
    int exitStatus = 0;
    bool payloadFailed = false;
    for (const HostCall& call : options.calls) {
        const int32_t result = Call(hook, options, call, options.noProperties ? nullptr : propertyMap.data());
        (void)std::fflush(stdout);
        if (call.kind == HostCall::Kind::Phase) {
            Say("teskhost: %s %s -> %d\n", options.modeLabel.c_str(), call.label.c_str(), static_cast<int>(result));
        } else {
            Say("teskhost: %s -> %d\n", call.label.c_str(), static_cast<int>(result));
        }
        if (exitStatus == 0 && result != 0) {
            exitStatus = result;
        }
        if (options.hasPayload && call.kind == HostCall::Kind::Phase && call.entryMode == EntryMode_PrePayload) {
            const bool changed = options.dryRun ? AssumeProductFilesChanged(options, installFolder)
                                                : ChangeProductFiles(options, installFolder);
            if (!changed) payloadFailed = true;
        }
    }
    // Log lines that never reached standard output (a full disk, a closed
    // pipe) are a failure of the run, not a success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        Say("teskhost: the log lines could not all be written to standard output\n");
        return 1;
    }
    return payloadFailed ? 1 : exitStatus;
}
