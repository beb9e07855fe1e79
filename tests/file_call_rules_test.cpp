// file_call_rules_test.cpp - what CopyFileW and DeleteFileW answer from plain facts: each check, and which comes first.
//
// The emulation, the Windows predictions and teskhost's dry run all answer
// through these rules; what the real calls answer is held against them by
// platform_conformance_test and the tests of teskhost's dry run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FileCallRules.h"

namespace {

using platform::FileAnswer;
using platform::FileFacts;

// Attribute bits for FileFacts.attributes; readOnlyHidden sets both with OR, so its case shows
// that read-only is reported before hidden.
constexpr uint32_t kReadOnly = 0x1;
constexpr uint32_t kHidden = 0x2;

// A plain existing file with a known identity and size 100. Each case changes one field of a copy:
// for example, other sets id.index to 2, so it is no longer the same file as File(), and "written
// over" succeeds where File() against File() is refused as the source itself.
FileFacts File() {
    FileFacts facts;
    facts.exists = true;
    facts.id = {true, 7, 1};
    facts.size = 100;
    return facts;
}

// Facts that carry only a refusal. The rules answer with its error and why before any other check,
// so in "source refused" the source's 3 wins over the target's 5.
FileFacts Refused(int32_t error) {
    FileFacts facts;
    facts.refused = platform::Refusal(error, "refused");
    return facts;
}

// The holds' answer, counting how often the rule asks for it.
struct Holds {
    // What the holders would answer, and how many times the rule asked for it. The counts show
    // that a rule asks for holds only after its cheaper checks have passed.
    FileAnswer answer;
    int asked = 0;
    // The lambda captures this, so the Holds must outlive every call of the returned HoldsAnswer.
    platform::HoldsAnswer Asker() {
        return [this] {
            ++asked;
            return answer;
        };
    }
};

// Builds what the holders would answer as a refusal, with error 32 and a why such as "not shared"
// in the copy cases.
FileAnswer HeldAnswer(int32_t error, const char* why) { return platform::Refusal(error, why); }

// The answer's why begins with `expected`; "" expects none.
void ExpectWhy(const FileAnswer& answer, const std::string& expected) {
    // An empty expectation demands no why at all. Otherwise only the beginning is compared, so a
    // long why such as kPendingWhy matches by its prefix.
    if (expected.empty()) {
        EXPECT_EQ(answer.why, "");
    } else {
        EXPECT_EQ(answer.why.compare(0, expected.size(), expected), 0) << answer.why;
    }
}

// One copy call: the facts of both paths, the holders' answers, and how many times each holder
// must be asked.
struct CopyCase {
    const char* what;
    FileFacts source;
    FileFacts target;
    bool failIfExists;
    FileAnswer sourceHolds;
    FileAnswer targetHolds;
    int32_t error;
    std::string why;  // "" where the answer says nothing more
    int sourceAsked;
    int targetAsked;
};

// Cases are listed in the order the checks run. Each case differs from a passing one in a single
// fact, so the expected error shows which check fired first.
std::vector<CopyCase> CopyCases() {
    const FileFacts missing;
    FileFacts folder = File();
    folder.folder = true;
    FileFacts fifo = File();
    fifo.special = true;
    FileFacts pending = File();
    pending.pending = true;
    FileFacts pendingOfThisRun = pending;
    pendingOfThisRun.ofThisRun = true;
    FileFacts other = File();
    other.id.index = 2;
    FileFacts readOnly = other;
    readOnly.attributes = kReadOnly;
    FileFacts madeReadOnly = readOnly;
    madeReadOnly.ofThisRun = true;
    FileFacts hidden = other;
    hidden.attributes = kHidden;
    FileFacts readOnlyHidden = other;
    readOnlyHidden.attributes = kReadOnly | kHidden;
    FileFacts pendingFolder = pending;
    pendingFolder.folder = true;
    FileFacts securedTarget = other;
    // The target's own open fails with 5. This is checked after all attribute checks, and the
    // target's holders are never asked (targetAsked 0).
    securedTarget.openError = 5;
    FileFacts unknownId = File();
    unknownId.id.known = false;
    FileFacts newInPendingFolder;
    newInPendingFolder.folderPending = true;
    newInPendingFolder.folderError = 3;
    FileFacts newInNoFolder;
    newInNoFolder.folderError = 3;
    FileFacts newWithoutRoom;
    // A new target needs room of at least the source's size of 100: a room of 99 gives 112, while
    // 100 is enough and gives 0.
    newWithoutRoom.room = 99;
    FileFacts newWithRoom;
    newWithRoom.room = 100;
    const FileAnswer allowed;
    const FileAnswer notShared = HeldAnswer(32, "not shared");
    const FileAnswer loaded = HeldAnswer(32, "loaded");
    // Only the opening of this why is fixed. A pending deletion of this run has its own why
    // instead.
    const char* kPendingWhy = "its deletion is pending: it was deleted while";
    return {
        // The source first, whatever the target.
        {"source refused", Refused(3), Refused(5), true, allowed, allowed, 3, "refused", 0, 0},
        {"missing source, target refused", missing, Refused(3), false, allowed, allowed, 2, "", 0, 0},
        {"source is a folder", folder, other, false, allowed, allowed, 5, "", 0, 0},
        {"source neither file nor folder", fifo, other, false, allowed, allowed, 2, "", 0, 0},
        {"source pending", pending, pendingFolder, false, allowed, allowed, 5, kPendingWhy, 0, 0},
        {"source pending in this run", pendingOfThisRun, other, false, allowed, allowed, 5,
         "its deletion is pending: this run would have deleted it", 0, 0},
        {"source held", other, readOnly, false, notShared, allowed, 32, "not shared", 1, 0},
        // Then the target's path; a new file in its folder.
        {"target refused", File(), Refused(3), false, allowed, allowed, 3, "refused", 1, 0},
        {"new file, folder pending", File(), newInPendingFolder, false, allowed, allowed, 5,
         "the folder's deletion is pending", 1, 0},
        {"new file, no folder", File(), newInNoFolder, false, allowed, allowed, 3, "", 1, 0},
        {"new file, no room", File(), newWithoutRoom, false, allowed, allowed, 112, "", 1, 0},
        {"new file, room enough", File(), newWithRoom, false, allowed, allowed, 0, "", 1, 0},
        // An existing target, in Windows' order.
        {"pending before fail-if-exists", File(), pending, true, allowed, allowed, 5, kPendingWhy, 1, 0},
        {"fail-if-exists before a folder", File(), folder, true, allowed, allowed, 80, "", 1, 0},
        {"target is a folder", File(), folder, false, allowed, allowed, 5, "", 1, 0},
        {"read-only before hidden", File(), readOnlyHidden, false, allowed, allowed, 5, "the file there is read-only",
         1, 0},
        {"read-only made by this run", File(), madeReadOnly, false, allowed, allowed, 5,
         "the file there is read-only (a copy carries its source's attributes)", 1, 0},
        {"hidden", File(), hidden, false, allowed, allowed, 5,
         "the file there is hidden, and CopyFile does not write over a hidden file", 1, 0},
        {"target's own open refused", File(), securedTarget, false, allowed, allowed, 5, "", 1, 0},
        {"the source itself", File(), File(), false, allowed, loaded, 32,
         "the source is the file there, by another name", 1, 0},
        {"an identity unknown is not the source", unknownId, File(), false, allowed, loaded, 32, "loaded", 1, 1},
        {"target held last", File(), other, false, allowed, loaded, 32, "loaded", 1, 1},
        {"written over", File(), other, false, allowed, allowed, 0, "", 1, 1},
    };
}

TEST(FileCallRules, ACopyChecksItsSourceThenItsTargetInWindowsOrder) {
    // Fresh Holds for each case, so the counts start at zero and count only this call.
    for (const CopyCase& c : CopyCases()) {
        SCOPED_TRACE(c.what);
        Holds source{c.sourceHolds};
        Holds target{c.targetHolds};
        const FileAnswer answer =
            platform::CopyAnswer(c.source, c.target, c.failIfExists, source.Asker(), target.Asker());
        EXPECT_EQ(answer.error, c.error);
        ExpectWhy(answer, c.why);
        EXPECT_EQ(source.asked, c.sourceAsked);
        EXPECT_EQ(target.asked, c.targetAsked);
    }
}

// CopySourceAnswer runs the source checks alone. A missing file gives 2 and a folder gives 5
// without asking the holders; only a plain file asks them, once.
TEST(FileCallRules, ReadingAFileAnswersAsTheCopysSource) {
    FileFacts folder = File();
    folder.folder = true;
    Holds notShared{HeldAnswer(32, "not shared")};
    EXPECT_EQ(platform::CopySourceAnswer(FileFacts(), notShared.Asker()).error, 2);
    EXPECT_EQ(platform::CopySourceAnswer(folder, notShared.Asker()).error, 5);
    EXPECT_EQ(notShared.asked, 0);
    EXPECT_EQ(platform::CopySourceAnswer(File(), notShared.Asker()).why, "not shared");
    EXPECT_EQ(notShared.asked, 1);
}

struct DeleteCase {
    const char* what;
    FileFacts file;
    FileAnswer holds;
    int32_t error;
    std::string why;
    int asked;
};

// Order of the delete checks: the refusal, then missing, folder and pending, all without asking.
// Next the holders are asked once; "not shared" (32) beats read-only, but read-only beats "loaded"
// (5). Last comes the open's own refusal.
TEST(FileCallRules, ADeleteMeetsItsHoldersSharingBeforeTheFilesOwnAttribute) {
    FileFacts folder = File();
    folder.folder = true;
    FileFacts pendingOfThisRun = File();
    pendingOfThisRun.pending = true;
    pendingOfThisRun.ofThisRun = true;
    FileFacts readOnly = File();
    readOnly.attributes = kReadOnly;
    FileFacts madeReadOnly = readOnly;
    madeReadOnly.ofThisRun = true;
    FileFacts hidden = File();
    hidden.attributes = kHidden;
    FileFacts secured = File();
    secured.openError = 5;
    // A holder that shares deleting gives no error. The delete then only marks the file, and
    // DeleteAnswer passes nameStaysWhileOpen through.
    FileAnswer marked;
    marked.nameStaysWhileOpen = true;
    const FileAnswer allowed;
    const FileAnswer notShared = HeldAnswer(32, "not shared");
    const FileAnswer loaded = HeldAnswer(5, "loaded");
    const DeleteCase cases[] = {
        {"refused", Refused(3), notShared, 3, "refused", 0},
        {"missing", FileFacts(), notShared, 2, "", 0},
        {"a folder", folder, notShared, 5, "", 0},
        {"pending in this run", pendingOfThisRun, notShared, 5, "its deletion is pending: this run would", 0},
        {"not shared before read-only", readOnly, notShared, 32, "not shared", 1},
        {"read-only before loaded", readOnly, loaded, 5, "the file is read-only", 1},
        {"read-only made by this run", madeReadOnly, allowed, 5,
         "the file is read-only (a copy carries its source's attributes)", 1},
        {"hidden is no bar", hidden, allowed, 0, "", 1},
        {"loaded", File(), loaded, 5, "loaded", 1},
        {"loaded before the open's own refusal", secured, loaded, 5, "loaded", 1},
        {"the open's own refusal", secured, allowed, 5, "", 1},
    };
    for (const DeleteCase& c : cases) {
        SCOPED_TRACE(c.what);
        Holds holds{c.holds};
        const FileAnswer answer = platform::DeleteAnswer(c.file, holds.Asker());
        EXPECT_EQ(answer.error, c.error);
        ExpectWhy(answer, c.why);
        EXPECT_EQ(holds.asked, c.asked);
    }
    // Held open by a program that shares deleting: only marked.
    Holds sharing{marked};
    EXPECT_TRUE(platform::DeleteAnswer(File(), sharing.Asker()).nameStaysWhileOpen);
}

// A call refused on a name whose deletion is pending names the holders that
// keep the name (the file's, or for a new file, its folder's), and no others.
TEST(FileCallRules, ARefusalOnAPendingNameNamesTheHoldersThatKeepIt) {
    // A holder that keeps a pending name. Refusals on pending names must report it in holders.
    platform::Holder keeper;
    keeper.processId = 4242;
    keeper.image = "firefox.exe";
    FileFacts pending = File();
    pending.pending = true;
    pending.keeping = {keeper};
    FileFacts newInPendingFolder;
    newInPendingFolder.folderPending = true;
    newInPendingFolder.keeping = {keeper};
    // One counter is shared by every call below. It must stay at zero, because a pending name is
    // refused before any holder is asked.
    Holds other{HeldAnswer(32, "not shared")};
    const FileAnswer answers[] = {
        platform::CopyAnswer(pending, File(), false, other.Asker(), other.Asker()),
        platform::CopyAnswer(File(), pending, false, Holds().Asker(), other.Asker()),
        platform::CopyAnswer(File(), newInPendingFolder, false, Holds().Asker(), other.Asker()),
        platform::DeleteAnswer(pending, other.Asker()),
    };
    // Each of the four refusals is 5, and each names exactly the one keeper: for a new target in a
    // pending folder, that is the folder's keeper.
    for (const FileAnswer& answer : answers) {
        EXPECT_EQ(answer.error, 5);
        ASSERT_EQ(answer.holders.size(), 1U);
        EXPECT_EQ(answer.holders[0].processId, 4242U);
        EXPECT_EQ(answer.holders[0].image, "firefox.exe");
    }
    // No call asked the holders, so the holders named come only from the facts' keeping list.
    EXPECT_EQ(other.asked, 0);
}

}  // namespace
