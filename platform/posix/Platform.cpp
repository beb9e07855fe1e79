// Platform.cpp - the platform interface over an emulated Windows machine in a folder: the registry, the conversions.
//
// The registry is read from $TESKHOOK_ROOT/registry.reg at every key open,
// in one pass that keeps only that key; the ANSI code page is the machine's
// (1252 unless its registry chooses UTF-8). The file calls are in
// FileCalls.cpp, so that a program can link this half with file calls of its
// own (teskhost's dry run). See Platform.h.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "Platform.h"
#include "posix/AnsiCodePage.h"
#include "posix/MachineRoot.h"
#include "posix/RegistryFile.h"
#include "Unicode.h"
#include "WindowsNames.h"

namespace platform {

// An open key holds its values as they were when it was opened.
struct RegistryKeyRecord {
    posix::RegistryValues values;
};

namespace {

std::u16string TextOrEmpty(const char16_t* text) { return text != nullptr ? std::u16string(text) : std::u16string(); }

bool IsStringType(uint32_t type) { return type == kRegSz || type == kRegExpandSz || type == kRegMultiSz; }

}  // namespace

void PrepareFileCalls() {}  // the emulation finds nothing at run time

// The emulation's tree delete removes a symbolic link itself and never follows one.
bool TreeHoldsLinkOrLongPath(const char16_t*) { return false; }

int32_t OpenRegistryKey(RegistryRoot, const char16_t* subKey, uint32_t, uint32_t, RegistryKey* key) {
    *key = nullptr;
    std::string bytes;
    if (posix::ReadMachineRegistryFile(&bytes) != posix::RegistryFileRead::kRead) return kErrorFileNotFound;
    std::optional<posix::RegistryValues> values;
    if (!posix::ReadRegistryKey(bytes, TextOrEmpty(subKey), &values)) return kErrorBadDatabase;
    if (!values) return kErrorFileNotFound;
    *key = new RegistryKeyRecord{std::move(*values)};
    return kErrorSuccess;
}

int32_t QueryRegistryValue(RegistryKey key, const char16_t* valueName, uint32_t* type, void* data, uint32_t* size) {
    if (key == nullptr) return kErrorInvalidParameter;
    if (data != nullptr && size == nullptr) return kErrorInvalidParameter;
    const auto found = key->values.find(UpcaseName(TextOrEmpty(valueName)));
    if (found == key->values.end()) return kErrorFileNotFound;
    const posix::RegistryValue& value = found->second;
    const uint32_t length = static_cast<uint32_t>(value.data.size());
    if (type != nullptr) *type = value.type;
    if (data == nullptr) {
        if (size != nullptr) *size = length;
        return kErrorSuccess;
    }
    const uint32_t capacity = *size;
    *size = length;
    if (length > capacity) return kErrorMoreData;
    auto* bytes = static_cast<unsigned char*>(data);
    if (length > 0) std::memcpy(bytes, value.data.data(), length);
    // Windows ends unterminated text with a NUL unit when there is room for one.
    if (IsStringType(value.type) && length >= 2 && length + 2 <= capacity &&
        (bytes[length - 2] != 0 || bytes[length - 1] != 0)) {
        bytes[length] = 0;
        bytes[length + 1] = 0;
    }
    return kErrorSuccess;
}

int32_t CloseRegistryKey(RegistryKey key) {
    if (key == nullptr) return kErrorInvalidParameter;
    delete key;
    return kErrorSuccess;
}

int32_t MultiByteToWide(uint32_t codePage, uint32_t flags, const char* input, int32_t inputBytes, char16_t* output,
                        int32_t outputUnits) {
    if (codePage != kCpUtf8 || flags != 0 || input == nullptr || inputBytes == 0 || inputBytes < -1 ||
        outputUnits < 0 || (outputUnits > 0 && output == nullptr)) {
        return 0;
    }
    const std::size_t bytes = inputBytes == -1 ? std::strlen(input) + 1 : static_cast<std::size_t>(inputBytes);
    const std::u16string wide = platform::DecodeUtf8(input, bytes);
    if (outputUnits == 0) return static_cast<int32_t>(wide.size());
    if (wide.size() > static_cast<std::size_t>(outputUnits)) return 0;
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result): as on Windows, the units counted, a NUL only if counted
    std::memcpy(output, wide.data(), wide.size() * sizeof(char16_t));
    return static_cast<int32_t>(wide.size());
}

int32_t WideToMultiByte(uint32_t codePage, uint32_t flags, const char16_t* input, int32_t inputUnits, char* output,
                        int32_t outputBytes, const char* defaultChar, int32_t* usedDefault) {
    if (codePage != kCpThreadAcp || flags != 0 || input == nullptr || inputUnits == 0 || inputUnits < -1 ||
        outputBytes < 0 || (outputBytes > 0 && output == nullptr) || defaultChar != nullptr || usedDefault != nullptr) {
        return 0;
    }
    const std::size_t units =
        inputUnits == -1 ? std::char_traits<char16_t>::length(input) + 1 : static_cast<std::size_t>(inputUnits);
    const std::string narrow = posix::EncodeForAnsiCodePage(input, units);
    if (outputBytes == 0) return static_cast<int32_t>(narrow.size());
    if (narrow.size() > static_cast<std::size_t>(outputBytes)) return 0;
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result): as on Windows, the bytes counted, a NUL only if counted
    std::memcpy(output, narrow.data(), narrow.size());
    return static_cast<int32_t>(narrow.size());
}

}  // namespace platform
