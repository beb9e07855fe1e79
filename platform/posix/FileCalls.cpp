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
    const FileAnswer answer = posix::CopyMachineFile(source, target, failIfExists);
    const int32_t copied = Succeeded(answer.error);
    journal.Done(static_cast<uint32_t>(copied), static_cast<int32_t>(lastError), nullptr, &answer.holders);
    return copied;
}

int32_t DeleteOneFile(const char16_t* path) {
    posix::JournalEntry journal(FileFunction::kDeleteFile, path);
    const FileAnswer answer = posix::DeleteMachineFile(path);
    const int32_t deleted = Succeeded(answer.error);
    journal.Done(static_cast<uint32_t>(deleted), static_cast<int32_t>(lastError), nullptr, &answer.holders);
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

// The answer of the first entry that fails, or of the last.
FileAnswer DeleteListed(const char16_t* list) {
    if (list[0] == u'\0') return Refusal(kErrorAccessDenied);  // an empty list, as Windows answers it
    FileAnswer answer;
    for (const char16_t* entry = list; *entry != u'\0'; entry += std::char_traits<char16_t>::length(entry) + 1) {
        answer = posix::DeleteMachineTree(entry);
        if (answer.error != 0) return answer;
    }
    return answer;
}

}  // namespace

int32_t RunFileOperation(FileOperation* operation) {
    if (operation == nullptr || operation->function != kFoDelete || operation->from == nullptr) {
        return kErrorInvalidParameter;
    }
    posix::JournalEntry journal(FileFunction::kFileOperation, operation->from);
    const FileAnswer answer = DeleteListed(operation->from);
    journal.Done(static_cast<uint32_t>(answer.error), answer.error, nullptr, &answer.holders);
    return answer.error;
}

}  // namespace platform
