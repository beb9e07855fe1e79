// EmulatedMachine.cpp - a host program's interface to the emulated machine, over the emulation's own parts.
#include "EmulatedMachine.h"

#include <fcntl.h>

#include <cstdlib>
#include <optional>

#include "AnsiCodePage.h"
#include "FileAttributes.h"
#include "FileCallJournal.h"
#include "MachineFiles.h"
#include "MachinePath.h"
#include "MachineRoot.h"
#include "RegistryFile.h"

namespace platform::posix {

UniqueFd OpenMachineFolder() { return OpenMachineRoot(); }

// The O_DIRECTORY flag makes the open fail when `relative` names a file rather than a folder, so a
// caller gets no descriptor for a non-folder.
UniqueFd OpenFolderBeneathMachine(int machine, const std::string& relative) {
    return OpenBeneath(machine, relative, O_PATH | O_DIRECTORY);
}

std::string MachineRelativePath(const std::u16string& path) {
    MachinePath parts;
    // A path that MapWindowsPath rejects ends here with "", before the machine folder is even
    // opened.
    if (!MapWindowsPath(path, &parts)) return "";
    const UniqueFd machine = OpenMachineRoot();
    // Letter case is resolved only when the machine folder opens; without it every part keeps the
    // case it was given.
    if (machine) ResolveNameCase(machine.get(), &parts);
    return parts.Relative();
}

bool CopyFileBytes(int in, int out) { return CopyContents(in, out); }

// Only hidden and system pass through SetExtendedAttributeBits' mask; when `in` has neither,
// `out`'s user.DOSATTRIB is removed rather than copied empty.
bool CopyHiddenAndSystem(int in, int out) { return SetExtendedAttributeBits(out, ExtendedAttributeBits(in)); }

uint32_t CopiedAttributes(int fd, const struct stat& status) {
    // The mask keeps read-only, hidden and system and drops the directory and archive bits that
    // AttributesOf also sets.
    return AttributesOf(fd, status) & (kAttributeReadOnly | kExtendedAttributeBits);
}

FileAnswer DeleteFileOfMachine(const char16_t* path) { return DeleteMachineFile(path); }

namespace {

// What a registry file that reads as `read` is, before its text is read.
RegistryFileState StateOf(RegistryFileRead read) {
    // kMissing counts as usable because a missing file is an empty registry; kUnreadable breaks
    // out to the return below, which also catches any value the cases do not list.
    switch (read) {
        case RegistryFileRead::kRead:
        case RegistryFileRead::kMissing:
            return RegistryFileState::kUsable;
        case RegistryFileRead::kNoRoot:
            return RegistryFileState::kNoMachineFolder;
        case RegistryFileRead::kNotAFile:
            return RegistryFileState::kNotAFile;
        case RegistryFileRead::kTooLarge:
            return RegistryFileState::kTooLarge;
        case RegistryFileRead::kUnreadable:
            break;
    }
    return RegistryFileState::kUnreadable;
}

}  // namespace

RegistryFileCheck CheckMachineRegistryFile() {
    RegistryFileCheck check;
    std::string bytes;
    const RegistryFileRead read = ReadMachineRegistryFile(&bytes);
    check.state = StateOf(read);
    std::optional<RegistryValues> key;
    RegistryFileError error;
    // The text is parsed only after a full read, so every other outcome keeps StateOf's answer; a
    // successful parse also returns unchanged as kUsable, and the parsed key itself is discarded.
    if (read != RegistryFileRead::kRead || ReadRegistryKey(bytes, u"", &key, &error)) return check;
    check.state = RegistryFileState::kMalformed;
    check.line = error.line;
    check.reason = error.reason;
    return check;
}

// The shift by 20 divides by 1,048,576 and rounds down: a limit of 16,777,216 bytes gives 16, and
// any part of a MiB below a whole one is dropped.
std::size_t MaxRegistryFileMiB() { return kMaxRegistryFile >> 20; }

// Any code page other than UTF-8 is reported as 1252.
uint32_t MachineAnsiCodePageNumber() { return MachineAnsiCodePage() == AnsiCodePage::kUtf8 ? 65001 : 1252; }

// Overwrite is on, so a later call replaces the journal path; JournalEntry reads the variable at
// each call, and programs started afterwards inherit it.
void JournalFileCallsTo(const std::string& path) { setenv(kFileCallsVariable, path.c_str(), 1); }

}  // namespace platform::posix
