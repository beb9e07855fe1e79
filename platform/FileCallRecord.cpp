// FileCallRecord.cpp - a file call seen before and after it is made: what it may change, and what it changed.
#include "FileCallRecord.h"

#include <algorithm>

#include "Platform.h"

namespace platform {

namespace {

// attributesOf gives kInvalidFileAttributes when nothing is at the path, so any other value means
// something is there.
bool IsThere(uint32_t attributes) { return attributes != kInvalidFileAttributes; }

bool IsFolder(uint32_t attributes) { return IsThere(attributes) && (attributes & kFileAttributeDirectory) != 0; }

// Whether `path` lies inside `folder`.
bool IsInside(const std::u16string& path, const std::u16string& folder) {
    // The backslash after the folder's name keeps C:\a\bc from counting as inside C:\a\b, and a
    // path equal to the folder is not inside it.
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
    // A view without nameStays counts every name that gives no attributes as gone.
    return view.nameStays != nullptr && view.nameStays(path);
}

// The entries of a folder delete that are gone now: the folder alone when
// it is gone, else each entry gone whose folder stays; a name that stays,
// its deletion pending, with each entry gone from it.
std::vector<FileChange> GoneFromFolders(const SeenBefore& before, const MachineView& view) {
    std::vector<FileChange> changes;
    std::vector<std::u16string> gone;
    for (const SeenBefore::Entry& entry : before.entries) {
        // Only entries that were there before and give no attributes now count; what was missing
        // before, or is still there, changed nothing.
        if (!IsThere(entry.attributes) || IsThere(view.attributesOf(entry.path))) continue;
        // SeeBefore puts each folder before what entriesBelow lists inside it, so a gone folder is
        // in `gone` before its contents come up: deleting C:\a with C:\a\f in it gives one
        // kDeleted, C:\a.
        const bool inGoneFolder = std::any_of(
            gone.begin(), gone.end(), [&entry](const std::u16string& folder) { return IsInside(entry.path, folder); });
        if (inGoneFolder) continue;
        // A pending folder is not added to `gone`, so each entry inside it that is gone is listed
        // on its own.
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

// Records only what the function may change: a copy's target but not its source, the one path of a
// delete or attribute set, and each listed path of a folder delete; GetFileAttributes records
// nothing.
SeenBefore SeeBefore(FileFunction function, const std::vector<std::u16string>& paths, const MachineView& view) {
    SeenBefore before;
    before.function = function;
    const auto see = [&before, &view](const std::u16string& path) {
        before.entries.push_back({path, view.attributesOf(path)});
    };
    switch (function) {
        case FileFunction::kCopyFile:
            // A copy with other than two paths records nothing, and SeeChanges then reports
            // nothing for it.
            if (paths.size() == 2) see(paths[1]);
            break;
        case FileFunction::kDeleteFile:
        case FileFunction::kSetFileAttributes:
            if (!paths.empty()) see(paths[0]);
            break;
        case FileFunction::kFileOperation:
            for (const std::u16string& path : paths) {
                see(path);
                // back() is the entry just pushed for this path; a file, a missing path or a view
                // that cannot list adds nothing below it.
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
    // Folder deletes are looked at whether or not they succeeded, since the shell may have deleted
    // entries before the one it stopped at.
    if (before.function == FileFunction::kFileOperation) return GoneFromFolders(before, view);
    if (before.entries.empty() || !succeeded) return {};
    const SeenBefore::Entry& target = before.entries.front();
    const uint32_t now = view.attributesOf(target.path);
    switch (before.function) {
        case FileFunction::kCopyFile:
            if (!IsThere(now)) return {};
            // A target with kInvalidFileAttributes before and attributes now gives kCreated; one
            // that had attributes before gives kReplaced.
            return {Change(IsThere(target.attributes) ? FileChange::Kind::kReplaced : FileChange::Kind::kCreated,
                           target.path, false)};
        case FileFunction::kDeleteFile:
            if (!IsThere(target.attributes)) return {};
            // A file that still gives attributes, or whose name stays, is only marked for
            // deletion; otherwise it is kDeleted.
            return {Change(IsThere(now) || Stays(view, target.path) ? FileChange::Kind::kDeletePending
                                                                    : FileChange::Kind::kDeleted,
                           target.path, false)};
        case FileFunction::kSetFileAttributes: {
            // Attributes that are unchanged, or a target that is gone, report no change.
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

}  // namespace platform
