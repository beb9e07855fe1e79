// FileCalls.cpp - the platform interface over the Win32 calls themselves: the file calls.
//
// Each call runs with the system's error boxes off for the calling thread, so
// that a drive without its medium never stops an unattended install.
#include "Platform.h"
#include "windows/Owned.h"
#include "windows/NoSystemErrorBoxes.h"

namespace platform {

using windows::W;

namespace {}  // namespace

int32_t CopyFileTo(const char16_t* source, const char16_t* target, bool failIfExists) {
    const NoSystemErrorBoxes quiet;
    return CopyFileW(W(source), W(target), failIfExists ? TRUE : FALSE);
}

int32_t DeleteOneFile(const char16_t* path) {
    const NoSystemErrorBoxes quiet;
    return DeleteFileW(W(path));
}

uint32_t FileAttributesOf(const char16_t* path) {
    const NoSystemErrorBoxes quiet;
    return GetFileAttributesW(W(path));
}

int32_t ChangeFileAttributes(const char16_t* path, uint32_t attributes) {
    const NoSystemErrorBoxes quiet;
    return SetFileAttributesW(W(path), attributes);
}

uint32_t LastError() { return GetLastError(); }

int32_t RunFileOperation(FileOperation* operation) {
    SHFILEOPSTRUCTW request = {};
    request.hwnd = static_cast<HWND>(operation->ownerWindow);
    request.wFunc = operation->function;
    request.pFrom = W(operation->from);
    request.pTo = W(operation->to);
    request.fFlags = operation->flags;
    request.fAnyOperationsAborted = operation->anyOperationsAborted;
    request.hNameMappings = operation->nameMappings;
    request.lpszProgressTitle = W(operation->progressTitle);
    const NoSystemErrorBoxes quiet;
    const int result = SHFileOperationW(&request);
    operation->anyOperationsAborted = request.fAnyOperationsAborted;
    return result;
}

}  // namespace platform
