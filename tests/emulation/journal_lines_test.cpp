// journal_lines_test.cpp - the emulated machine's journal of file calls: a call as one line, and back, whole or not at
// all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FileCallRecord.h"
#include "FileHold.h"
#include "posix/JournalLines.h"

namespace {

using platform::FileCallRecord;
using platform::FileChange;
using platform::FileFunction;
using platform::FileHold;

FileChange ChangeOf(FileChange::Kind kind, const std::u16string& path, bool folder) {
    FileChange change;
    change.kind = kind;
    change.path = path;
    change.folder = folder;
    return change;
}

// A folder delete that names paths no line form could carry as they are: a
// blank, a line break, a lone surrogate, text outside ASCII; with each kind
// of change and of holder.
FileCallRecord AWholeCall() {
    FileCallRecord record;
    record.function = FileFunction::kFileOperation;
    record.paths = {u"C:\\Program Files\\Mozilla Firefox\\extensions\\{5D3B}", u"C:\\a b\nc\\\xD800\\\u00E9t\u00E9"};
    record.returned = 0x7C;
    record.error = 0x7C;
    record.changes = {ChangeOf(FileChange::Kind::kCreated, u"C:\\n", false),
                      ChangeOf(FileChange::Kind::kReplaced, u"C:\\r", false),
                      ChangeOf(FileChange::Kind::kDeleted, u"C:\\d", true),
                      ChangeOf(FileChange::Kind::kDeletePending, u"C:\\p", false),
                      ChangeOf(FileChange::Kind::kAttributes, u"", false)};
    record.changes.back().attributesBefore = 0x20;
    record.changes.back().attributesAfter = 0x21;
    for (const FileHold::Kind kind : {FileHold::Kind::kOpen, FileHold::Kind::kLoadedLibrary, FileHold::Kind::kMapped,
                                      FileHold::Kind::kOpenFolder}) {
        platform::Holder holder;
        holder.hold.kind = kind;
        holder.hold.access = platform::kHoldReading | platform::kHoldWriting;
        holder.hold.sharing = platform::kShareAll;
        holder.processId = 4242;
        holder.image = kind == FileHold::Kind::kOpen ? "" : "fire fox\xC3\xA9.exe";
        record.holders.push_back(holder);
    }
    return record;
}

void ExpectSame(const FileCallRecord& read, const FileCallRecord& written) {
    EXPECT_EQ(read.function, written.function);
    EXPECT_EQ(read.paths, written.paths);
    EXPECT_EQ(read.withAttributes, written.withAttributes);
    EXPECT_EQ(read.attributes, written.attributes);
    EXPECT_EQ(read.returned, written.returned);
    EXPECT_EQ(read.error, written.error);
    ASSERT_EQ(read.changes.size(), written.changes.size());
    for (std::size_t i = 0; i < read.changes.size(); ++i) {
        EXPECT_EQ(read.changes[i].kind, written.changes[i].kind) << i;
        EXPECT_EQ(read.changes[i].path, written.changes[i].path) << i;
        EXPECT_EQ(read.changes[i].folder, written.changes[i].folder) << i;
        EXPECT_EQ(read.changes[i].attributesBefore, written.changes[i].attributesBefore) << i;
        EXPECT_EQ(read.changes[i].attributesAfter, written.changes[i].attributesAfter) << i;
    }
    ASSERT_EQ(read.holders.size(), written.holders.size());
    for (std::size_t i = 0; i < read.holders.size(); ++i) {
        EXPECT_EQ(read.holders[i].hold.kind, written.holders[i].hold.kind) << i;
        EXPECT_EQ(read.holders[i].hold.access, written.holders[i].hold.access) << i;
        EXPECT_EQ(read.holders[i].hold.sharing, written.holders[i].hold.sharing) << i;
        EXPECT_EQ(read.holders[i].processId, written.holders[i].processId) << i;
        EXPECT_EQ(read.holders[i].image, written.holders[i].image) << i;
    }
}

// The line without its line break, as the reader gets it.
std::string LineOf(const FileCallRecord& record) {
    std::string line = platform::posix::JournalLine(record);
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line, ended by its line break";
    line.pop_back();
    return line;
}

}  // namespace

// Every field comes back as it was written, whatever its paths hold; a
// negative code and a call with its attributes argument too.
TEST(JournalLines, ACallComesBackWhole) {
    const FileCallRecord whole = AWholeCall();
    FileCallRecord read;
    ASSERT_TRUE(platform::posix::ReadJournalLine(LineOf(whole), &read));
    ExpectSame(read, whole);

    FileCallRecord attributes;
    attributes.function = FileFunction::kSetFileAttributes;
    attributes.paths = {u""};
    attributes.withAttributes = true;
    attributes.attributes = 0xFFFFFFFF;
    attributes.returned = 0;
    attributes.error = -2147024891;
    ASSERT_TRUE(platform::posix::ReadJournalLine(LineOf(attributes), &read));
    ExpectSame(read, attributes);
}

// A line that does not read whole is no call: another form, a line cut
// short, a word more, a kind that is none, text that is no hexadecimal.
TEST(JournalLines, ALineThatDoesNotReadWholeIsNoCall) {
    const std::string line = LineOf(AWholeCall());
    const std::string cases[] = {
        "",
        "{\"function\": \"DeleteFileW\"}",
        "q0" + line.substr(2),
        line.substr(0, line.size() / 2),
        line.substr(0, line.size() - 1),
        line + " 0",
        "q1 9" + line.substr(line.find(' ', 3)),
        "q1 1 1 0 0 0 1 uZZZZ 0 0",
        "q1 1 1 0 0 0 1 u123 0 0",
        "q1 1 1 0 0 0 2 u0043 0 0",
    };
    const FileCallRecord untouched = AWholeCall();
    for (const std::string& bad : cases) {
        SCOPED_TRACE(bad.substr(0, 60));
        FileCallRecord read = untouched;
        EXPECT_FALSE(platform::posix::ReadJournalLine(bad, &read));
        ExpectSame(read, untouched);
    }
    FileCallRecord read;
    EXPECT_TRUE(platform::posix::ReadJournalLine("q1 1 1 0 0 0 1 u0043 0 0", &read)) << "the smallest whole line";
    EXPECT_EQ(read.paths, std::vector<std::u16string>{u"C"});
}
