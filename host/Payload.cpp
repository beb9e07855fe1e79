// Payload.cpp - walking a payload tree into the install folder and out of it again.
#include "Payload.h"

#include <algorithm>
#include <cctype>
#include <system_error>
#include <vector>

#include "DryRun.h"
#include "DryRunCauses.h"
#include "HostSystem.h"

namespace fs = std::filesystem;

namespace {

struct PayloadEntry {
    std::string relative;  // '/' between its parts
    bool isFolder;
};

// The payload's folders and files, parents before what they hold. A link in
// the payload counts as what it points to; its folders are not descended.
bool ListPayload(const fs::path& payload, std::vector<PayloadEntry>* entries, std::string* error) {
    std::error_code failure;
    for (auto it = fs::recursive_directory_iterator(payload, failure); !failure && it != fs::end(it);
         it.increment(failure)) {
        const std::string relative = it->path().lexically_relative(payload).generic_string();
        if (it->is_directory(failure)) {
            entries->push_back({relative, true});
        } else if (it->is_regular_file(failure)) {
            entries->push_back({relative, false});
        } else if (!failure) {
            *error = it->path().string() + " is neither a file nor a folder";
            return false;
        }
    }
    if (failure) {
        *error = "cannot read " + payload.string() + ": " + failure.message();
        return false;
    }
    return true;
}

}  // namespace

bool ListPayloadFiles(const fs::path& payload, std::vector<std::string>* files, std::string* error) {
    std::vector<PayloadEntry> entries;
    if (!ListPayload(payload, &entries, error)) return false;
    for (const PayloadEntry& entry : entries) {
        if (!entry.isFolder) files->push_back(entry.relative);
    }
    return true;
}

std::u16string InstalledPath(const InstallFolder& folder, const std::string& relative) {
    const std::u16string wide = fs::u8path(relative).u16string();
    std::u16string path = folder.windows + u"\\";
    for (const char16_t c : wide) path += c == u'/' ? u'\\' : c;
    return path;
}

bool IsFolderBelowDriveRoot(const std::string& installDir) {
    const auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
    const std::size_t last = installDir.find_last_not_of("\\/");
    return installDir.size() >= 4 && std::isalpha(static_cast<unsigned char>(installDir[0])) && installDir[1] == ':' &&
           isSeparator(installDir[2]) && !isSeparator(installDir[3]) && last != std::string::npos && last >= 3;
}

bool CheckPayloadTarget(const fs::path& payload, const InstallFolder& folder, bool removing, std::string* error) {
    if (!CheckInstallDrive(folder, error)) return false;
    // The install folder itself and the folders above it; missing ones are made.
    const EntryKind place = InstallEntryKind(folder, "");
    if (place == EntryKind::kFile || place == EntryKind::kBlocked) {
        *error = "INSTALLDIR " + folder.shown.u8string() +
                 (place == EntryKind::kFile ? " is a file, not a folder"
                                            : " is, or lies behind, a link, a reparse point or a file");
        return false;
    }
    std::vector<PayloadEntry> entries;
    if (!ListPayload(payload, &entries, error)) return false;
    for (const PayloadEntry& entry : entries) {
        const EntryKind kind = InstallEntryKind(folder, entry.relative);
        const fs::path shown = folder.shown / fs::u8path(entry.relative);
        const bool clash = entry.isFolder ? kind == EntryKind::kFile : kind == EntryKind::kFolder;
        if (kind == EntryKind::kBlocked) {
            *error =
                shown.u8string() + " is a link, a reparse point or lies behind one: teskhost changes nothing there";
            return false;
        }
        if (clash && !removing) {
            *error = "cannot lay down " + payload.u8string() + ": " + shown.u8string() + " is a " +
                     (kind == EntryKind::kFile ? "file" : "folder") + " where the payload has a " +
                     (entry.isFolder ? "folder" : "file");
            return false;
        }
        if (removing || entry.isFolder || kind != EntryKind::kFile) continue;
        // A file of the product that the payload writes over: as CopyFileW
        // would answer, from the same checks as the dry run's.
        uint32_t attributes = 0;
        const dryrun::Answer answer =
            dryrun::PredictCopy(nullptr, InstalledPath(folder, entry.relative), false, &attributes);
        if (answer.error != 0) {
            *error = "cannot lay down " + payload.u8string() + ": " + Utf8Of(InstalledPath(folder, entry.relative)) +
                     " cannot be written over: " + dryrun::DescribeError(answer.error, answer.why);
            return false;
        }
    }
    return true;
}

long LayDownPayload(const fs::path& payload, const InstallFolder& folder, std::string* error) {
    std::vector<PayloadEntry> entries;
    if (!ListPayload(payload, &entries, error) || !MakeInstallSubfolder(folder, "", error)) return -1;
    long files = 0;
    for (const PayloadEntry& entry : entries) {
        const bool done = entry.isFolder
                              ? MakeInstallSubfolder(folder, entry.relative, error)
                              : CopyIntoInstallFolder(folder, payload / entry.relative, entry.relative, error);
        if (!done) {
            *error = "cannot lay down " + payload.string() + " into " + folder.shown.string() + ": " + *error;
            return -1;
        }
        if (!entry.isFolder) ++files;
    }
    return files;
}

long RemovePayload(const fs::path& payload, const InstallFolder& folder, std::string* error) {
    std::vector<PayloadEntry> entries;
    if (!ListPayload(payload, &entries, error)) return -1;
    long files = 0;
    for (const PayloadEntry& entry : entries) {
        if (!entry.isFolder && RemoveFromInstallFolder(folder, entry.relative, false)) ++files;
    }
    // Deepest first; a folder that still holds something of another origin stays.
    std::reverse(entries.begin(), entries.end());
    entries.push_back({"", true});
    for (const PayloadEntry& entry : entries) {
        if (entry.isFolder) RemoveFromInstallFolder(folder, entry.relative, true);
    }
    return files;
}
