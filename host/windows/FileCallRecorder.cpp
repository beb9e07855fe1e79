// FileCallRecorder.cpp - the loaded DLL's file calls, each made and recorded by teskhost through the DLL's imports.
//
// For a real run's report, the DLL's import-table entries of CopyFileW,
// DeleteFileW, GetFileAttributesW, SetFileAttributesW and SHFileOperationW
// are pointed at the functions below, in teskhost's process only: the DLL's
// file is not changed. Each looks at the machine, makes the very call the
// DLL asked for with its arguments, looks again, records it
// (platform/FileCallRecord.h), and gives the DLL the call's result and its
// GetLastError unchanged.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FileCallRecord.h"
#include "HostSystem.h"
#include "RunModel.h"
#include "Prediction.h"
#include "windows/LibraryModule.h"
#include "windows/Owned.h"
#include "windows/ReplacedImport.h"

namespace {

using platform::FileFunction;

using platform::windows::W;

std::u16string U16(const wchar_t* text) { return text != nullptr ? reinterpret_cast<const char16_t*>(text) : u""; }

uint32_t AttributesNow(const std::u16string& path) { return GetFileAttributesW(W(path)); }

// Whether a name that gives no attributes stays in its folder: Windows lists
// a file or folder whose deletion is pending, and refuses every open of it
// (ERROR_ACCESS_DENIED). (Wine opens such a name, and gives its attributes.)
bool NameStays(const std::u16string& path) {
    return platform::DeletePendingAsItStands(path) == platform::PendingFact::kPending;
}

platform::MachineView TheMachine() {
    platform::MachineView view;
    view.attributesOf = AttributesNow;
    view.entriesBelow = platform::EntriesAsTheyStand;
    view.nameStays = NameStays;
    return view;
}

// The holders whose holds decided a call that failed with `error`: those of
// the platform's prediction of the same call, made now (the failed call
// changed nothing that decides it), where the prediction meets that error.
std::vector<platform::Holder> HoldersOfFailure(FileFunction function, const std::vector<std::u16string>& paths,
                                               int32_t error) {
    platform::FileAnswer predicted;
    uint32_t attributes = 0;
    if (function == FileFunction::kCopyFile && paths.size() == 2) {
        predicted = platform::PredictCopy(&paths[0], paths[1], false, &attributes);
    } else if (function == FileFunction::kDeleteFile && paths.size() == 1) {
        predicted = platform::PredictDelete(paths[0]);
    } else if (function == FileFunction::kFileOperation && !paths.empty()) {
        // The first entry of the list that the shell stops at.
        platform::TreeDeleteWay way;
        for (const std::u16string& path : paths) {
            predicted = platform::PredictTreeDelete(path, &way);
            if (predicted.error != 0) break;
        }
    }
    return predicted.error == error ? predicted.holders : std::vector<platform::Holder>();
}

// The holders that keep the name of a file just deleted, where they can be
// seen: under Wine the name opens as before, and a delete predicted now
// would only mark it again. (Windows refuses every open of it: none is seen.)
std::vector<platform::Holder> HoldersKeepingTheName(const std::u16string& path) {
    const platform::FileAnswer predicted = platform::PredictDelete(path);
    return predicted.error == 0 && predicted.nameStaysWhileOpen ? predicted.holders : std::vector<platform::Holder>();
}

bool recording = false;  // every import replaced

std::vector<platform::FileCallRecord>& Recorded() {
    static std::vector<platform::FileCallRecord> calls;
    return calls;
}

// One call, seen before and after; the DLL's GetLastError is kept.
class Recording {
public:
    Recording(FileFunction function, std::vector<std::u16string> paths) {
        const DWORD error = GetLastError();
        record_.function = function;
        record_.paths = std::move(paths);
        before_ = platform::SeeBefore(function, record_.paths, TheMachine());
        SetLastError(error);
    }
    // `error`: 0 when the call succeeded.
    void Done(uint32_t returned, DWORD error, const uint32_t* attributes = nullptr) {
        const DWORD callersError = GetLastError();
        record_.returned = returned;
        record_.error = static_cast<int32_t>(error);
        record_.withAttributes = attributes != nullptr;
        if (attributes != nullptr) record_.attributes = *attributes;
        record_.changes = platform::SeeChanges(before_, error == 0, TheMachine());
        if (error != 0) {
            record_.holders = HoldersOfFailure(record_.function, record_.paths, record_.error);
        } else if (record_.function == FileFunction::kDeleteFile && !record_.changes.empty() &&
                   record_.changes.front().kind == platform::FileChange::Kind::kDeletePending) {
            record_.holders = HoldersKeepingTheName(record_.paths.front());
        }
        Recorded().push_back(record_);
        SetLastError(callersError);
    }

private:
    platform::FileCallRecord record_;
    platform::SeenBefore before_;
};

decltype(&CopyFileW) originalCopyFile = nullptr;
decltype(&DeleteFileW) originalDeleteFile = nullptr;
decltype(&GetFileAttributesW) originalGetFileAttributes = nullptr;
decltype(&SetFileAttributesW) originalSetFileAttributes = nullptr;
decltype(&SHFileOperationW) originalFileOperation = nullptr;

// The error a BOOL call left: 0 when it succeeded.
DWORD ErrorOf(BOOL succeeded) { return succeeded ? 0 : GetLastError(); }

BOOL WINAPI RecordedCopyFile(LPCWSTR source, LPCWSTR target, BOOL failIfExists) {
    Recording recording(FileFunction::kCopyFile, {U16(source), U16(target)});
    const BOOL copied = originalCopyFile(source, target, failIfExists);
    const DWORD error = ErrorOf(copied);
    recording.Done(static_cast<uint32_t>(copied), error);
    return copied;
}

BOOL WINAPI RecordedDeleteFile(LPCWSTR path) {
    Recording recording(FileFunction::kDeleteFile, {U16(path)});
    const BOOL deleted = originalDeleteFile(path);
    recording.Done(static_cast<uint32_t>(deleted), ErrorOf(deleted));
    return deleted;
}

DWORD WINAPI RecordedGetFileAttributes(LPCWSTR path) {
    Recording recording(FileFunction::kGetFileAttributes, {U16(path)});
    const DWORD attributes = originalGetFileAttributes(path);
    recording.Done(attributes, attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : 0);
    return attributes;
}

BOOL WINAPI RecordedSetFileAttributes(LPCWSTR path, DWORD attributes) {
    Recording recording(FileFunction::kSetFileAttributes, {U16(path)});
    const BOOL changed = originalSetFileAttributes(path, attributes);
    const uint32_t argument = attributes;
    recording.Done(static_cast<uint32_t>(changed), ErrorOf(changed), &argument);
    return changed;
}

int WINAPI RecordedFileOperation(LPSHFILEOPSTRUCTW operation) {
    std::vector<std::u16string> listed;
    if (operation != nullptr && operation->pFrom != nullptr) {
        for (const wchar_t* entry = operation->pFrom; *entry != L'\0'; entry += wcslen(entry) + 1) {
            listed.push_back(U16(entry));
        }
    }
    Recording recording(FileFunction::kFileOperation, std::move(listed));
    const int result = originalFileOperation(operation);
    recording.Done(static_cast<uint32_t>(result), static_cast<DWORD>(result));
    return result;
}

// One import replaced for the rest of the process; false when the module has none.
template <typename Function>
bool Replace(HMODULE module, const char* dll, const char* name, Function replacement, Function* original) {
    // Never restored: the DLL stays loaded, and recorded, until the process ends.
    const auto* replaced = new ReplacedImport(module, dll, name, reinterpret_cast<void*>(replacement));
    *original = reinterpret_cast<Function>(replaced->Original());
    return *original != nullptr;
}

}  // namespace

bool StartRecordingFileCalls(const HookEntryPoints& entryPoints, FileCallRecording* how, std::string* error) {
    const HMODULE module = LibraryModule(entryPoints);
    if (module == nullptr) {
        *error = "the loaded library cannot be found";
        return false;
    }
    const bool all =
        Replace(module, "kernel32.dll", "CopyFileW", RecordedCopyFile, &originalCopyFile) &
        Replace(module, "kernel32.dll", "DeleteFileW", RecordedDeleteFile, &originalDeleteFile) &
        Replace(module, "kernel32.dll", "GetFileAttributesW", RecordedGetFileAttributes, &originalGetFileAttributes) &
        Replace(module, "kernel32.dll", "SetFileAttributesW", RecordedSetFileAttributes, &originalSetFileAttributes) &
        Replace(module, "shell32.dll", "SHFileOperationW", RecordedFileOperation, &originalFileOperation);
    if (!all) {
        *error =
            "the library does not import all of CopyFileW, DeleteFileW, GetFileAttributesW, SetFileAttributesW "
            "and SHFileOperationW";
        return false;
    }
    *how = FileCallRecording::kImportTable;
    recording = true;
    return true;
}

std::vector<platform::FileCallRecord> RecordedFileCalls() {
    std::vector<platform::FileCallRecord> calls;
    calls.swap(Recorded());
    if (!recording) calls.clear();  // some calls only: none is in the report
    return calls;
}
