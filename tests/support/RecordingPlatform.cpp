// RecordingPlatform.cpp - the recording platform: every call noted, results from the scripted machine.
#include "RecordingPlatform.h"

#include <cstring>

#include "Unicode.h"

namespace recording {

// The scripted machine is a function-local static, so every platform call and helper here shares
// the one instance, built on first use and kept until Reset replaces it.
Machine& State() {
    static Machine machine;
    return machine;
}

// Assigning a fresh Machine drops the registry, the scripted results, the recorded calls and the
// open-key count at once, so the next test starts from the defaults that Machine declares.
void Reset() { State() = Machine(); }

// Names come out in call order; entries made by LogIntoCalls are skipped, so a test can compare
// the platform sequence without the hook's lines.
std::vector<std::string> PlatformCalls() {
    std::vector<std::string> names;
    for (const Call& call : State().calls) {
        if (call.function != "Log") names.emplace_back(call.function);
    }
    return names;
}

// Lines are appended to the same vector that Record appends to, so the order of log lines against
// platform calls can be checked.
void LogIntoCalls(const char* line) {
    Call call;
    call.function = "Log";
    call.line = line;
    State().calls.push_back(call);
}

// Each UTF-16 unit goes low byte first, then two zero bytes close the text: u"3.6" becomes 33 00
// 2E 00 36 00 00 00, the eight bytes QueryRegistryValue later reports as the value's length.
void SetText(const std::u16string& key, const std::u16string& name, const std::u16string& text) {
    std::vector<uint8_t> bytes;
    for (char16_t unit : text) {
        bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    bytes.insert(bytes.end(), {0, 0});
    State().registry[key][name] = bytes;
}

}  // namespace recording

namespace platform {

// What a RegistryKey points to here: only the path the key was opened with, which
// QueryRegistryValue uses to find its values.
struct RegistryKeyRecord {
    std::u16string path;
};

namespace {

// The entry is appended before any argument is stored, and the reference returned is to the
// vector's last element, so it is valid only until the next call is recorded.
recording::Call& Record(const char* function) {
    recording::State().calls.emplace_back();
    recording::State().calls.back().function = function;
    return recording::State().calls.back();
}

// A null pointer is recorded as an empty string.
std::u16string Text(const char16_t* text) { return text != nullptr ? std::u16string(text) : std::u16string(); }

}  // namespace

void PrepareFileCalls() {}  // nothing to look up, and nothing a test needs to see

// The root is ignored; a key exists only where the registry map holds that exact sub-key path. On
// a miss the out key stays null and openKeys is not raised, so openKeys counts only keys handed
// out, each a new record that CloseRegistryKey deletes.
int32_t OpenRegistryKey(RegistryRoot, const char16_t* subKey, uint32_t options, uint32_t access, RegistryKey* key) {
    recording::Call& call = Record("OpenRegistryKey");
    call.first = Text(subKey);
    call.options = options;
    call.access = access;
    *key = nullptr;
    if (recording::State().registry.count(call.first) == 0) return kErrorFileNotFound;
    *key = new RegistryKeyRecord{call.first};
    ++recording::State().openKeys;
    return kErrorSuccess;
}

// The call first notes the type and size passed in and whether the caller's buffer held only zeros
// over 260 bytes, then answers from the key's values: a missing name gives kErrorFileNotFound, and
// the type always reads kRegSz. The size is set to the stored length even when it does not fit, so
// a capacity of 6 against 8 stored bytes returns kErrorMoreData with size 8 and copies nothing.
int32_t QueryRegistryValue(RegistryKey key, const char16_t* valueName, uint32_t* type, void* data, uint32_t* size) {
    recording::Call& call = Record("QueryRegistryValue");
    call.first = Text(valueName);
    call.typeIn = type != nullptr ? *type : 0;
    call.sizeIn = size != nullptr ? *size : 0;
    const auto* bytes = static_cast<const unsigned char*>(data);
    call.bufferCleared = bytes != nullptr;
    for (int i = 0; bytes != nullptr && i < 260; ++i) call.bufferCleared = call.bufferCleared && bytes[i] == 0;

    const auto& values = recording::State().registry[key->path];
    const auto found = values.find(call.first);
    if (found == values.end()) return kErrorFileNotFound;
    if (type != nullptr) *type = kRegSz;
    const uint32_t length = static_cast<uint32_t>(found->second.size());
    const uint32_t capacity = *size;
    *size = length;
    if (length > capacity) return kErrorMoreData;
    if (length > 0) std::memcpy(data, found->second.data(), length);
    return kErrorSuccess;
}

// On a null key the call is still recorded, but openKeys is left alone and nothing is deleted.
int32_t CloseRegistryKey(RegistryKey key) {
    // Keys are closed by destructors: nothing here may throw, so nothing is copied.
    Record("CloseRegistryKey");
    if (key == nullptr) return kErrorInvalidParameter;
    --recording::State().openKeys;
    delete key;
    return kErrorSuccess;
}

// Nothing is copied: the arguments are noted and the scripted copyResult is returned.
int32_t CopyFileTo(const char16_t* source, const char16_t* target, bool failIfExists) {
    recording::Call& call = Record("CopyFileTo");
    call.first = Text(source);
    call.second = Text(target);
    call.failIfExists = failIfExists;
    return recording::State().copyResult;
}

int32_t DeleteOneFile(const char16_t* path) {
    Record("DeleteOneFile").first = Text(path);
    return recording::State().deleteResult;
}

// Answers State().attributes for any path, whatever was changed through ChangeFileAttributes.
uint32_t FileAttributesOf(const char16_t* path) {
    Record("FileAttributesOf").first = Text(path);
    return recording::State().attributes;
}

// The new attributes are kept in the call's options field.
int32_t ChangeFileAttributes(const char16_t* path, uint32_t attributes) {
    recording::Call& call = Record("ChangeFileAttributes");
    call.first = Text(path);
    call.options = attributes;
    return recording::State().changeAttributesResult;
}

// Always 0, whatever the scripted results.
uint32_t LastError() { return 0; }

// The request is copied whole, but its from pointer may not outlive the call, so the list itself
// is copied into deletionList.
int32_t RunFileOperation(FileOperation* operation) {
    recording::Call& call = Record("RunFileOperation");
    call.request = *operation;
    // The list runs up to its first empty entry: two NULs in a row.
    const char16_t* from = operation->from;
    std::size_t length = 0;
    while (from != nullptr && !(from[length] == u'\0' && (length == 0 || from[length - 1] == u'\0'))) ++length;
    if (from != nullptr) call.deletionList.assign(from, length + 1);
    // The first entry of the list: up to its NUL.
    if (!call.deletionList.empty()) call.first = call.deletionList.substr(0, call.deletionList.find(u'\0'));
    return recording::State().fileOperationResult;
}

bool TreeHoldsLinkOrLongPath(const char16_t* path) {
    Record("TreeHoldsLinkOrLongPath").first = Text(path);
    return recording::State().treeHoldsLinkOrLongPath;
}

// Code page and flags are only recorded; the input is always decoded as UTF-8. An outputUnits of 0
// asks only for the size, a buffer too small returns 0 and writes nothing, and otherwise the units
// are copied with no NUL added.
int32_t MultiByteToWide(uint32_t codePage, uint32_t flags, const char* input, int32_t inputBytes, char16_t* output,
                        int32_t outputUnits) {
    recording::Call& call = Record("MultiByteToWide");
    call.codePage = codePage;
    call.flags = flags;
    call.inputLength = inputBytes;
    const std::u16string wide = platform::DecodeUtf8(input, static_cast<std::size_t>(inputBytes));
    if (outputUnits == 0) return static_cast<int32_t>(wide.size());
    if (wide.size() > static_cast<std::size_t>(outputUnits)) return 0;
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result): as on Windows, the units counted, a NUL only if counted
    std::memcpy(output, wide.data(), wide.size() * sizeof(char16_t));
    return static_cast<int32_t>(wide.size());
}

// Plain ASCII stays; everything else becomes '?'.
int32_t WideToMultiByte(uint32_t codePage, uint32_t flags, const char16_t* input, int32_t inputUnits, char* output,
                        int32_t outputBytes, const char*, int32_t*) {
    recording::Call& call = Record("WideToMultiByte");
    call.codePage = codePage;
    call.flags = flags;
    call.inputLength = inputUnits;
    // An inputUnits of -1 means NUL-terminated, and the NUL itself is converted and counted: u"ab"
    // gives the three bytes "ab\0".
    const std::size_t units =
        inputUnits == -1 ? std::char_traits<char16_t>::length(input) + 1 : static_cast<std::size_t>(inputUnits);
    std::string narrow;
    for (std::size_t i = 0; i < units; ++i) narrow.push_back(input[i] < 0x80 ? static_cast<char>(input[i]) : '?');
    if (outputBytes == 0) return static_cast<int32_t>(narrow.size());
    if (narrow.size() > static_cast<std::size_t>(outputBytes)) return 0;
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result): as on Windows, the bytes counted, a NUL only if counted
    std::memcpy(output, narrow.data(), narrow.size());
    return static_cast<int32_t>(narrow.size());
}

}  // namespace platform
