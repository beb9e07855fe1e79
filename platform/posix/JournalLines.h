// JournalLines.h - a file call as one line of the emulated machine's journal, and back.
//
// The journal is the emulation's own channel from the file calls made to the
// machine (FileCallJournal.h) to the program that reads them (teskhost), in a
// plain form of its own: one call a line, its fields as words between single
// blanks, its kinds as numbers and every text as hexadecimal code units, so
// that no character of a path (a blank, a line break, a lone surrogate) can
// break or change a line. A line begins with its form's number; a line of
// another form, or one that does not read whole, is no call.
#pragma once

#include <string>

#include "FileCallRecord.h"

namespace platform::posix {

// The call as one journal line, ending in a line break.
std::string JournalLine(const FileCallRecord& record);

// The call that one journal line (without its line break) holds; false for
// a line that holds none.
bool ReadJournalLine(const std::string& line, FileCallRecord* record);

}  // namespace platform::posix
