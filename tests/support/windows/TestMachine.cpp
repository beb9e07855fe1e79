// TestMachine.cpp - keys in the machine's registry and a fresh folder; the machine is left as it was found.
//
// A test may run on an engineer's real Windows machine, with a real Firefox
// registered. Each machine starts without the two keys the hook reads (a
// Firefox registered there would otherwise take part in the test) and puts
// them back afterwards as they were, with every value it changed elsewhere;
// the keys it created go. All of it in the destructor, so also when a test
// fails or throws.
#include "windows/Owned.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "FixedTexts.h"
#include "HeldFiles.h"
#include "TestMachine.h"

namespace fs = std::filesystem;

namespace {

using platform::windows::UniqueKey;
using platform::windows::W;

// The keys the hook reads: hidden for the test's length, then put back.
const wchar_t* const kHookKeys[] = {W(SharedProcs::text::kAppPathsKey), W(SharedProcs::text::kMozillaKey)};

// One registry value as RegEnumValueW returns it: name, type and raw bytes.
struct SavedValue {
    std::wstring name;
    DWORD type = 0;
    std::vector<BYTE> data;
};

// A key with its values and subkeys, as it was.
struct SavedKey {
    // The full path under HKEY_LOCAL_MACHINE.
    std::wstring path;
    std::vector<SavedValue> values;
    std::vector<SavedKey> subkeys;
};

// Fills `saved` recursively. It returns false only when the key cannot be opened, as when it does
// not exist, and the caller then keeps nothing.
bool SaveKey(const std::wstring& path, SavedKey* saved) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
    const UniqueKey owned(opened);
    const HKEY key = owned.get();
    saved->path = path;
    DWORD subkeys = 0, longestSubkey = 0, values = 0, longestName = 0, largestData = 0;
    // Name lengths come in characters without the NUL and data sizes in bytes, so each buffer gets
    // one extra unit.
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, &longestSubkey, nullptr, &values, &longestName,
                     &largestData, nullptr, nullptr);
    for (DWORD i = 0; i < values; ++i) {
        std::wstring name(longestName + 1, L'\0');
        DWORD nameLength = longestName + 1;
        SavedValue value;
        value.data.resize(largestData + 1);
        DWORD size = largestData + 1;
        // A value that fails to read is skipped rather than stopping the save.
        if (RegEnumValueW(key, i, &name[0], &nameLength, nullptr, &value.type, value.data.data(), &size) !=
            ERROR_SUCCESS) {
            continue;
        }
        // On return, nameLength and size hold the real lengths, which trim the buffers.
        value.name = name.substr(0, nameLength);
        value.data.resize(size);
        saved->values.push_back(std::move(value));
    }
    for (DWORD i = 0; i < subkeys; ++i) {
        std::wstring name(longestSubkey + 1, L'\0');
        DWORD nameLength = longestSubkey + 1;
        if (RegEnumKeyExW(key, i, &name[0], &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            continue;
        }
        SavedKey subkey;
        // A subkey that cannot be opened is left out, and its siblings are still saved.
        if (SaveKey(path + L"\\" + name.substr(0, nameLength), &subkey)) saved->subkeys.push_back(std::move(subkey));
    }
    return true;
}

void WriteValue(HKEY key, const SavedValue& value) {
    // An empty name writes the default value. Errors are ignored, as this runs from the
    // destructor.
    RegSetValueExW(key, value.name.empty() ? nullptr : value.name.c_str(), 0, value.type,
                   value.data.empty() ? nullptr : value.data.data(), static_cast<DWORD>(value.data.size()));
}

// Creates or opens the key, writes its values, then restores each subkey under its own full path.
// A key that cannot be created is skipped together with its subkeys. A subkey with no values still
// comes back, because creating it is enough.
void RestoreKey(const SavedKey& saved) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, saved.path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
        return;
    }
    const UniqueKey owned(key);
    for (const SavedValue& value : saved.values) WriteValue(key, value);
    for (const SavedKey& subkey : saved.subkeys) RestoreKey(subkey);
}

// The tree goes first, then the key itself. Errors are ignored, so a key that is already gone does
// no harm.
void DeleteKey(const std::wstring& path) {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str());
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, path.c_str());
}

}  // namespace

// Everything the destructor needs to undo the test: the keys it created, the saved hook keys, and
// the values it changed in keys that were already there.
struct TestMachine::State {
    std::u16string folder;
    std::vector<std::u16string> createdKeys;  // in the order created; removed in reverse
    std::vector<SavedKey> hiddenKeys;         // the hook's keys as they were before the test
    // Values changed in keys that existed before: the key, and the value as it
    // was (no data and type REG_NONE with `existed` false: it did not exist).
    struct ChangedValue {
        std::wstring key;
        SavedValue before;
        bool existed = false;
    };
    std::vector<ChangedValue> changedValues;
};

namespace {

fs::path HostPath(const std::u16string& path) { return fs::path(std::wstring(W(path))); }

}  // namespace

TestMachine::TestMachine() : state_(new State), holds_(new platform::HeldFiles(platform::HoldsOf::kAnotherProgram)) {
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder =
        std::wstring(temp) + L"qlff-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount());
    if (!CreateDirectoryW(folder.c_str(), nullptr)) throw std::runtime_error("CreateDirectoryW");
    state_->folder.assign(folder.begin(), folder.end());
    // A hook key that cannot be opened is taken as absent; it is neither deleted now nor restored
    // later.
    for (const wchar_t* path : kHookKeys) {
        SavedKey saved;
        if (!SaveKey(path, &saved)) continue;
        // Deleted only after it was saved, so the hook finds no key during the test.
        DeleteKey(path);
        state_->hiddenKeys.push_back(std::move(saved));
    }
}

TestMachine::~TestMachine() {
    CloseHeldFiles();
    // Children go before their parents, since they were recorded in creation order.
    for (auto key = state_->createdKeys.rbegin(); key != state_->createdKeys.rend(); ++key) DeleteKey(W(*key));
    for (const SavedKey& hidden : state_->hiddenKeys) {
        // Anything the test added under a hook key's path is cleared first, so the key ends
        // exactly as saved instead of merged with the test's changes.
        DeleteKey(hidden.path);
        RestoreKey(hidden);
    }
    // Latest first, so that a value changed twice ends as it was first found.
    for (auto value = state_->changedValues.rbegin(); value != state_->changedValues.rend(); ++value) {
        HKEY key = nullptr;
        // A key that no longer opens is skipped.
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, value->key.c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) continue;
        const UniqueKey owned(key);
        if (value->existed) {
            WriteValue(key, value->before);
        } else {
            // A value that did not exist before is removed again; errors are ignored.
            RegDeleteValueW(key, value->before.name.empty() ? nullptr : value->before.name.c_str());
        }
    }
    std::error_code ignored;
    const fs::path root = HostPath(state_->folder);
    for (auto it = fs::recursive_directory_iterator(root, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
        // Clearing the read-only and hidden marks lets remove_all delete everything, and ignored
        // errors keep the destructor from throwing.
        SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    fs::remove_all(root, ignored);
    delete state_;
}

std::u16string TestMachine::Folder() const { return state_->folder; }

void TestMachine::CreateKey(const std::u16string& key) {
    // Each level is created on its own, so that the ones this test made are known.
    for (std::size_t end = 0; end != std::u16string::npos;) {
        // For "A\B\C" the levels are "A", "A\B" and "A\B\C". Only those reported as
        // REG_CREATED_NEW_KEY are recorded, so keys that existed before are never deleted.
        end = key.find(u'\\', end + 1);
        const std::u16string level = key.substr(0, end);
        HKEY handle = nullptr;
        DWORD disposition = 0;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, W(level), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle,
                            &disposition) != ERROR_SUCCESS) {
            throw std::runtime_error("RegCreateKeyExW");
        }
        const UniqueKey created(handle);
        if (disposition == REG_CREATED_NEW_KEY) state_->createdKeys.push_back(level);
    }
}

void TestMachine::SetValue(const std::u16string& key, const std::u16string& name, uint32_t type,
                           const std::vector<uint8_t>& bytes) {
    CreateKey(key);
    HKEY handle = nullptr;
    // Query access is needed to read the value as it was before it is overwritten.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(key), 0, KEY_SET_VALUE | KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS) {
        throw std::runtime_error("RegOpenKeyExW");
    }
    const UniqueKey owned(handle);
    // A value in a key that was there before the test is put back afterwards.
    if (std::find(state_->createdKeys.begin(), state_->createdKeys.end(), key) == state_->createdKeys.end()) {
        State::ChangedValue changed;
        changed.key = W(key);
        changed.before.name = W(name);
        DWORD size = 0;
        // The first call asks only for the size. When the value is missing it fails, leaving
        // existed false, type 0 and no data.
        if (RegQueryValueExW(handle, name.empty() ? nullptr : W(name), nullptr, &changed.before.type, nullptr, &size) ==
            ERROR_SUCCESS) {
            changed.before.data.resize(size);
            // The second call reads the data. existed is true only when it succeeds, and size then
            // trims the buffer.
            changed.existed = RegQueryValueExW(handle, name.empty() ? nullptr : W(name), nullptr, &changed.before.type,
                                               changed.before.data.data(), &size) == ERROR_SUCCESS;
            changed.before.data.resize(size);
        }
        // Every call adds an entry, so a value set three times has three; the destructor's reverse
        // walk ends with the first.
        state_->changedValues.push_back(std::move(changed));
    }
    // RegSetValueExW counts one more unit for text whose NUL the caller "forgot",
    // reading past the data; a nonzero unit there keeps the value exactly as given.
    std::vector<uint8_t> padded = bytes;
    padded.insert(padded.end(), {0xFF, 0xFF});
    const LONG result = RegSetValueExW(handle, name.empty() ? nullptr : W(name), 0, type,
                                       bytes.empty() ? nullptr : padded.data(), static_cast<DWORD>(bytes.size()));
    if (result != ERROR_SUCCESS) throw std::runtime_error("RegSetValueExW");
}

void TestMachine::DeleteValue(const std::u16string& key, const std::u16string& name) {
    // Writing an empty string first records the value as it was and creates the key if needed, so
    // the delete that follows always finds a value.
    SetValue(key, name, REG_SZ, {});  // so that the value as it was is put back afterwards
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(key), 0, KEY_SET_VALUE, &handle) != ERROR_SUCCESS) {
        throw std::runtime_error("RegOpenKeyExW");
    }
    const UniqueKey owned(handle);
    // Throws if the delete fails.
    const LONG result = RegDeleteValueW(handle, name.empty() ? nullptr : W(name));
    if (result != ERROR_SUCCESS) throw std::runtime_error("RegDeleteValueW");
}

void TestMachine::SetString(const std::u16string& key, const std::u16string& name, const std::u16string& text) {
    SetValue(key, name, REG_SZ, Utf16Bytes(text));
}

void TestMachine::CreateFolder(const std::u16string& path) { fs::create_directories(HostPath(path)); }

void TestMachine::WriteFile(const std::u16string& path, const std::string& bytes) {
    std::ofstream(HostPath(path), std::ios::binary) << bytes;
}

void TestMachine::SetReadOnly(const std::u16string& path) {
    SetFileAttributesW(W(path), GetFileAttributesW(W(path)) | FILE_ATTRIBUTE_READONLY);
}

bool TestMachine::SetHidden(const std::u16string& path) {
    // The hidden bit is added to the current attributes, and reading them again tells whether it
    // took.
    SetFileAttributesW(W(path), GetFileAttributesW(W(path)) | FILE_ATTRIBUTE_HIDDEN);
    const DWORD attributes = GetFileAttributesW(W(path));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
}

bool UnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // Wine's ntdll exports wine_get_version and Windows's ntdll does not.
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool WineAsRoot() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr) return false;
    wchar_t user[256] = {};
    DWORD size = 256;
    // The buffer holds 256 units including the NUL; a longer name makes GetUserNameW fail and the
    // result false.
    return GetUserNameW(user, &size) && std::wstring(user) == L"root";
}

std::optional<std::string> TestMachine::ReadFile(const std::u16string& path) const {
    std::error_code error;
    // Missing paths and folders give nullopt, and the error_code keeps the check from throwing.
    if (!fs::is_regular_file(HostPath(path), error)) return std::nullopt;
    std::ifstream in(HostPath(path), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool TestMachine::IsFolder(const std::u16string& path) const {
    const DWORD attributes = GetFileAttributesW(W(path));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool TestMachine::Exists(const std::u16string& path) const {
    return GetFileAttributesW(W(path)) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::u16string> TestMachine::List(const std::u16string& path) const {
    std::vector<std::u16string> names;
    std::error_code error;
    // A folder that cannot be opened gives an empty list; names are sorted because directory order
    // is not fixed.
    for (const auto& entry : fs::directory_iterator(HostPath(path), error)) {
        names.push_back(entry.path().filename().u16string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string TestMachine::HostPathOf(const std::u16string& path) const {
    const std::wstring wide(W(path));
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &text[0], size, nullptr, nullptr);
    return text;
}

namespace {

// Writes the key path, then each value's name, decimal type and raw bytes, then the subkeys depth
// first, each on a line of its own.
void Describe(const SavedKey& key, std::ostringstream* out) {
    *out << "key " << fs::path(key.path).u8string() << "\n";
    for (const SavedValue& value : key.values) {
        *out << "  value " << fs::path(value.name).u8string() << " type " << value.type << " bytes "
             << std::string(value.data.begin(), value.data.end()) << "\n";
    }
    for (const SavedKey& subkey : key.subkeys) Describe(subkey, out);
}

}  // namespace

std::string TestMachine::Snapshot() const {
    std::vector<std::string> entries;
    std::error_code error;
    const fs::path root = HostPath(state_->folder);
    for (auto it = fs::recursive_directory_iterator(root, error); it != fs::recursive_directory_iterator();
         it.increment(error)) {
        WIN32_FILE_ATTRIBUTE_DATA data = {};
        // Entries whose attributes cannot be read are skipped.
        if (!GetFileAttributesExW(it->path().c_str(), GetFileExInfoStandard, &data)) continue;
        std::ostringstream entry;
        // Attributes are written in decimal, and only the low 32 bits of the size are written. The
        // write time is given as the FILETIME's high.low parts, so touching a file changes the
        // snapshot.
        entry << it->path().lexically_relative(root).u8string() << " attributes " << data.dwFileAttributes << " size "
              << data.nFileSizeLow << " time " << data.ftLastWriteTime.dwHighDateTime << "."
              << data.ftLastWriteTime.dwLowDateTime;
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            std::ifstream in(it->path(), std::ios::binary);
            entry << " bytes " << std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        entries.push_back(entry.str());
    }
    // Sorting removes any dependence on directory order.
    std::sort(entries.begin(), entries.end());
    std::ostringstream snapshot;
    for (const std::string& entry : entries) snapshot << entry << "\n";
    // The hook keys follow the files, in kHookKeys order, and only those present, so a key the
    // test created there shows up.
    for (const wchar_t* path : kHookKeys) {
        SavedKey key;
        if (SaveKey(path, &key)) Describe(key, &snapshot);
    }
    return snapshot.str();
}
