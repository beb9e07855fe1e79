// ReportFile.cpp - checking the report's FILE before the run, and putting the report in place after it.
#include "ReportFile.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "HostSystem.h"
#include "ReportJson.h"

namespace {

namespace fs = std::filesystem;

// What stands at FILE before the run: nothing, a regular file, or anything else.
enum class Standing { kNothing, kRegularFile, kOther };

Standing WhatStandsAt(const std::string& path) {
    std::error_code failure;
    const fs::file_status status = fs::status(fs::u8path(path), failure);
    if (status.type() == fs::file_type::not_found) return Standing::kNothing;
    return status.type() == fs::file_type::regular ? Standing::kRegularFile : Standing::kOther;
}

// A report is never near this large: a larger file is none.
constexpr std::size_t kLargestReport = std::size_t(256) << 20;

// Whether the regular file at `path` is a teskhost report.
bool IsAReport(const std::string& path) {
    std::FILE* file = OpenFileToRead(path);
    if (file == nullptr) return false;  // what cannot be read is no report
    std::string bytes;
    char buffer[65536];
    std::size_t got = 0;
    while (bytes.size() <= kLargestReport && (got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        bytes.append(buffer, got);
    }
    const bool whole = std::ferror(file) == 0 && bytes.size() <= kLargestReport;
    (void)std::fclose(file);
    if (!whole) return false;
    return IsReportText(bytes);
}

// Why FILE is left alone, or "": `file` is the file that FILE names, at the
// end of its links.
std::string WhyLeftAlone(const HostOptions& options, const std::string& file) {
    const std::string named =
        "--json '" + options.report + "'" + (file == options.report ? "" : " (a link to '" + file + "')");
    if (NamesAWindowsDevice(file)) {
        return named +
               " names a device of Windows (NUL, CON, PRN, AUX, COM0 to COM9, LPT0 to LPT9, in any folder and "
               "with any extension), not a file: it is left alone";
    }
    if (NamesAFileStream(file)) {
        return named + " names a stream of a file (a ':' in its last part), not a file: it is left alone";
    }
    if (IsOnTheMachine(file)) return named + " is on the machine that the hook sees";
    if (options.hasPayload && IsInFolder(file, options.payload)) {
        return named + " is in the payload folder '" + options.payload +
               "', whose files a run lays down as the product's: it is left alone";
    }
    for (const FolderOfTheRun& folder : MachineFoldersOfTheRun(options)) {
        if (IsInFolder(file, folder.path)) {
            return named + " is in " + folder.what + " ('" + folder.path + "'): it is left alone";
        }
    }
    switch (WhatStandsAt(file)) {
        case Standing::kNothing:
            return "";
        case Standing::kOther:
            return named + " is there and is no regular file (a device, a pipe, a folder): it is left alone";
        case Standing::kRegularFile:
            break;
    }
    // Held, it would still hold the earlier report when the run ends, after
    // a real run has changed the machine.
    const std::string held = WhyReportCannotReplace(file);
    if (!held.empty()) return named + " " + held + ": it is left alone";
    // Made read-only, it is kept from being written over, as git and
    // terraform keep such a file: a report does not replace it silently.
    if (IsReadOnlyFile(file)) {
        return named + " is read-only: a report does not replace it; make it writable, or name another FILE";
    }
    // A report replaces only an earlier report, or an empty file (nothing to
    // lose: mktemp's): a FILE that names anything else (a typing slip away
    // from a machine's file, perhaps) is left alone.
    std::error_code failure;
    if (fs::file_size(fs::u8path(file), failure) == 0 && !failure) return "";
    return IsAReport(file) ? "" : named + " is there and is no teskhost report: it is left alone";
}

}  // namespace

std::string BeginReport(const HostOptions& options, ReportDestination* destination) {
    if (!options.hasReport) return "";
    if (options.report == kReportToStandardOutput) {
        destination->file = stdout;
        destination->toStandardOutput = true;
        return "";
    }
    // Through a link, the report goes to the file that the link leads to,
    // as a shell's redirection writes it; the link stays.
    const std::string path = FileBehindLinks(options.report);
    std::string why = WhyLeftAlone(options, path);
    if (!why.empty()) return why;
    std::string error;
    std::string temporary;
    std::FILE* file = OpenReportFile(path, &temporary, &error);
    if (file == nullptr) return error;
    // Begun, this run's partial file is its claim on FILE: another's there
    // means another run writes FILE now.
    why = AnotherRunWritingTheReport(path, temporary);
    if (!why.empty()) {
        (void)std::fclose(file);
        (void)PutReportInPlace(temporary, path, false, &error);
        return why;
    }
    destination->file = file;
    destination->path = path;
    destination->temporary = temporary;
    RemoveReportIfInterrupted(temporary, path);
    return "";
}

bool EndReport(const ReportDestination& destination, const std::string& text, std::string* why) {
    const bool written = std::fwrite(text.data(), 1, text.size(), destination.file) == text.size() &&
                         std::fflush(destination.file) == 0 && std::ferror(destination.file) == 0;
    if (destination.toStandardOutput) return written;
    const bool closed = std::fclose(destination.file) == 0;
    if (PutReportInPlace(destination.temporary, destination.path, written && closed, why)) {
        KeepReportIfInterrupted();
        return true;
    }
    // The earlier report, checked before the run, would stand for this one.
    std::error_code failure;
    if (WhatStandsAt(destination.path) == Standing::kRegularFile && IsAReport(destination.path)) {
        const bool removed = fs::remove(fs::u8path(destination.path), failure);
        *why += std::string(why->empty() ? "" : "; ") +
                (removed ? "the earlier report at '" + destination.path + "' is removed, as it would stand for this run"
                         : "the earlier report at '" + destination.path + "' cannot be removed: " + failure.message());
    }
    return false;
}
