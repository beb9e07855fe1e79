// TestMachine_windows.cpp - keys in the Wine prefix's registry and a fresh folder, removed afterwards.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "TestMachine.h"

namespace fs = std::filesystem;

// Shared by all of the machine's calls: the fresh folder's Windows path, each registry level this
// machine itself created under HKEY_LOCAL_MACHINE, and the handles HoldOpen keeps until
// CloseHeldFiles.
struct TestMachine::State {
    std::u16string folder;
    std::vector<std::u16string> createdKeys;  // in the order created; removed in reverse
    std::vector<HANDLE> heldFiles;
};

namespace {

// Reinterprets char16_t units as wchar_t, which holds because wchar_t is 16 bits on Windows; the
// pointer lives only as long as `text`.
const wchar_t* W(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

fs::path HostPath(const std::u16string& path) { return fs::path(std::wstring(W(path))); }

}  // namespace

// The folder is named from the temp directory, the process id and the tick count. A name already
// taken makes CreateDirectoryW fail and the constructor throw.
TestMachine::TestMachine() : state_(new State) {
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + L"qlff-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                          std::to_wstring(GetTickCount());
    if (!CreateDirectoryW(folder.c_str(), nullptr)) throw std::runtime_error("CreateDirectoryW");
    // The wide path is copied into the char16_t string one unit at a time.
    state_->folder.assign(folder.begin(), folder.end());
}

TestMachine::~TestMachine() {
    // Held handles are closed first, since a file open without delete sharing cannot be removed.
    CloseHeldFiles();
    for (auto key = state_->createdKeys.rbegin(); key != state_->createdKeys.rend(); ++key) {
        // Walking in reverse deletes children before their parents. Errors from either call are
        // ignored. Keys that existed before the test were never recorded, so they stay.
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, W(*key));
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, W(*key));
    }
    std::error_code ignored;
    const fs::path root = HostPath(state_->folder);
    for (auto it = fs::recursive_directory_iterator(root, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
        // Clears the read-only marks set by SetReadOnly, which would otherwise stop remove_all.
        // The error_code overloads keep the destructor from throwing.
        SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    fs::remove_all(root, ignored);
    delete state_;
}

std::u16string TestMachine::Folder() const { return state_->folder; }

void TestMachine::CreateKey(const std::u16string& key) {
    // Each level is created on its own, so that the ones this test made are known.
    for (std::size_t end = 0; end != std::u16string::npos;) {
        // Searching from end + 1 yields each prefix in turn. For "A\B\C" the levels are "A" (end
        // 1), "A\B" (end 3) and "A\B\C" (end npos, where substr takes the whole key and the loop
        // stops).
        end = key.find(u'\\', end + 1);
        const std::u16string level = key.substr(0, end);
        HKEY handle = nullptr;
        DWORD disposition = 0;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, W(level), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle,
                            &disposition) != ERROR_SUCCESS) {
            throw std::runtime_error("RegCreateKeyExW");
        }
        RegCloseKey(handle);
        // Only a level this call made itself is recorded, so keys that were already there are
        // never deleted. If a later level fails, the levels made before it stay recorded and are
        // still removed.
        if (disposition == REG_CREATED_NEW_KEY) state_->createdKeys.push_back(level);
    }
}

void TestMachine::SetValue(const std::u16string& key, const std::u16string& name, uint32_t type,
                           const std::vector<uint8_t>& bytes) {
    CreateKey(key);
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(key), 0, KEY_SET_VALUE, &handle) != ERROR_SUCCESS) {
        throw std::runtime_error("RegOpenKeyExW");
    }
    // RegSetValueExW counts one more unit for text whose NUL the caller "forgot",
    // reading past the data; a nonzero unit there keeps the value exactly as given.
    std::vector<uint8_t> padded = bytes;
    padded.insert(padded.end(), {0xFF, 0xFF});
    // The size passed leaves out the two padding bytes. An empty name writes the key's default
    // value, and empty bytes write a zero-length value.
    const LONG result = RegSetValueExW(handle, name.empty() ? nullptr : W(name), 0, type,
                                       bytes.empty() ? nullptr : padded.data(), static_cast<DWORD>(bytes.size()));
    // The handle is closed before the result is checked, so a failed write does not leave it open.
    RegCloseKey(handle);
    if (result != ERROR_SUCCESS) throw std::runtime_error("RegSetValueExW");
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

void TestMachine::HoldOpen(const std::u16string& path) {
    // Only read sharing is granted, so while the file is held, other opens for writing or deleting
    // fail.
    const HANDLE file = CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    // A missing file throws rather than holding nothing.
    if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("CreateFileW");
    state_->heldFiles.push_back(file);
}

void TestMachine::CloseHeldFiles() {
    for (HANDLE file : state_->heldFiles) CloseHandle(file);
    // Clearing the list keeps the destructor's call from closing the same handles a second time.
    state_->heldFiles.clear();
}

bool WineAsRoot() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // Wine is recognized by the wine_get_version export of its ntdll; on Windows the lookup fails
    // and the answer is false.
    if (ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr) return false;
    wchar_t user[256] = {};
    DWORD size = 256;
    // The buffer holds 256 units including the NUL; a longer name makes GetUserNameW fail and the
    // result false.
    return GetUserNameW(user, &size) && std::wstring(user) == L"root";
}

std::optional<std::string> TestMachine::ReadFile(const std::u16string& path) const {
    std::error_code error;
    // Missing paths and folders give nullopt, and the error_code keeps a failed check from
    // throwing.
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

bool TestMachine::Exists(const std::u16string& path) const { return GetFileAttributesW(W(path)) != INVALID_FILE_ATTRIBUTES; }

std::vector<std::u16string> TestMachine::List(const std::u16string& path) const {
    std::vector<std::u16string> names;
    std::error_code error;
    // A folder that cannot be opened leaves an end iterator, so the result is empty. Names are
    // sorted because directory order is not fixed.
    for (const auto& entry : fs::directory_iterator(HostPath(path), error)) {
        names.push_back(entry.path().filename().u16string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string TestMachine::HostPathOf(const std::u16string& path) const {
    const std::wstring wide(W(path));
    // The first call measures and the second fills. Because the length is given explicitly, no
    // terminating NUL is counted, and an empty path gives an empty string.
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &text[0], size, nullptr, nullptr);
    return text;
}
