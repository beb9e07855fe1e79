// FileCallRecord.cpp - a file call seen before and after it is made, and its form in teskhost's report.
#include "FileCallRecord.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "FileHolds.h"
#include "Platform.h"
#include "Unicode.h"
#include "WindowsErrors.h"

namespace platform {

namespace {

std::string Utf8(const std::u16string& text) { return EncodeUtf8Replacing(text.data(), text.size()); }

bool IsThere(uint32_t attributes) { return attributes != kInvalidFileAttributes; }

bool IsFolder(uint32_t attributes) { return IsThere(attributes) && (attributes & kFileAttributeDirectory) != 0; }

// Whether `path` lies inside `folder`.
bool IsInside(const std::u16string& path, const std::u16string& folder) {
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == u'\\';
}

FileChange Change(FileChange::Kind kind, const std::u16string& path, bool folder) {
    FileChange change;
    change.kind = kind;
    change.path = path;
    change.folder = folder;
    return change;
}

// Whether a name that gives no attributes now is still in its folder.
bool Stays(const MachineView& view, const std::u16string& path) {
    return view.nameStays != nullptr && view.nameStays(path);
}

// The entries of a folder delete that are gone now: the folder alone when
// it is gone, else each entry gone whose folder stays; a name that stays,
// its deletion pending, with each entry gone from it.
std::vector<FileChange> GoneFromFolders(const SeenBefore& before, const MachineView& view) {
    std::vector<FileChange> changes;
    std::vector<std::u16string> gone;
    for (const SeenBefore::Entry& entry : before.entries) {
        if (!IsThere(entry.attributes) || IsThere(view.attributesOf(entry.path))) continue;
        const bool inGoneFolder = std::any_of(
            gone.begin(), gone.end(), [&entry](const std::u16string& folder) { return IsInside(entry.path, folder); });
        if (inGoneFolder) continue;
        if (Stays(view, entry.path)) {
            changes.push_back(Change(FileChange::Kind::kDeletePending, entry.path, IsFolder(entry.attributes)));
            continue;
        }
        gone.push_back(entry.path);
        changes.push_back(Change(FileChange::Kind::kDeleted, entry.path, IsFolder(entry.attributes)));
    }
    return changes;
}

}  // namespace

nlohmann::ordered_json HolderJson(const Holder& holder) {
    using json = nlohmann::ordered_json;
    json entry = {{"processId", holder.processId != 0 ? json(holder.processId) : json(nullptr)},
                  {"image", holder.image.empty() ? json(nullptr) : json(holder.image)},
                  {"kind", HoldKindText(holder.hold.kind)}};
    if (holder.hold.kind == FileHold::Kind::kOpen) {
        const std::string access = AccessText(holder.hold.access);
        entry["access"] = access.empty() ? json(nullptr) : json(access);
    }
    if (holder.hold.kind == FileHold::Kind::kOpen || holder.hold.kind == FileHold::Kind::kOpenFolder) {
        entry["sharing"] = SharingText(holder.hold.sharing);
    }
    return entry;
}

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
            return "SetFileAttributesW";
    }
    return "";
}

const char* ChangeKindName(FileChange::Kind kind) {
    switch (kind) {
        case FileChange::Kind::kCreated:
            return "created";
        case FileChange::Kind::kReplaced:
            return "replaced";
        case FileChange::Kind::kDeleted:
            return "deleted";
        case FileChange::Kind::kDeletePending:
            return "deletePending";
        case FileChange::Kind::kAttributes:
            return "attributes";
    }
    return "";
}

SeenBefore SeeBefore(FileFunction function, const std::vector<std::u16string>& paths, const MachineView& view) {
    SeenBefore before;
    before.function = function;
    const auto see = [&before, &view](const std::u16string& path) {
        before.entries.push_back({path, view.attributesOf(path)});
    };
    switch (function) {
        case FileFunction::kCopyFile:
            if (paths.size() == 2) see(paths[1]);
            break;
        case FileFunction::kDeleteFile:
        case FileFunction::kSetFileAttributes:
            if (!paths.empty()) see(paths[0]);
            break;
        case FileFunction::kFileOperation:
            for (const std::u16string& path : paths) {
                see(path);
                if (!IsFolder(before.entries.back().attributes) || view.entriesBelow == nullptr) continue;
                for (const std::u16string& inside : view.entriesBelow(path)) see(inside);
            }
            break;
        case FileFunction::kGetFileAttributes:
            break;
    }
    return before;
}

std::vector<FileChange> SeeChanges(const SeenBefore& before, bool succeeded, const MachineView& view) {
    if (before.function == FileFunction::kFileOperation) return GoneFromFolders(before, view);
    if (before.entries.empty() || !succeeded) return {};
    const SeenBefore::Entry& target = before.entries.front();
    const uint32_t now = view.attributesOf(target.path);
    switch (before.function) {
        case FileFunction::kCopyFile:
            if (!IsThere(now)) return {};
            return {Change(IsThere(target.attributes) ? FileChange::Kind::kReplaced : FileChange::Kind::kCreated,
                           target.path, false)};
        case FileFunction::kDeleteFile:
            if (!IsThere(target.attributes)) return {};
            return {Change(IsThere(now) || Stays(view, target.path) ? FileChange::Kind::kDeletePending
                                                                    : FileChange::Kind::kDeleted,
                           target.path, false)};
        case FileFunction::kSetFileAttributes: {
            if (now == target.attributes || !IsThere(now)) return {};
            FileChange change = Change(FileChange::Kind::kAttributes, target.path, IsFolder(now));
            change.attributesBefore = target.attributes;
            change.attributesAfter = now;
            return {change};
        }
        case FileFunction::kFileOperation:
        case FileFunction::kGetFileAttributes:
            break;
    }
    return {};
}

nlohmann::ordered_json FileCallJson(const FileCallRecord& record) {
    nlohmann::ordered_json paths = nlohmann::ordered_json::array();
    for (const std::u16string& path : record.paths) paths.push_back(Utf8(path));
    const std::string name = ErrorName(record.error);
    nlohmann::ordered_json call = {
        {"function", FunctionName(record.function)},
        {"paths", std::move(paths)},
        {"result",
         {{"returned", record.returned},
          {"code", record.error},
          {"name", name.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(name)}}},
    };
    if (record.withAttributes) call["attributes"] = record.attributes;
    nlohmann::ordered_json changes = nlohmann::ordered_json::array();
    for (const FileChange& change : record.changes) {
        nlohmann::ordered_json entry = {
            {"change", ChangeKindName(change.kind)}, {"path", Utf8(change.path)}, {"folder", change.folder}};
        if (change.kind == FileChange::Kind::kAttributes) {
            entry["attributesBefore"] = change.attributesBefore;
            entry["attributesAfter"] = change.attributesAfter;
        }
        changes.push_back(std::move(entry));
    }
    call["changes"] = std::move(changes);
    nlohmann::ordered_json holders = nlohmann::ordered_json::array();
    for (const Holder& holder : record.holders) holders.push_back(HolderJson(holder));
    call["holders"] = std::move(holders);
    return call;
}

}  // namespace platform
