// FileCallJournal.cpp - each file call made to the emulated machine, seen before and after it, appended to a journal.
#include "posix/FileCallJournal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "Platform.h"
#include "Unicode.h"
#include "posix/JournalLines.h"
#include "posix/MachineFiles.h"
#include "posix/MachineRoot.h"

namespace platform::posix {

namespace {

const char* JournalFile() {
    const char* path = std::getenv(kFileCallsVariable);
    return path != nullptr && path[0] != '\0' ? path : nullptr;
}

uint32_t AttributesOnMachine(const std::u16string& path) {
    uint32_t attributes = kInvalidFileAttributes;
    return MachineFileAttributes(path.c_str(), &attributes) == kErrorSuccess ? attributes : kInvalidFileAttributes;
}

MachineView TheMachine() {
    MachineView view;
    view.attributesOf = AttributesOnMachine;
    view.entriesBelow = MachineEntriesBelow;
    view.nameStays = MachineNameIsPending;
    return view;
}

void Append(const char* file, const std::string& line) {
    const int fd = open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    (void)!write(fd, line.data(), line.size());  // one write: one whole line
    close(fd);
}

}  // namespace

JournalEntry::JournalEntry(FileFunction function, const char16_t* path, const char16_t* target) {
    if (JournalFile() == nullptr || path == nullptr) return;
    try {
        record_.function = function;
        if (function == FileFunction::kFileOperation) {
            for (const char16_t* entry = path; *entry != u'\0';
                 entry += std::char_traits<char16_t>::length(entry) + 1) {
                record_.paths.emplace_back(entry);
            }
        } else {
            record_.paths.emplace_back(path);
            if (target != nullptr) record_.paths.emplace_back(target);
        }
        before_ = SeeBefore(function, record_.paths, TheMachine());
        journaling_ = true;
    } catch (...) {
        journaling_ = false;  // no journal, the call all the same
    }
}

void JournalEntry::Done(uint32_t returned, int32_t error, const uint32_t* attributes,
                        const std::vector<Holder>* holders) {
    const char* file = JournalFile();
    if (!journaling_ || file == nullptr) return;
    try {
        record_.returned = returned;
        record_.error = error;
        record_.withAttributes = attributes != nullptr;
        if (attributes != nullptr) record_.attributes = *attributes;
        record_.changes = SeeChanges(before_, error == 0, TheMachine());
        if (holders != nullptr) record_.holders = *holders;
        Append(file, JournalLine(record_));
    } catch (...) {  // NOLINT(bugprone-empty-catch): the journal is the tests' record, never the call's result
        // A journal that cannot be written changes nothing of the call.
    }
}

}  // namespace platform::posix
