// FileIdentity.cpp - a file's identity, read from an open that asks for its attributes only and shares everything.
#include "windows/FileIdentity.h"

#include "windows/Owned.h"

namespace platform::windows {

bool IdentityOf(const wchar_t* path, FileIdentity* identity) {
    const UniqueFile file(CreateFileW(path, FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) return false;
    BY_HANDLE_FILE_INFORMATION information;
    const bool known = GetFileInformationByHandle(file.get(), &information) != 0;
    if (known) *identity = {information.dwVolumeSerialNumber, information.nFileIndexHigh, information.nFileIndexLow};
    return known;
}

}  // namespace platform::windows
