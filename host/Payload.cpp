// Payload.cpp - walking a payload tree into the install folder and out of it again.
#include "Payload.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <map>
#include <system_error>
#include <utility>
#include <vector>

#include "FileHolds.h"
#include "FixedTexts.h"
#include "HostSystem.h"
#include "Platform.h"
#include "Prediction.h"
#include "Unicode.h"
#include "WindowsErrors.h"
#include "WindowsNames.h"
#include "WindowsPaths.h"

namespace fs = std::filesystem;

namespace {

struct PayloadEntry {
    std::string relative;  // '/' between its parts
    bool isFolder;
};

// One name of a payload folder, as listed.
struct Listed {
    std::string key;       // platform::NameKey
    std::string relative;  // '/' between its parts, UTF-8 whatever the platform's narrow text is
    bool isFolder;
    bool descend;  // a folder, not a link to one
};

// The names in the payload folder `relative`, in the order in which Windows
// lists them (FindFirstFile on NTFS, and Wine: sorted as Windows compares
// names).
bool ListFolder(const fs::path& payload, const std::string& relative, std::vector<Listed>* names, std::string* error) {
    const fs::path folder = relative.empty() ? payload : payload / fs::u8path(relative);
    std::error_code failure;
    for (auto it = fs::directory_iterator(folder, failure); !failure && it != fs::end(it); it.increment(failure)) {
        const std::string name = it->path().filename().u8string();
        const bool isFolder = it->is_directory(failure);
        if (!isFolder && !failure && !it->is_regular_file(failure) && !failure) {
            *error = it->path().u8string() + " is neither a file nor a folder";
            return false;
        }
        const bool descend = isFolder && !it->is_symlink(failure);
        if (failure) break;
        std::string path = relative;
        if (!path.empty()) path += '/';
        path += name;
        names->push_back({platform::NameKey(name), std::move(path), isFolder, descend});
    }
    if (failure) {
        *error = "cannot read " + folder.u8string() + ": " + failure.message();
        return false;
    }
    std::sort(names->begin(), names->end(), [](const Listed& a, const Listed& b) {
        return a.key != b.key ? a.key < b.key : a.relative < b.relative;
    });
    return true;
}

// The payload's folders and files, parents before what they hold, each
// folder's names in Windows' order, so that both platforms lay the payload
// down, and meet what refuses it, in one order. A link in the payload counts
// as what it points to; its folders are not descended.
bool ListPayload(const fs::path& payload, std::vector<PayloadEntry>* entries, std::string* error) {
    std::vector<Listed> pending;  // the next one last
    if (!ListFolder(payload, "", &pending, error)) return false;
    std::reverse(pending.begin(), pending.end());
    while (!pending.empty()) {
        const Listed next = std::move(pending.back());
        pending.pop_back();
        entries->push_back({next.relative, next.isFolder});
        if (!next.descend) continue;
        std::vector<Listed> inside;
        if (!ListFolder(payload, next.relative, &inside, error)) return false;
        pending.insert(pending.end(), std::make_move_iterator(inside.rbegin()), std::make_move_iterator(inside.rend()));
    }
    return true;
}

// The key of a path below the install folder under which Windows finds it:
// each part's key (platform::NameKey), a slash as one more unit between them.
std::string WindowsPathKey(const std::string& relative) {
    std::string key;
    std::size_t start = 0;
    for (std::size_t slash = relative.find('/');; slash = relative.find('/', start)) {
        key += platform::NameKey(relative.substr(start, slash == std::string::npos ? slash : slash - start));
        if (slash == std::string::npos) return key;
        key += std::string("\0/", 2);
        start = slash + 1;
    }
}

// Whether Windows makes a file or folder of exactly the name `name` (UTF-8).
bool IsNameWindowsKeeps(const std::string& name) {
    return platform::IsNameWindowsKeeps(platform::DecodeUtf8(name.data(), name.size()));
}

// False, with the reason, when two entries of the payload are one path to
// Windows and one of them is a file: laid down, one would land on the other,
// the last in listing order winning. Two folders are one folder, as Windows
// makes them.
bool CheckNamesAreDistinct(const fs::path& payload, const std::vector<PayloadEntry>& entries, std::string* error) {
    std::map<std::string, const PayloadEntry*> seen;
    for (const PayloadEntry& entry : entries) {
        const auto inserted = seen.emplace(WindowsPathKey(entry.relative), &entry);
        const PayloadEntry& first = *inserted.first->second;
        if (inserted.second || (first.isFolder && entry.isFolder)) continue;
        *error = "cannot lay down " + payload.u8string() + ": its " + (first.isFolder ? "folder" : "file") + " '" +
                 first.relative + "' and its " + (entry.isFolder ? "folder" : "file") + " '" + entry.relative +
                 "' are one name to Windows, which does not tell letter case apart";
        return false;
    }
    return true;
}

// A change that failed, as teskhost says it: the Windows path, the error and why.
std::string Describe(const InstallFolder& folder, const std::string& relative, const platform::FileAnswer& change) {
    return Utf8Of(InstalledPath(folder, relative)) + ": " + platform::DescribeError(change.error, change.why);
}

// Whether the folder `inner` is the folder `outer` or one in its tree, by
// identity (IsInFolder: any name of either, a link, a bind mount, a drive
// letter mapped onto a folder). The name of a file in `inner` is asked about:
// only the folder that would hold it counts.
bool IsFolderInTree(const fs::path& inner, const fs::path& outer) {
    return IsInFolder((inner / "teskhost-payload-check").u8string(), outer.u8string());
}

// False, with the reason, when the payload folder and the install folder are
// one folder, or one lies in the other's tree: laid down, each file of the
// payload would be written onto itself, or into the payload as it is read;
// taken away, the payload would be deleted.
bool CheckFoldersApart(const fs::path& payload, const InstallFolder& folder, std::string* error) {
    // A missing install folder lies where the nearest folder above it lies.
    fs::path existing = folder.shown;
    std::error_code failure;
    while (!fs::is_directory(existing, failure) && existing.has_relative_path()) existing = existing.parent_path();
    const bool installInPayload = IsFolderInTree(existing, payload);
    const bool payloadInInstall = existing == folder.shown && IsFolderInTree(payload, folder.shown);
    if (!installInPayload && !payloadInInstall) return true;
    const std::string named = "--payload '" + payload.u8string() + "' and INSTALLDIR '" + Utf8Of(folder.windows) +
                              "' (" + folder.shown.u8string() + ")";
    *error = named +
             (installInPayload && payloadInInstall ? " are one folder"
              : installInPayload                   ? ": the install folder lies in the payload folder's tree"
                                                   : ": the payload folder lies in the install folder's tree") +
             ": the payload's files would be changed as the product's; teskhost changes nothing";
    return false;
}

// What CopyFileW would find at the target of the payload's file `relative`
// (`kind` what stands there): the file there as it stands; where none is, a
// new file in its folder, or in a folder that the payload makes, where only
// the path's length counts.
platform::FileFacts TargetFacts(const InstallFolder& folder, const std::string& relative, EntryKind kind) {
    const std::u16string target = InstalledPath(folder, relative);
    if (kind == EntryKind::kFile) return platform::FactsAsTheyStand(target, platform::FileCall::kWriteOver);
    const std::size_t slash = relative.rfind('/');
    if (InstallEntryKind(folder, slash == std::string::npos ? "" : relative.substr(0, slash)) == EntryKind::kFolder) {
        return platform::NewFileFactsAsTheyStand(target);
    }
    platform::FileFacts facts;
    facts.refused = platform::PathLengthAnswer(target);
    return facts;
}

// The payload's files to lay down, each with its source's and its target's identity.
struct CopyToCheck {
    std::string relative;
    platform::FileId source;
    platform::FileId target;  // of a file there, which the copy writes over
};

// False, with the reason, where a copy would write over a file that is
// another of the payload's files by another name (a hard link): laid down,
// the payload would change as it is read. (A file that is its own copy's
// source is CopyFileW's to refuse.)
bool CheckNoCopyWritesThePayload(const fs::path& payload, const InstallFolder& folder,
                                 const std::vector<CopyToCheck>& copies, std::string* error) {
    std::map<std::pair<uint64_t, uint64_t>, const CopyToCheck*> sources;
    for (const CopyToCheck& copy : copies) {
        if (copy.source.known) sources.emplace(std::make_pair(copy.source.volume, copy.source.index), &copy);
    }
    for (const CopyToCheck& copy : copies) {
        if (!copy.target.known) continue;
        const auto found = sources.find(std::make_pair(copy.target.volume, copy.target.index));
        if (found == sources.end() || found->second == &copy) continue;
        *error = "cannot lay down " + payload.u8string() + ": " + Utf8Of(InstalledPath(folder, copy.relative)) +
                 " is the payload's file '" + found->second->relative +
                 "' by another name (a hard link): writing over it would change the payload as it is laid down";
        return false;
    }
    return true;
}

// False, with the reason, where CopyFileW would refuse to lay the payload's
// file `relative` down (`kind`: what stands at its target); *copy receives
// the identities of its source and of a file at its target.
bool CheckCopy(const fs::path& payload, const InstallFolder& folder, const std::string& relative, EntryKind kind,
               CopyToCheck* copy, std::string* error) {
    const fs::path source = payload / fs::u8path(relative);
    const platform::FileFacts from = PayloadSourceFacts(source);
    const platform::FileFacts to = TargetFacts(folder, relative, kind);
    const std::u16string target = InstalledPath(folder, relative);
    const platform::HoldsAnswer sourceHolds = [&source] { return PayloadSourceHolds(source); };
    const platform::FileAnswer answer = platform::CopyAnswer(from, to, false, sourceHolds, [&target] {
        return platform::PredictHoldsAnswer(target, platform::FileCall::kWriteOver);
    });
    *copy = {relative, from.id, to.exists ? to.id : platform::FileId()};
    if (answer.error == 0) return true;
    const std::string why = platform::DescribeError(answer.error, platform::WhyWithHolders(answer));
    const bool unreadable = platform::CopySourceAnswer(from, sourceHolds).error != 0;
    *error = "cannot lay down " + payload.u8string() + ": " +
             (unreadable ? "its file '" + relative + "' cannot be read as a copy reads it: " + why
                         : Utf8Of(target) + (to.exists ? " cannot be written over: " : " cannot be made: ") + why);
    return false;
}

// False, with the reason, where the plug-in's source that post-payload reads
// from the payload laid down, INSTALLDIR's as the hook names it, is a path
// that the file calls refuse for its length.
bool CheckPluginSourceLength(const InstallFolder& folder, std::string* error) {
    namespace text = SharedProcs::text;
    const std::u16string source = folder.windows + text::kPluginSubPath + text::kPluginFile;
    const platform::FileAnswer answer = platform::PathLengthAnswer(source);
    if (answer.error == 0) return true;
    *error = "INSTALLDIR '" + Utf8Of(folder.windows) + "' makes the plug-in's source " + Utf8Of(source) + " " +
             std::to_string(source.size()) + " characters long, which post-payload's copy cannot read: " +
             platform::DescribeError(answer.error, answer.why) +
             "; the run would leave Firefox without the plug-in, which pre-payload removes";
    return false;
}

// The names of the folders below the drive's root that the Windows path
// `folder` ("X:\a\b") passes through, the last one its own.
std::vector<std::u16string> FolderNames(const std::u16string& folder) {
    std::vector<std::u16string> names;
    std::size_t start = 3;
    while (start < folder.size()) {
        const std::size_t separator = folder.find(u'\\', start);
        const std::size_t end = separator == std::u16string::npos ? folder.size() : separator;
        if (end > start) names.push_back(folder.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// False, with the reason, when a folder name of INSTALLDIR is one that no
// folder can have: a device's (CON, nul.d), which Windows takes for the
// device wherever it stands, or one longer than the file system takes. A
// missing folder is made only as the payload is laid down, so without this
// the run would find out after pre-payload has changed the machine.
bool CheckInstallDirNames(const InstallFolder& folder, std::string* error) {
    for (const std::u16string& name : FolderNames(folder.windows)) {
        const std::string shown = "INSTALLDIR '" + Utf8Of(folder.windows) + "' has the folder name '" + Utf8Of(name);
        if (platform::IsDeviceName(name)) {
            *error = shown + "', which Windows takes for a device, not a folder";
            return false;
        }
        if (const platform::FileAnswer tooLong = platform::NameLengthAnswer(name); tooLong.error != 0) {
            *error = shown + "', which no folder can have: " + platform::DescribeError(tooLong.error, tooLong.why);
            return false;
        }
    }
    return true;
}

// False, with the reason, when the last name of the payload's entry
// `relative` is longer than the file system takes: it could not be laid down.
bool CheckNameLength(const fs::path& payload, const std::string& relative, std::string* error) {
    const std::string name = relative.substr(relative.rfind('/') + 1);
    const platform::FileAnswer tooLong = platform::NameLengthAnswer(platform::DecodeUtf8(name.data(), name.size()));
    if (tooLong.error == 0) return true;
    *error = "cannot lay down " + payload.u8string() + ": the name of '" + relative +
             "' cannot be made: " + platform::DescribeError(tooLong.error, tooLong.why);
    return false;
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
    if (!platform::PathsBelowPassThroughEachFolder(folder.windows)) {
        *error = "INSTALLDIR '" + Utf8Of(folder.windows) + "'" +
                 " has a folder name that ends in a blank or in more than one period: Windows drops them "
                 "from the folder it makes but keeps them in the paths below it, so no file of the payload could be "
                 "laid down or taken away";
        return false;
    }
    if (!CheckInstallDirNames(folder, error) || !CheckInstallDrive(folder, error)) return false;
    // The install folder itself and the folders above it; missing ones are made.
    const EntryKind place = InstallEntryKind(folder, "");
    if (place != EntryKind::kMissing && place != EntryKind::kFolder) {
        *error = "INSTALLDIR " + folder.shown.u8string() +
                 (place == EntryKind::kFile      ? " is a file, not a folder"
                  : place == EntryKind::kBadName ? " is not a name that Windows allows"
                                                 : " is, or lies behind, a link, a reparse point or a file");
        return false;
    }
    if (!CheckFoldersApart(payload, folder, error)) return false;
    std::vector<PayloadEntry> entries;
    if (!ListPayload(payload, &entries, error)) return false;
    if (!removing && !CheckNamesAreDistinct(payload, entries, error)) return false;
    std::vector<CopyToCheck> copies;
    for (const PayloadEntry& entry : entries) {
        const EntryKind kind = InstallEntryKind(folder, entry.relative);
        const fs::path shown = folder.shown / fs::u8path(entry.relative);
        const bool clash = entry.isFolder ? kind == EntryKind::kFile : kind == EntryKind::kFolder;
        // A backslash parts a Windows path; in a name of this platform's it
        // would make folders that the payload does not have.
        if (kind == EntryKind::kBadName || entry.relative.find('\\') != std::string::npos ||
            !IsNameWindowsKeeps(entry.relative.substr(entry.relative.rfind('/') + 1))) {
            *error = payload.u8string() + ": '" + entry.relative +
                     "' is not a name that Windows allows: teskhost changes nothing there";
            return false;
        }
        if (!removing && !CheckNameLength(payload, entry.relative, error)) return false;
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
        if (removing || entry.isFolder) continue;
        // Each file as CopyFileW would answer its copy, from the same rules as
        // the dry run's and the emulation's.
        copies.emplace_back();
        if (!CheckCopy(payload, folder, entry.relative, kind, &copies.back(), error)) return false;
    }
    return removing ||
           (CheckNoCopyWritesThePayload(payload, folder, copies, error) && CheckPluginSourceLength(folder, error));
}

long LayDownPayload(const fs::path& payload, const InstallFolder& folder, long* copied, std::string* error) {
    *copied = 0;
    std::vector<PayloadEntry> entries;
    if (!ListPayload(payload, &entries, error) || !MakeInstallSubfolder(folder, "", error)) return -1;
    for (const PayloadEntry& entry : entries) {
        if (entry.isFolder) {
            if (MakeInstallSubfolder(folder, entry.relative, error)) continue;
        } else {
            const platform::FileAnswer answer =
                CopyIntoInstallFolder(folder, payload / fs::u8path(entry.relative), entry.relative);
            if (answer.error == 0) {
                ++*copied;
                continue;
            }
            *error = Describe(folder, entry.relative, answer);
        }
        *error = "cannot lay down " + payload.u8string() + " into " + folder.shown.u8string() + ": " + *error;
        return -1;
    }
    return *copied;
}

bool IsFolderWhereFileIs(const InstallFolder& folder, const std::string& relative, platform::FileAnswer* refusal) {
    if (InstallEntryKind(folder, relative) != EntryKind::kFolder) return false;
    *refusal = platform::Refusal(platform::kErrorAccessDenied, "a folder stands where the payload has a file");
    return true;
}

long RemovePayload(const fs::path& payload, const InstallFolder& folder, std::vector<std::string>* staying,
                   std::string* error) {
    std::vector<PayloadEntry> entries;
    if (!ListPayload(payload, &entries, error)) return -1;
    long files = 0;
    std::vector<std::string> namesStaying;  // files deleted whose names Windows keeps for now
    for (const PayloadEntry& entry : entries) {
        if (entry.isFolder) continue;
        platform::FileAnswer removed;
        if (!IsFolderWhereFileIs(folder, entry.relative, &removed)) {
            removed = RemoveFileFromInstallFolder(folder, entry.relative);
        }
        if (removed.error == 0) {
            ++files;
            if (removed.nameStaysWhileOpen) namesStaying.push_back(entry.relative);
        } else if (removed.error != platform::kErrorFileNotFound && removed.error != platform::kErrorPathNotFound) {
            staying->push_back(Utf8Of(InstalledPath(folder, entry.relative)) +
                               " stays: " + platform::DescribeError(removed.error, removed.why));
        }
    }
    // Deepest first; a folder that still holds something of another origin stays.
    std::reverse(entries.begin(), entries.end());
    entries.push_back({"", true});
    const auto holdsAName = [&namesStaying](const std::string& relative) {
        return std::any_of(namesStaying.begin(), namesStaying.end(), [&relative](const std::string& file) {
            return relative.empty() || file.compare(0, relative.size() + 1, relative + "/") == 0;
        });
    };
    for (const PayloadEntry& entry : entries) {
        if (entry.isFolder && !holdsAName(entry.relative)) {
            RemoveEmptyFolderFromInstallFolder(folder, entry.relative);
        }
    }
    return files;
}
