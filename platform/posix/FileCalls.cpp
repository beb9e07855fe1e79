// FileCalls.cpp - the platform interface over an emulated Windows machine kept in a folder: the file calls.
//
// Files live below $TESKHOOK_ROOT/drive_<letter>; every change stays beneath
// the machine folder. Kept apart from the registry and the conversions, so
// that a program can link those with file calls of its own (teskhost's dry
// run predicts these calls instead of making them). See Platform.h.
#include <string>

#include "Platform.h"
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
    return Succeeded(posix::CopyMachineFile(source, target, failIfExists).error);
}

int32_t DeleteOneFile(const char16_t* path) { return Succeeded(posix::DeleteMachineFile(path).error); }

uint32_t FileAttributesOf(const char16_t* path) {
    uint32_t attributes = kInvalidFileAttributes;
    if (Succeeded(posix::MachineFileAttributes(path, &attributes)) == 0) return kInvalidFileAttributes;
    return attributes;
}

int32_t ChangeFileAttributes(const char16_t* path, uint32_t attributes) {
    return Succeeded(posix::SetMachineFileAttributes(path, attributes));
}

uint32_t LastError() { return lastError; }

int32_t RunFileOperation(FileOperation* operation) {
    if (operation == nullptr || operation->function != kFoDelete || operation->from == nullptr) {
        return kErrorInvalidParameter;
    }
    if (operation->from[0] == u'\0') return kErrorAccessDenied;  // an empty list, as Windows answers it
    for (const char16_t* entry = operation->from; *entry != u'\0';
         entry += std::char_traits<char16_t>::length(entry) + 1) {
        const int32_t result = posix::DeleteMachineTree(entry);
        if (result != 0) return result;
    }
    return kErrorSuccess;
}

}  // namespace platform
