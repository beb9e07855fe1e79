// FileCalls.cpp - the platform interface over the Win32 calls themselves: the file calls.
//
// Each call runs with the system's error boxes off for the calling thread, so
// that a drive without its medium never stops an unattended install.
#include "Platform.h"
#include "windows/WindowsSupport.h"
#include "windows/NoSystemErrorBoxes.h"

namespace platform {

namespace {

const WCHAR* Wide(const char16_t* text) { return reinterpret_cast<const WCHAR*>(text); }

}  // namespace

int32_t CopyFileTo(const char16_t* source, const char16_t* target, bool failIfExists) {
    const NoSystemErrorBoxes quiet;
    return CopyFileW(Wide(source), Wide(target), failIfExists ? TRUE : FALSE);
}

int32_t DeleteOneFile(const char16_t* path) {
    const NoSystemErrorBoxes quiet;
    return DeleteFileW(Wide(path));
}

uint32_t FileAttributesOf(const char16_t* path) {
    const NoSystemErrorBoxes quiet;
    return GetFileAttributesW(Wide(path));
}

int32_t ChangeFileAttributes(const char16_t* path, uint32_t attributes) {
    const NoSystemErrorBoxes quiet;
    return SetFileAttributesW(Wide(path), attributes);
}

uint32_t LastError() { return GetLastError(); }

int32_t RunFileOperation(FileOperation* operation) {
    SHFILEOPSTRUCTW request = {};
    request.hwnd = static_cast<HWND>(operation->ownerWindow);
    request.wFunc = operation->function;
    request.pFrom = Wide(operation->from);
    request.pTo = Wide(operation->to);
    request.fFlags = operation->flags;
    request.fAnyOperationsAborted = operation->anyOperationsAborted;
    request.hNameMappings = operation->nameMappings;
    request.lpszProgressTitle = Wide(operation->progressTitle);
    const NoSystemErrorBoxes quiet;
    const int result = SHFileOperationW(&request);
    operation->anyOperationsAborted = request.fAnyOperationsAborted;
    return result;
}

}  // namespace platform
