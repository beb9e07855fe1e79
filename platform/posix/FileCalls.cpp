// FileCalls.cpp - the platform interface over an emulated Windows machine kept in a folder: the file calls.
//
// Files live below $TESKHOOK_ROOT/drive_<letter>; every change stays beneath
// the machine folder. Kept apart from the registry and the conversions, so
// that a program can link those with file calls of its own (teskhost's dry
// run predicts these calls instead of making them). See Platform.h. Each call
// is told to the journal (posix/FileCallJournal.h), which keeps it where
// teskhost asks for it.
#include <string>

#include "Platform.h"
#include "posix/FileCallJournal.h"
#include "posix/MachineFiles.h"

namespace platform {

namespace {

// GetLastError's value, per thread as on Windows.
thread_local uint32_t lastError = 0;

// A BOOL result, with its cause kept for LastError.
int32_t Succeeded(int32_t error) {
    lastError = static_cast<uint32_t>(error);
    return error == kErrorSuccess ? 1 : 0;
}

}  // namespace

int32_t CopyFileTo(const char16_t* source, const char16_t* target, bool failIfExists) {
    posix::JournalEntry journal(FileFunction::kCopyFile, source, target);
    const int32_t copied = Succeeded(posix::CopyMachineFile(source, target, failIfExists).error);
    journal.Done(static_cast<uint32_t>(copied), static_cast<int32_t>(lastError));
    return copied;
}

int32_t DeleteOneFile(const char16_t* path) {
    posix::JournalEntry journal(FileFunction::kDeleteFile, path);
    const int32_t deleted = Succeeded(posix::DeleteMachineFile(path).error);
    journal.Done(static_cast<uint32_t>(deleted), static_cast<int32_t>(lastError));
    return deleted;
}

uint32_t FileAttributesOf(const char16_t* path) {
    posix::JournalEntry journal(FileFunction::kGetFileAttributes, path);
    uint32_t attributes = kInvalidFileAttributes;
    if (Succeeded(posix::MachineFileAttributes(path, &attributes)) == 0) attributes = kInvalidFileAttributes;
    journal.Done(attributes, static_cast<int32_t>(lastError));
    return attributes;
}

int32_t ChangeFileAttributes(const char16_t* path, uint32_t attributes) {
    posix::JournalEntry journal(FileFunction::kSetFileAttributes, path);
    const int32_t changed = Succeeded(posix::SetMachineFileAttributes(path, attributes));
    journal.Done(static_cast<uint32_t>(changed), static_cast<int32_t>(lastError), &attributes);
    return changed;
}

uint32_t LastError() { return lastError; }

namespace {

int32_t DeleteListed(const char16_t* list) {
    if (list[0] == u'\0') return kErrorAccessDenied;  // an empty list, as Windows answers it
    for (const char16_t* entry = list; *entry != u'\0'; entry += std::char_traits<char16_t>::length(entry) + 1) {
        const int32_t result = posix::DeleteMachineTree(entry);
        if (result != 0) return result;
    }
    return kErrorSuccess;
}

}  // namespace

int32_t RunFileOperation(FileOperation* operation) {
    if (operation == nullptr || operation->function != kFoDelete || operation->from == nullptr) {
        return kErrorInvalidParameter;
    }
    posix::JournalEntry journal(FileFunction::kFileOperation, operation->from);
    const int32_t result = DeleteListed(operation->from);
    journal.Done(static_cast<uint32_t>(result), result);
    return result;
}

}  // namespace platform
