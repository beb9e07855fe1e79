// HeldFiles.cpp - holds on this Windows machine's files, made for real: a library's image, an open, a view as data.
#include "HeldFiles.h"

#include <utility>
#include <vector>

#include "windows/ErrorText.h"
#include "windows/OwnHolds.h"
#include "windows/Owned.h"

namespace platform {

using windows::UniqueFile;
using windows::UniqueHandle;
using windows::UniqueView;
using windows::W;

struct HeldFiles::State {
    HoldsOf whose = HoldsOf::kThisProgram;
    std::vector<UniqueFile> opened;  // files and folders held open
    std::vector<UniqueView> views;   // libraries' images and files mapped as data: no handle of theirs stays open
    // The opens noted as this program's (OwnHolds.h), forgotten as they are let go.
    std::vector<std::pair<windows::FileIdentity, FileHold>> noted;
};

namespace {

// The refusal of a Win32 call that failed with `code`: `what`, then the error in words.
HoldRefusal Refused(const std::string& what, DWORD code) {
    HoldRefusal refusal;
    refusal.error = code;
    refusal.errorText = windows::SystemErrorText(code);
    refusal.why = what + windows::ErrorInWords(code);
    return refusal;
}

// Maps a view of the file (a section of `kind`, then a view of it) and keeps
// only the view: the file's and the section's handles are closed, as a
// program that has mapped it keeps it. None, with *error, where it cannot.
UniqueView MapView(const std::u16string& path, DWORD access, DWORD sharing, DWORD kind, DWORD* error) {
    const UniqueFile file(
        CreateFileW(W(path), access, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        *error = GetLastError();
        return UniqueView();
    }
    const UniqueHandle section(CreateFileMappingW(file.get(), nullptr, kind | PAGE_READONLY, 0, 0, nullptr));
    if (!section) {
        *error = GetLastError();
        return UniqueView();
    }
    UniqueView view(MapViewOfFile(section.get(), FILE_MAP_READ, 0, 0, 0));
    if (!view) *error = GetLastError();
    return view;
}

// Why `path` cannot take a hold of a file (or of a folder, `folderWanted`),
// or none: the path must name one of that kind.
bool NamesWhatIsHeld(const std::u16string& path, bool folderWanted, HoldRefusal* refusal) {
    const DWORD attributes = GetFileAttributesW(W(path));
    const std::string names = std::string("names no ") + (folderWanted ? "folder" : "file");
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        *refusal = Refused(names + " (", GetLastError());
        refusal->why += ")";
        return false;
    }
    if (((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) != folderWanted) {
        *refusal = HoldRefusal();
        refusal->why = names + (folderWanted ? ": it is a file" : ": it is a folder");
        return false;
    }
    return true;
}

}  // namespace

HeldFiles::HeldFiles(HoldsOf whose) : state_(new State) { state_->whose = whose; }

HeldFiles::~HeldFiles() { LetGo(); }

bool HeldFiles::Hold(const std::u16string& path, const FileHold& hold, HoldRefusal* refusal) {
    const bool folderWanted = hold.kind == FileHold::Kind::kOpenFolder;
    if (!NamesWhatIsHeld(path, folderWanted, refusal)) return false;
    if (hold.kind == FileHold::Kind::kLoadedLibrary || hold.kind == FileHold::Kind::kMapped) {
        const bool library = hold.kind == FileHold::Kind::kLoadedLibrary;
        // A library as the loader maps it (an image section), none of its
        // code run; a file as a virus scanner or a resource reader maps it,
        // its open letting every other be, as it is closed at once.
        DWORD error = 0;
        UniqueView view =
            library
                ? MapView(path, GENERIC_READ | GENERIC_EXECUTE, FILE_SHARE_READ | FILE_SHARE_DELETE, SEC_IMAGE, &error)
                : MapView(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0, &error);
        if (!view) {
            *refusal = Refused(library ? "cannot be loaded as a library: " : "cannot be mapped: ", error);
            return false;
        }
        state_->views.push_back(std::move(view));
        return true;
    }
    // A folder is opened for listing, as a directory watcher opens it.
    const DWORD access = folderWanted ? FILE_LIST_DIRECTORY
                                      : ((hold.access & kHoldReading) != 0 ? GENERIC_READ : 0) |
                                            ((hold.access & kHoldWriting) != 0 ? GENERIC_WRITE : 0);
    UniqueFile opened(CreateFileW(W(path), access, hold.sharing, nullptr, OPEN_EXISTING,
                                  folderWanted ? FILE_FLAG_BACKUP_SEMANTICS : FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!opened) {
        *refusal = Refused("cannot be held open: ", GetLastError());
        return false;
    }
    state_->opened.push_back(std::move(opened));
    // So that a prediction names this program as the holder; a library
    // loaded and a view mapped are found in its memory.
    windows::FileIdentity identity;
    if (state_->whose == HoldsOf::kThisProgram && windows::NoteOwnOpenHold(path, hold, &identity)) {
        state_->noted.emplace_back(identity, hold);
    }
    return true;
}

void HeldFiles::LetGo() {
    for (const auto& [identity, hold] : state_->noted) windows::ForgetOwnOpenHold(identity, hold);
    state_->noted.clear();
    state_->opened.clear();
    state_->views.clear();
}

}  // namespace platform
