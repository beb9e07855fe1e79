// Prediction.cpp - what this Windows machine's file calls would find and answer, from Win32 calls that change nothing.
//
// Each prediction reads attributes, and opens the file with the access and
// sharing of one call and closes it again at once (nothing is created,
// truncated or deleted). What those opens answer tells which holds running
// programs have on the file (FileHolds.h): a library loaded, as a running
// Firefox holds its plug-in, refuses writing but not deleting access, and
// shows no open to an open that shares nothing; a file held open refuses
// what its holder does not share. A file mapped as data shows in no open:
// for a file that a call would write over or delete, the running programs'
// memory tells whether one maps it, and which (MappedViews.h). The model
// then gives each call's answer, as it gives the emulation's; a copy's and
// a delete's come from the calls' rules (FileCallRules.h) over the facts
// found here. As in the real calls, the system's error boxes are off for
// the thread meanwhile.
#include "Prediction.h"

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "FileHolds.h"
#include "Platform.h"
#include "WindowsPaths.h"
#include "windows/FileIdentity.h"
#include "windows/MappedViews.h"
#include "windows/NoSystemErrorBoxes.h"
#include "windows/OwnHolds.h"
#include "windows/Owned.h"

namespace platform {

namespace {

using windows::UniqueFile;
using windows::UniqueFind;
using windows::W;

// Opens `path` as a call would, then closes it: 0, or why not. Where
// `information` is given, *identified says whether it was read.
DWORD Probe(const std::u16string& path, DWORD access, DWORD sharing, DWORD flags = 0,
            BY_HANDLE_FILE_INFORMATION* information = nullptr, bool* identified = nullptr) {
    const UniqueFile file(CreateFileW(W(path), access, sharing, nullptr, OPEN_EXISTING, flags, nullptr));
    if (!file) return GetLastError();
    if (information != nullptr) *identified = GetFileInformationByHandle(file.get(), information) != 0;
    return ERROR_SUCCESS;
}

std::u16string FolderOf(const std::u16string& path) {
    const std::size_t slash = path.find_last_of(u"\\/");
    return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

// Whether a new file could be made in `folder`: it is a folder, and this
// user may add a file to it.
DWORD CanAddFileTo(const std::u16string& folder) {
    const DWORD attributes = GetFileAttributesW(W(folder));
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return ERROR_PATH_NOT_FOUND;
    }
    return Probe(folder, FILE_ADD_FILE, kShareAll, FILE_FLAG_BACKUP_SEMANTICS);
}

// The holders of a file or folder held open, as opens see them: this
// program's own, noted as it made them (OwnHolds.h), and another program,
// unnamed (Windows XP documents no way to name it), where those do not
// explain the sharing `seen`. The other program's access is what the opens
// show of all the holders' where this program holds none.
std::vector<Holder> OpenHolders(const std::u16string& path, const FileHold& seen) {
    std::vector<Holder> holders = windows::OwnOpenHoldsOn(path);
    uint32_t sharedByOwn = kShareAll;
    for (const Holder& own : holders) sharedByOwn &= own.hold.sharing;
    if (holders.empty() || sharedByOwn != seen.sharing) {
        Holder other;
        other.hold = seen;
        if (!holders.empty()) other.hold.access = 0;
        holders.push_back(other);
    }
    return holders;
}

// The access of a file's holders, as far as opens can tell: an open that
// shares everything but reading (or writing) is refused where a holder reads
// (or writes). It asks for an access that the holders share, or it would be
// refused for that alone; 0 where they share none.
uint32_t SeenAccess(const std::u16string& path, uint32_t sharing) {
    const DWORD access = (sharing & kShareRead) != 0     ? FILE_READ_DATA
                         : (sharing & kShareWrite) != 0  ? FILE_APPEND_DATA
                         : (sharing & kShareDelete) != 0 ? DELETE
                                                         : 0;
    if (access == 0) return 0;
    const DWORD flags = access == DELETE ? FILE_FLAG_OPEN_REPARSE_POINT : 0;
    const bool reads = Probe(path, access, kShareAll & ~FILE_SHARE_READ, flags) == ERROR_SHARING_VIOLATION;
    const bool writes = Probe(path, access, kShareAll & ~FILE_SHARE_WRITE, flags) == ERROR_SHARING_VIOLATION;
    return (reads ? kHoldReading : 0) | (writes ? kHoldWriting : 0);
}

// The holds on a file as opens can see them. Each open shares everything,
// so that only what the holders do not share refuses it:
//   reading data refused    a holder does not share reading
//   appending refused       a holder does not share writing
//   deleting refused        a holder does not share deleting
//   writing data refused    a holder does not share writing, or a loaded library
//   reading, sharing nothing, refused: some program holds the file open
// A library whose holders all share writing, or that nobody holds open, is
// known; one behind a holder that does not share writing is not. A library
// is held by a program not yet named (NameLoaders names it).
struct SeenHolds {
    std::vector<Holder> holders;
    std::string unknown;
};

SeenHolds SeeHolds(const std::u16string& path) {
    SeenHolds seen;
    const bool open = Probe(path, FILE_READ_DATA, 0) == ERROR_SHARING_VIOLATION;
    const bool sharesReading = Probe(path, FILE_READ_DATA, kShareAll) != ERROR_SHARING_VIOLATION;
    const bool sharesWriting = Probe(path, FILE_APPEND_DATA, kShareAll) != ERROR_SHARING_VIOLATION;
    const bool sharesDeleting = Probe(path, DELETE, kShareAll, FILE_FLAG_OPEN_REPARSE_POINT) != ERROR_SHARING_VIOLATION;
    const bool writable = Probe(path, FILE_WRITE_DATA, kShareAll) != ERROR_SHARING_VIOLATION;
    if (open) {
        FileHold hold;
        hold.kind = FileHold::Kind::kOpen;
        hold.sharing =
            (sharesReading ? kShareRead : 0) | (sharesWriting ? kShareWrite : 0) | (sharesDeleting ? kShareDelete : 0);
        hold.access = SeenAccess(path, hold.sharing);
        seen.holders = OpenHolders(path, hold);
    }
    if (!writable && (sharesWriting || !open)) {
        Holder library;
        library.hold.kind = FileHold::Kind::kLoadedLibrary;
        seen.holders.push_back(library);
    } else if (!writable) {
        seen.unknown =
            "whether a running program has also loaded it as a library, behind a program that holds it "
            "open without sharing writing";
    }
    return seen;
}

// Where a library loaded decides the answer, the programs that have it
// loaded, found in their memory (MappedViews.h); it stays unnamed where none
// is found (one not looked into, or a 64-bit program).
void NameLoaders(const std::u16string& path, FileAnswer* answer) {
    const auto unnamed = std::find_if(answer->holders.begin(), answer->holders.end(), [](const Holder& holder) {
        return holder.hold.kind == FileHold::Kind::kLoadedLibrary && holder.processId == 0;
    });
    if (unnamed == answer->holders.end()) return;
    std::vector<Holder> loaders = windows::ProgramsThatLoad(path).holders;
    if (loaders.empty()) return;
    answer->holders.erase(unnamed);
    answer->holders.insert(answer->holders.end(), loaders.begin(), loaders.end());
}

FileAnswer FromHolds(const std::u16string& path, const SeenHolds& seen, FileCall call) {
    FileAnswer answer = AnswerOf(seen.holders, call);
    NameLoaders(path, &answer);
    // A library unseen changes only a delete that the holders allow: it
    // would refuse it. Every other answer stands either way.
    if (call == FileCall::kDelete && answer.error == 0) answer.unknown = seen.unknown;
    return answer;
}

// Two things not known, each said once.
std::string Joined(const std::string& first, const std::string& second) {
    if (first.empty()) return second;
    if (second.empty() || first.find(second) != std::string::npos) return first;
    return first + "; " + second;
}

// FromHolds for a call that writes over or deletes `path`, with what the
// running programs' memory adds: a view of the file mapped as data refuses
// what the other holds allow (FileHolds.h checks it last), and the programs
// that map it are its holders. A program that could not be looked into
// leaves an allowed call unknown; `theFile` names the file in what is not
// known.
FileAnswer FromHoldsAndViews(const std::u16string& path, const SeenHolds& seen, FileCall call,
                             const char* theFile = "the file") {
    FileAnswer answer = FromHolds(path, seen, call);
    if (answer.error != 0) return answer;
    const windows::Mappers mappers = windows::ProgramsThatMap(path);
    if (mappers.holders.empty()) {
        if (!mappers.notLookedInto.empty()) {
            answer.unknown =
                Joined(answer.unknown, std::string("whether a running program that could not be looked "
                                                   "into has ") +
                                           theFile + " mapped into its memory (" + mappers.notLookedInto + ")");
        }
        return answer;
    }
    std::vector<Holder> withViews = seen.holders;
    withViews.insert(withViews.end(), mappers.holders.begin(), mappers.holders.end());
    return AnswerOf(withViews, call);
}

FileAnswer Refused(DWORD error, const char* why = "") { return Refusal(static_cast<int32_t>(error), why); }

}  // namespace

// Asked of ntdll's conversion of a Win32 path, which the file calls make
// first, and which refuses a path of MAX_PATH or more unless long paths are
// enabled for this program. (Wine's takes such paths.)
FileAnswer PathLengthAnswer(const std::u16string& path) {
    if (!ExceedsMaxPath(path)) return FileAnswer();
    using Convert = BOOLEAN(NTAPI*)(PCWSTR, PUNICODE_STRING, PCWSTR*, void*);
    using Free = void(NTAPI*)(PUNICODE_STRING);
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto convert =
        reinterpret_cast<Convert>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlDosPathNameToNtPathName_U")));
    const auto release = reinterpret_cast<Free>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlFreeUnicodeString")));
    UNICODE_STRING converted = {};
    if (convert != nullptr && release != nullptr && convert(W(path), &converted, nullptr, nullptr)) {
        release(&converted);
        return FileAnswer();
    }
    return Refused(ERROR_PATH_NOT_FOUND, kPathTooLong);
}

FileId FolderIdAsItStands(const std::u16string& path) {
    windows::FileIdentity identity;
    const DWORD attributes = GetFileAttributesW(W(path));
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        !windows::IdentityOf(W(path), &identity)) {
        return FileId();
    }
    return {true, identity.volume, (static_cast<uint64_t>(identity.high) << 32) | identity.low};
}

PendingFact DeletePendingAsItStands(const std::u16string& path) {
    if (GetFileAttributesW(W(path)) != INVALID_FILE_ATTRIBUTES) {
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        const bool underWine = ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
        return underWine ? PendingFact::kNotTold : PendingFact::kNotPending;
    }
    if (GetLastError() != ERROR_ACCESS_DENIED) return PendingFact::kNotPending;
    WIN32_FIND_DATAW found;
    return windows::UniqueFind(FindFirstFileW(W(path), &found)) ? PendingFact::kPending : PendingFact::kNotPending;
}

// NTFS, and Wine's names (MAX_DIR_ENTRY_LEN), take 255 UTF-16 units in one
// name; a longer one is STATUS_OBJECT_NAME_INVALID.
FileAnswer NameLengthAnswer(const std::u16string& name) {
    constexpr std::size_t kLongestName = 255;
    if (name.size() <= kLongestName) return FileAnswer();
    return Refusal(kErrorInvalidName, "the name is " + std::to_string(name.size()) +
                                          " UTF-16 units long, and Windows takes no more than " +
                                          std::to_string(kLongestName) + " in one name");
}

namespace {

// A file's identity as the open that read `information` found it.
FileId IdOf(const BY_HANDLE_FILE_INFORMATION& information) {
    FileId id;
    id.known = true;
    id.volume = information.dwVolumeSerialNumber;
    id.index = (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    return id;
}

// What CopyFileW's open of its source for reading finds: whether this user
// may read it, and then whether its holders let it be read (asked apart).
void FindSource(const std::u16string& path, FileFacts* facts) {
    BY_HANDLE_FILE_INFORMATION information = {};
    bool identified = false;
    DWORD error = Probe(path, GENERIC_READ, kShareAll, 0, &information, &identified);
    if (error == ERROR_SHARING_VIOLATION) {
        // Held: its holders' answer comes later; is it there to be read at all?
        if (Probe(path, FILE_READ_ATTRIBUTES, kShareAll, 0, &information, &identified) == ERROR_SUCCESS) {
            error = ERROR_SUCCESS;
        }
    }
    if (error == ERROR_FILE_NOT_FOUND) return;
    if (error != ERROR_SUCCESS) {
        facts->refused = Refused(error);
        return;
    }
    facts->exists = true;
    const DWORD attributes = GetFileAttributesW(W(path));
    if (attributes != INVALID_FILE_ATTRIBUTES) facts->attributes = attributes;
    if (identified) facts->id = IdOf(information);
    facts->size = (static_cast<uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
}

// Whether a new file can be made at `path`: its folder is a folder that
// this user may add a file to, with the room free on its drive.
void FindNewFile(const std::u16string& path, FileFacts* facts) {
    const std::u16string folder = FolderOf(path);
    facts->folderError = static_cast<int32_t>(CanAddFileTo(folder));
    ULARGE_INTEGER free = {};
    if (facts->folderError == 0 && GetDiskFreeSpaceExW(W(folder), &free, nullptr, nullptr)) {
        facts->room = free.QuadPart;
    }
}

// What CopyFileW finds at its target: a file or folder with its attributes
// and identity, or where nothing is, whether a new file can be made there.
void FindTarget(const std::u16string& path, FileFacts* facts) {
    const DWORD attributes = GetFileAttributesW(W(path));
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) {
            facts->refused = Refused(error);
            return;
        }
        FindNewFile(path, facts);
        return;
    }
    facts->exists = true;
    facts->folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    facts->attributes = attributes;
    BY_HANDLE_FILE_INFORMATION information = {};
    bool identified = false;
    facts->openError = static_cast<int32_t>(Probe(path, FILE_READ_ATTRIBUTES, kShareAll, 0, &information, &identified));
    if (identified) facts->id = IdOf(information);
}

// What DeleteFileW finds: a file or folder with its attributes, and whether
// this user may open it for deleting (its holders apart).
void FindToDelete(const std::u16string& path, FileFacts* facts) {
    const DWORD attributes = GetFileAttributesW(W(path));
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) facts->refused = Refused(error);
        return;
    }
    facts->exists = true;
    facts->folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    facts->attributes = attributes;
    const DWORD error = Probe(path, DELETE, kShareAll, FILE_FLAG_OPEN_REPARSE_POINT);
    // A holder that does not share deleting refuses this open: that is its holds' answer, asked apart.
    if (error != ERROR_SHARING_VIOLATION) facts->openError = static_cast<int32_t>(error);
}

}  // namespace

FileFacts FactsAsTheyStand(const std::u16string& path, FileCall call) {
    const NoSystemErrorBoxes quiet;
    FileFacts facts;
    facts.refused = PathLengthAnswer(path);
    if (facts.refused.error != 0) return facts;
    switch (call) {
        case FileCall::kCopyFrom:
            FindSource(path, &facts);
            break;
        case FileCall::kWriteOver:
            FindTarget(path, &facts);
            break;
        case FileCall::kDelete:
        case FileCall::kRename:
            FindToDelete(path, &facts);
            break;
    }
    return facts;
}

FileFacts NewFileFactsAsTheyStand(const std::u16string& path) {
    const NoSystemErrorBoxes quiet;
    FileFacts facts;
    facts.refused = PathLengthAnswer(path);
    if (facts.refused.error == 0) FindNewFile(path, &facts);
    return facts;
}

FileAnswer PredictHoldsAnswer(const std::u16string& path, FileCall call) {
    const NoSystemErrorBoxes quiet;
    if (GetFileAttributesW(W(path)) == INVALID_FILE_ATTRIBUTES) return FileAnswer();
    const SeenHolds seen = SeeHolds(path);
    if (call == FileCall::kWriteOver || call == FileCall::kDelete) return FromHoldsAndViews(path, seen, call);
    return FromHolds(path, seen, call);
}

namespace {

// The shell's codes for a tree it will not take (SHFileOperation's documented
// return values): DE_INVALIDFILES for a "\\?\" path, DE_PATHTOODEEP for a
// tree that holds a path of MAX_PATH units or more (with its NUL it no
// longer fits in MAX_PATH).
constexpr DWORD kShellInvalidFiles = 0x7C;
constexpr DWORD kShellPathTooDeep = 0x79;

// The names in the folder `folder`, in the order the system lists them.
std::vector<std::u16string> Listed(const std::u16string& folder) {
    std::vector<std::u16string> names;
    WIN32_FIND_DATAW found;
    const UniqueFind listing(FindFirstFileW(W(folder + u"\\*"), &found));
    if (!listing) return names;
    do {
        const std::u16string name(reinterpret_cast<const char16_t*>(found.cFileName));
        if (name != u"." && name != u"..") names.push_back(name);
    } while (FindNextFileW(listing.get(), &found));
    return names;
}

bool IsFolderToEnter(const std::u16string& path) {
    const DWORD kind = GetFileAttributesW(W(path));
    return kind != INVALID_FILE_ATTRIBUTES && (kind & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (kind & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// Whether a path in the tree at `path` (of `length` units as the shell
// counts it) reaches MAX_PATH.
bool ReachesMaxPath(const std::u16string& path, std::size_t length) {
    std::vector<std::pair<std::u16string, std::size_t>> pending{{path, length}};
    while (!pending.empty()) {
        const auto [folder, folderLength] = pending.back();
        pending.pop_back();
        if (folderLength >= MAX_PATH) return true;
        if (!IsFolderToEnter(folder)) continue;
        for (const std::u16string& name : Listed(folder))
            pending.emplace_back(folder + u"\\" + name, folderLength + 1 + name.size());
    }
    return false;
}

// The shell's DeleteFileW of a file (or link) in a tree: its holders' answer,
// nameStaysWhileOpen where one shares deleting and the name would stay.
FileAnswer PredictShellDeleteOfFile(const std::u16string& file) {
    if (const DWORD error = Probe(file, DELETE, kShareAll, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT)) {
        return Refused(error);
    }
    return FromHoldsAndViews(file, SeeHolds(file), FileCall::kDelete, "a file in the folder");
}

// The holders of a folder held open for listing, as opens see them: an open
// that shares everything is refused for the listing where a holder does not
// share reading, for adding a file where it does not share writing, for
// deleting where it does not share deleting. None where nobody holds it.
std::vector<Holder> FolderHolders(const std::u16string& folder) {
    constexpr DWORD kFolderFlags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
    if (Probe(folder, FILE_LIST_DIRECTORY, 0, kFolderFlags) != ERROR_SHARING_VIOLATION) return {};
    const auto shares = [&folder](DWORD access) {
        return Probe(folder, access, kShareAll, kFolderFlags) != ERROR_SHARING_VIOLATION;
    };
    FileHold seen;
    seen.kind = FileHold::Kind::kOpenFolder;
    seen.sharing = (shares(FILE_LIST_DIRECTORY) ? kShareRead : 0) | (shares(FILE_ADD_FILE) ? kShareWrite : 0) |
                   (shares(DELETE) ? kShareDelete : 0);
    return OpenHolders(folder, seen);
}

// The shell's RemoveDirectoryW of a folder whose entries are done
// (`namesStay`: one of them would only be marked, its name kept by
// `keeping`). A holder that does not share deleting refuses; a folder that
// is not empty refuses; a folder that a program holds open sharing deleting
// (a directory watcher) is only marked, and stays until that program closes
// it. An open for listing that shares nothing shows whether any program
// holds it open.
FileAnswer PredictRemoveFolder(const std::u16string& folder, bool namesStay, const std::vector<Holder>& keeping) {
    constexpr DWORD kFolderFlags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
    if (const DWORD error = Probe(folder, DELETE, kShareAll, kFolderFlags)) {
        if (error != ERROR_SHARING_VIOLATION) return Refused(error);
        FileAnswer refused = AnswerOf(FolderHolders(folder), FileCall::kDelete);
        if (refused.error != 0) return refused;
        return Refused(error, "the folder is held open by another program that does not share deleting");
    }
    if (namesStay) {
        FileAnswer notEmpty = Refused(ERROR_DIR_NOT_EMPTY, kMarkedNameInFolder);
        notEmpty.holders = keeping;
        return notEmpty;
    }
    const std::vector<Holder> holders = FolderHolders(folder);
    return holders.empty() ? FileAnswer() : AnswerOf(holders, FileCall::kDelete);
}

}  // namespace

FileAnswer PredictTreeDelete(const std::u16string& path, TreeDeleteWay* way) {
    const NoSystemErrorBoxes quiet;
    if (IsPrefixedPath(path)) return Refused(kShellInvalidFiles, "the shell takes no \\\\?\\ or \\\\.\\ path");
    const DWORD attributes = GetFileAttributesW(W(path));
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return Refused(ERROR_FILE_NOT_FOUND);
        FileAnswer answer = Refused(kShellInvalidFiles);
        answer.unknown =
            "the code the shell gives for a folder whose parent is missing (0x7C here, 0x402 on Windows XP)";
        return answer;
    }
    // The shell is bound to MAX_PATH, and refuses such a tree before it deletes anything.
    if (ReachesMaxPath(path, PathKey(path).size())) {
        return Refused(kShellPathTooDeep,
                       "a path in the folder is longer than the shell takes (MAX_PATH, 260 characters)");
    }
    if (!IsFolderToEnter(path)) return PredictShellDeleteOfFile(path);
    // Every entry of the tree in the order the shell deletes them: each
    // folder's entries as the system lists them, a subfolder emptied and
    // removed before the entry after it, each folder removed once its
    // entries are. Links are removed, never followed.
    struct Level {
        std::u16string path;
        std::vector<std::u16string> names;
        std::size_t next = 0;
        bool namesStay = false;         // an entry would only be marked: the folder would not be empty
        std::vector<Holder> keeping{};  // the holders that would keep those names

        void Keep(const FileAnswer& deleted) {
            if (!deleted.nameStaysWhileOpen) return;
            namesStay = true;
            keeping.insert(keeping.end(), deleted.holders.begin(), deleted.holders.end());
        }
    };
    std::vector<Level> levels{{path, Listed(path)}};
    std::string unknown;  // what could not be known of an entry that would go
    for (;;) {
        Level& level = levels.back();
        if (level.next < level.names.size()) {
            const std::u16string entry = level.path + u"\\" + level.names[level.next++];
            if (IsFolderToEnter(entry)) {
                levels.push_back({entry, Listed(entry)});
                continue;
            }
            const FileAnswer deleted = PredictShellDeleteOfFile(entry);
            if (deleted.error != 0) return deleted;
            (deleted.nameStaysWhileOpen ? way->marked : way->deleted).push_back(entry);
            level.Keep(deleted);
            unknown = Joined(unknown, deleted.unknown);
            continue;
        }
        const Level done = std::move(levels.back());
        levels.pop_back();
        FileAnswer removed = PredictRemoveFolder(done.path, done.namesStay, done.keeping);
        if (removed.error != 0) return removed;
        if (levels.empty()) {
            removed.unknown = unknown;
            return removed;
        }
        (removed.nameStaysWhileOpen ? way->marked : way->deleted).push_back(done.path);
        levels.back().Keep(removed);
    }
}

std::vector<std::u16string> EntriesAsTheyStand(const std::u16string& folder) {
    const NoSystemErrorBoxes quiet;
    std::vector<std::u16string> entries;
    std::vector<std::u16string> pending{folder};
    while (!pending.empty()) {
        const std::u16string here = std::move(pending.back());
        pending.pop_back();
        WIN32_FIND_DATAW found;
        const UniqueFind search(FindFirstFileW(W(here + u"\\*"), &found));
        if (!search) continue;
        std::vector<std::u16string> folders;
        do {
            const std::u16string name(reinterpret_cast<const char16_t*>(found.cFileName));
            if (name == u"." || name == u"..") continue;
            entries.push_back(here + u"\\" + name);
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
                folders.push_back(entries.back());
            }
        } while (FindNextFileW(search.get(), &found));
        pending.insert(pending.end(), folders.rbegin(), folders.rend());
    }
    return entries;
}

uint32_t AttributesAsTheyStand(const std::u16string& path, int32_t* error) {
    const NoSystemErrorBoxes quiet;
    if (const FileAnswer tooLong = PathLengthAnswer(path); tooLong.error != 0) {
        *error = tooLong.error;
        return INVALID_FILE_ATTRIBUTES;
    }
    const DWORD attributes = GetFileAttributesW(W(path));
    *error = attributes == INVALID_FILE_ATTRIBUTES ? static_cast<int32_t>(GetLastError()) : 0;
    return attributes;
}

int32_t ContentsAsTheyStand(const std::u16string& path, std::string* bytes) {
    const NoSystemErrorBoxes quiet;
    if (const FileAnswer tooLong = PathLengthAnswer(path); tooLong.error != 0) return tooLong.error;
    // Reading as CopyFileW opens its source: only a holder that shares no reading refuses.
    const UniqueFile file(CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) return static_cast<int32_t>(GetLastError());
    bytes->clear();
    DWORD error = ERROR_SUCCESS;
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file.get(), &size)) {
        error = GetLastError();
    } else if (static_cast<ULONGLONG>(size.QuadPart) > kContentsLimit) {
        error = ERROR_FILE_TOO_LARGE;
    }
    char buffer[1 << 16];
    while (error == ERROR_SUCCESS) {
        DWORD got = 0;
        if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) {
            error = GetLastError();
        } else if (got == 0) {
            break;
        } else if (bytes->size() + got > kContentsLimit) {
            error = ERROR_FILE_TOO_LARGE;
        } else {
            bytes->append(buffer, got);
        }
    }
    return static_cast<int32_t>(error);
}

int32_t PredictSetAttributes(const std::u16string& path) {
    const NoSystemErrorBoxes quiet;
    if (const FileAnswer tooLong = PathLengthAnswer(path); tooLong.error != 0) return tooLong.error;
    return static_cast<int32_t>(Probe(path, FILE_WRITE_ATTRIBUTES, kShareAll, FILE_FLAG_BACKUP_SEMANTICS));
}

}  // namespace platform
