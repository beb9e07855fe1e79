// FileCallJournal.h - the emulated machine's journal of the file calls made to it, for teskhost's report of a real run.
//
// Where the variable TESKHOOK_FILE_CALLS names a file, each file call made to
// the emulated machine appends one line to it (JournalLines.h): the call's
// record (FileCallRecord.h), with what it changed, seen on the machine
// before and after the call. teskhost names the
// file when it writes a report of a real run, and reads the lines back after
// each phase: so the calls that the loaded library makes are recorded
// without any change to the library. Without the variable nothing is seen
// or written. A journal that cannot be written changes nothing of the call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FileCallRecord.h"

namespace platform::posix {

// The variable that names the journal file.
inline constexpr char kFileCallsVariable[] = "TESKHOOK_FILE_CALLS";

// One call: made after the object is built, told by Done. `path` is the
// call's path (CopyFileW's source, SHFileOperationW's list: each path
// NUL-ended, ended by an empty one), `target` CopyFileW's target. Nothing is
// allocated without a journal.
class JournalEntry {
public:
    JournalEntry(FileFunction function, const char16_t* path, const char16_t* target = nullptr);
    JournalEntry(const JournalEntry&) = delete;
    JournalEntry& operator=(const JournalEntry&) = delete;
    ~JournalEntry() = default;

    // The call's result and its error (0 when it succeeded); for
    // SetFileAttributesW its argument too; the holders whose holds decide
    // the answer, where there are any.
    void Done(uint32_t returned, int32_t error, const uint32_t* attributes = nullptr,
              const std::vector<Holder>* holders = nullptr);

private:
    bool journaling_ = false;
    FileCallRecord record_;
    SeenBefore before_;
};

}  // namespace platform::posix
