// TestMachine.cpp - a private machine folder with a registry.reg written from the values set.
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>

#include "HeldFiles.h"
#include "TestMachine.h"

namespace fs = std::filesystem;

// One machine's state: the temporary root that stands for the machine, the registry values kept in
// memory, and TESKHOOK_ROOT as it was before, so it can be put back.
struct TestMachine::State {
    fs::path root;
    // key -> name -> (type, bytes), written out in full after every change
    std::map<std::u16string, std::map<std::u16string, std::pair<uint32_t, std::vector<uint8_t>>>> registry;
    std::string previousRoot;
    bool hadRoot = false;
};

namespace {

std::string Quoted(const std::u16string& text) {
    std::string out = "\"";
    for (char c : Utf8Of(text)) {
        // Backslashes and quotes get a backslash in front, working on the UTF-8 bytes.
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The test's own mapping of its Windows paths: "C:\a\b" is drive_c/a/b.
fs::path HostPath(const fs::path& root, const std::u16string& path) {
    // Only "X:\..." paths are accepted; anything else throws invalid_argument.
    if (path.size() < 3 || path[1] != u':' || path[2] != u'\\') throw std::invalid_argument("not a drive path");
    std::string rest = Utf8Of(path.substr(3));
    std::replace(rest.begin(), rest.end(), '\\', '/');
    // OR with 0x20 lowercases an ASCII drive letter: 'C' (0x43) becomes 'c' (0x63), so "C:\a\b"
    // lands in root/drive_c/a/b.
    return root / (std::string("drive_") + static_cast<char>(path[0] | 0x20)) / rest;
}

}  // namespace

TestMachine::TestMachine() : state_(new State), holds_(new platform::HeldFiles(platform::HoldsOf::kAnotherProgram)) {
    char pattern[] = "/tmp/qlff-machine-XXXXXX";
    // mkdtemp rewrites the pattern in place with the unique name, which then serves as the root.
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
    state_->root = pattern;
    // drive_c/work is the folder that Folder() names as C:\work.
    fs::create_directories(state_->root / "drive_c" / "work");
    if (const char* previous = getenv("TESKHOOK_ROOT")) {
        state_->hadRoot = true;
        state_->previousRoot = previous;
    }
    // Set only after the old value is saved, so the destructor can restore it or unset the
    // variable.
    setenv("TESKHOOK_ROOT", pattern, 1);
}

TestMachine::~TestMachine() {
    CloseHeldFiles();
    std::error_code ignored;
    // Read-only folders are made writable again so that everything goes.
    for (auto it = fs::recursive_directory_iterator(state_->root, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
        // chmod follows links, so symlinks are skipped and their targets outside the root stay
        // untouched. Mode 0700 undoes SetReadOnly's 0444, which would keep remove_all from listing
        // or emptying a folder.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) chmod(it->path().c_str(), 0700);
    }
    fs::remove_all(state_->root, ignored);
    if (state_->hadRoot) {
        setenv("TESKHOOK_ROOT", state_->previousRoot.c_str(), 1);
    } else {
        unsetenv("TESKHOOK_ROOT");
    }
    delete state_;
}

std::u16string TestMachine::Folder() const { return u"C:\\work"; }

namespace {

void WriteRegistry(const TestMachine::State& state);

}  // namespace

void TestMachine::CreateKey(const std::u16string& key) {
    // operator[] inserts an empty value map, so the key is written as a section with no values; an
    // existing key is left as it is.
    state_->registry[key];
    WriteRegistry(*state_);
}

void TestMachine::DeleteValue(const std::u16string& key, const std::u16string& name) {
    // Erasing a name that is not there changes nothing, but operator[] still creates the key.
    state_->registry[key].erase(name);
    WriteRegistry(*state_);
}

void TestMachine::SetValue(const std::u16string& key, const std::u16string& name, uint32_t type,
                           const std::vector<uint8_t>& bytes) {
    // Replaces any earlier type and bytes for the name, and the whole file is rewritten.
    state_->registry[key][name] = {type, bytes};
    WriteRegistry(*state_);
}

namespace {

// Writes every value as hex(type) bytes, so that the file holds them exactly.
void WriteRegistry(const TestMachine::State& state) {
    std::ostringstream file;
    // std::map keeps keys and names sorted, so the same values always give the same file.
    file << "Windows Registry Editor Version 5.00\r\n";
    for (const auto& [keyPath, values] : state.registry) {
        file << "\r\n[HKEY_LOCAL_MACHINE\\" << Utf8Of(keyPath) << "]\r\n";
        for (const auto& [valueName, value] : values) {
            // The empty name is the key's default value, written as @. The type is written in hex,
            // so type 1 is hex(1) and type 11 is hex(b).
            file << (valueName.empty() ? std::string("@") : Quoted(valueName)) << "=hex(" << std::hex << value.first
                 << "):";
            for (std::size_t i = 0; i < value.second.size(); ++i) {
                // Each byte becomes two hex digits, its high then its low nibble, separated by
                // commas: bytes 0x0A, 0xFF give 0a,ff.
                file << (i ? "," : "") << std::hex << static_cast<int>(value.second[i] >> 4)
                     << static_cast<int>(value.second[i] & 15);
            }
            // std::dec puts the stream back to decimal after the hex output.
            file << std::dec << "\r\n";
        }
    }
    std::ofstream(state.root / "registry.reg", std::ios::binary) << file.str();
}

}  // namespace

void TestMachine::SetString(const std::u16string& key, const std::u16string& name, const std::u16string& text) {
    // Type 1 is REG_SZ.
    SetValue(key, name, 1, Utf16Bytes(text));
}

void TestMachine::CreateFolder(const std::u16string& path) { fs::create_directories(HostPath(state_->root, path)); }

void TestMachine::WriteFile(const std::u16string& path, const std::string& bytes) {
    std::ofstream(HostPath(state_->root, path), std::ios::binary) << bytes;
}

// 0444 drops every write bit; on a folder it also drops the search bits until the destructor
// restores 0700.
void TestMachine::SetReadOnly(const std::u16string& path) { chmod(HostPath(state_->root, path).c_str(), 0444); }

// Writes 3 bytes with no NUL. Returns false where setxattr fails, as on a file system without user
// attributes.
bool TestMachine::SetHidden(const std::u16string& path) {
    // As Wine keeps it on its drives.
    return setxattr(HostPath(state_->root, path).c_str(), "user.DOSATTRIB", "0x2", 3, 0) == 0;
}

// Away from Windows there is no Wine, so both answers are false.
bool WineAsRoot() { return false; }

bool UnderWine() { return false; }

std::optional<std::string> TestMachine::ReadFile(const std::u16string& path) const {
    const fs::path host = HostPath(state_->root, path);
    std::error_code error;
    // nullopt for a missing path or a folder; a path that is not a drive path still throws from
    // HostPath.
    if (!fs::is_regular_file(host, error)) return std::nullopt;
    std::ifstream in(host, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool TestMachine::IsFolder(const std::u16string& path) const {
    std::error_code error;
    // symlink_status does not follow links: a link to a folder is not a folder here, and a
    // dangling link still exists.
    return fs::is_directory(fs::symlink_status(HostPath(state_->root, path), error));
}

bool TestMachine::Exists(const std::u16string& path) const {
    std::error_code error;
    return fs::exists(fs::symlink_status(HostPath(state_->root, path), error));
}

std::vector<std::u16string> TestMachine::List(const std::u16string& path) const {
    std::vector<std::u16string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(HostPath(state_->root, path), error)) {
        names.push_back(entry.path().filename().u16string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string TestMachine::HostPathOf(const std::u16string& path) const { return HostPath(state_->root, path).string(); }

std::string TestMachine::Snapshot() const {
    // The whole machine folder: the drives, registry.reg and in-use.txt.
    std::vector<std::string> entries;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(state_->root, error); it != fs::recursive_directory_iterator();
         it.increment(error)) {
        struct stat status;
        // lstat describes links themselves, and entries that vanish or fail are skipped.
        if (lstat(it->path().c_str(), &status) != 0) continue;
        std::ostringstream entry;
        // The mode is written in octal and the time as seconds.nanoseconds, so a changed
        // permission or timestamp changes the snapshot.
        entry << it->path().lexically_relative(state_->root).string() << " mode " << std::oct << status.st_mode
              << std::dec << " size " << status.st_size << " time " << status.st_mtim.tv_sec << "."
              << status.st_mtim.tv_nsec;
        char attributes[32] = {};
        // One of the 32 bytes is kept for the NUL that ends the attribute text.
        if (lgetxattr(it->path().c_str(), "user.DOSATTRIB", attributes, sizeof attributes - 1) > 0) {
            entry << " dosattrib " << attributes;
        }
        if (S_ISREG(status.st_mode)) {
            std::ifstream in(it->path(), std::ios::binary);
            entry << " bytes " << std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        entries.push_back(entry.str());
    }
    // Sorting removes any dependence on directory order.
    std::sort(entries.begin(), entries.end());
    std::string snapshot;
    for (const std::string& entry : entries) snapshot += entry + "\n";
    return snapshot;
}
