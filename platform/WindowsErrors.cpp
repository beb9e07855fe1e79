// WindowsErrors.cpp - Windows' names for error codes, and what each means.
#include "WindowsErrors.h"

namespace platform {

namespace {

// One table row: the code, Windows' name for it, and the general meaning given when the caller
// supplies no reason of its own.
struct Known {
    int32_t code;
    const char* name;
    const char* meaning;
};

// Walks the fixed table in order and returns a pointer into the function-local static array, which
// lives as long as the program, or nullptr for a code the table lacks.
const Known* Find(int32_t code) {
    static const Known known[] = {
        {0, "ERROR_SUCCESS", "no error"},
        {2, "ERROR_FILE_NOT_FOUND", "there is no such file, folder or registry key"},
        {3, "ERROR_PATH_NOT_FOUND", "a folder on the path does not exist"},
        {5, "ERROR_ACCESS_DENIED", "it is a folder, a read-only file, or this user may not change it"},
        {21, "ERROR_NOT_READY", "the drive is not ready (a removable drive without its disk)"},
        {32, "ERROR_SHARING_VIOLATION", "the file is in use by another program"},
        {80, "ERROR_FILE_EXISTS", "the file exists"},
        {112, "ERROR_DISK_FULL", "there is not enough room on the disk"},
        {0x79, "DE_PATHTOODEEP", "a path in the folder is longer than the shell takes (MAX_PATH)"},
        {123, "ERROR_INVALID_NAME", "the name is not one Windows allows"},
        {0x7C, "DE_INVALIDFILES",
         "the shell takes no such path: a folder whose parent does not exist, or a \\\\?\\ or \\\\.\\ path"},
        {145, "ERROR_DIR_NOT_EMPTY", "the folder is not empty"},
        {223, "ERROR_FILE_TOO_LARGE", "the file is larger than is read whole"},
        {234, "ERROR_MORE_DATA", "the value is longer than the hook reads"},
        {1009, "ERROR_BADDB", "the registry cannot be read"},
        {1117, "ERROR_IO_DEVICE", "the file system refused"},
        {1224, "ERROR_USER_MAPPED_FILE", "the file is mapped into the memory of a running program"},
    };
    for (const Known& entry : known) {
        if (entry.code == code) return &entry;
    }
    return nullptr;
}

}  // namespace

std::string DescribeError(int32_t code, const std::string& why) {
    const Known* entry = Find(code);
    if (entry != nullptr) {
        // A known code gives name, number and text, and a non-empty `why` takes the place of the
        // table's meaning: DescribeError(32) gives "ERROR_SHARING_VIOLATION (32): the file is in
        // use by another program", and DescribeError(32, "locked") gives "ERROR_SHARING_VIOLATION
        // (32): locked".
        return std::string(entry->name) + " (" + std::to_string(code) + "): " + (why.empty() ? entry->meaning : why);
    }
    // An unknown code has only its number, e.g. "error 7", or "error 7: locked" with a reason.
    return "error " + std::to_string(code) + (why.empty() ? "" : ": " + why);
}

std::string ErrorName(int32_t code) {
    const Known* entry = Find(code);
    // The empty string stands for a code the table does not know.
    return entry != nullptr ? entry->name : "";
}

}  // namespace platform
