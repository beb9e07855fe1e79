// RegistryFile.h - one key of HKEY_LOCAL_MACHINE, read from a regedit export file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform::posix {

struct RegistryValue {
    uint32_t type = 0;
    std::vector<uint8_t> data;
};

// A key's values by folded name (upper-cased with Windows' table, WindowsNames.h); the default value is "".
using RegistryValues = std::map<std::u16string, RegistryValue>;

// Why a file was refused: the line it begins on (1 for the first; 0 when the
// file as a whole is at fault) and the reason, in words.
struct RegistryFileError {
    std::size_t line = 0;
    std::string reason;
};

// Windows' limits: a key at most 512 levels below its root, each name at
// most 255 characters.
constexpr std::size_t kMaxRegistryDepth = 512;
constexpr std::size_t kMaxRegistryKeyName = 255;

// Reads a file in the format that regedit exports and imports and returns
// the key at `path` below HKEY_LOCAL_MACHINE (any case; "" for the root
// itself) as the whole file leaves it: its values, or nothing when the file
// makes no such key. A key's parents exist although no section names them.
//
// The format: the first line "Windows Registry Editor Version 5.00" or
// "REGEDIT4"; UTF-8 with or without BOM, or UTF-16LE with BOM; CRLF or LF;
// ';' comments and blank lines; [KEY] and [-KEY] sections; values
// "Name"=..., @=... or "Name"=- with "text", dword:, hex: and hex(N): data
// (any case), only hex data going on in the next line after a '\'. Sections
// of other roots are skipped.
//
// One pass over the file, keeping only that key: time and memory linear in
// the file's size, whatever its shape. Returns false for anything malformed,
// with *error (when given) saying where and why: then the file counts as no
// registry at all.
bool ReadRegistryKey(const std::string& bytes, const std::u16string& path, std::optional<RegistryValues>* key,
                     RegistryFileError* error = nullptr);

}  // namespace platform::posix
