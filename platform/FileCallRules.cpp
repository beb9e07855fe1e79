// FileCallRules.cpp - the checks of CopyFileW and DeleteFileW over plain facts, each in the order Windows makes them.
#include "FileCallRules.h"

#include <string>

#include "Platform.h"

namespace platform {

namespace {

const char kPending[] =
    "its deletion is pending: it was deleted while a program held it open sharing deleting, and its name stays "
    "until that program closes it";
const char kPendingOfThisRun[] =
    "its deletion is pending: this run would have deleted it while a program holds it open sharing deleting, and "
    "its name stays until that program closes it";
const char kFolderPending[] =
    "the folder's deletion is pending: it was deleted while a program held it open sharing deleting, and nothing "
    "can be made in it until that program closes it";
const char kSameFile[] =
    "the source is the file there, by another name (a hard link): the copy's open of its source shares no writing "
    "with its own target";
// A file that the dry run's own copy would have made carries its source's attributes.
const char kCarried[] = " (a copy carries its source's attributes)";

// An attribute's refusal, said of the file as the run would have made it.
FileAnswer AttributeRefusal(const FileFacts& file, const std::string& why) {
    return Refusal(kErrorAccessDenied, file.ofThisRun ? why + kCarried : why);
}

bool SameFile(const FileFacts& one, const FileFacts& other) {
    return one.id.known && other.id.known && one.id.volume == other.id.volume && one.id.index == other.id.index;
}

// A new file at the target: its folder takes it, with room for the copy.
FileAnswer NewTargetAnswer(const FileFacts& source, const FileFacts& target) {
    if (target.folderPending) {
        FileAnswer refused = Refusal(kErrorAccessDenied, kFolderPending);
        refused.holders = target.keeping;
        return refused;
    }
    if (target.folderError != 0) return Refusal(target.folderError);
    if (source.size > target.room) return Refusal(kErrorDiskFull);
    return FileAnswer();
}

// An existing target, opened for writing over.
FileAnswer ExistingTargetAnswer(const FileFacts& source, const FileFacts& target, bool failIfExists,
                                const HoldsAnswer& holds) {
    if (target.pending) return PendingAnswer(target.ofThisRun, target.keeping);
    if (failIfExists) return Refusal(kErrorFileExists);
    if (target.folder) return Refusal(kErrorAccessDenied);
    if ((target.attributes & kFileAttributeReadOnly) != 0)
        return AttributeRefusal(target, "the file there is read-only");
    if ((target.attributes & kFileAttributeHidden) != 0) {
        return AttributeRefusal(target, "the file there is hidden, and CopyFile does not write over a hidden file");
    }
    if (target.openError != 0) return Refusal(target.openError);
    // The source, open for reading, shares no writing with its own target.
    if (SameFile(source, target)) return Refusal(kErrorSharingViolation, kSameFile);
    return holds();
}

}  // namespace

const char kPathTooLong[] =
    "the path is 260 characters or more (MAX_PATH), which Windows' file calls take only where long paths are "
    "enabled for the program";

FileAnswer PendingAnswer(bool ofThisRun, const std::vector<Holder>& keeping) {
    FileAnswer refused = Refusal(kErrorAccessDenied, ofThisRun ? kPendingOfThisRun : kPending);
    refused.holders = keeping;
    return refused;
}

// CopyFileW opens its source for reading, sharing reading.
FileAnswer CopySourceAnswer(const FileFacts& source, const HoldsAnswer& holds) {
    if (source.refused.error != 0) return source.refused;
    if (!source.exists) return Refusal(kErrorFileNotFound);
    if (source.folder) return Refusal(kErrorAccessDenied);
    if (source.special) return Refusal(kErrorFileNotFound);
    if (source.pending) return PendingAnswer(source.ofThisRun, source.keeping);
    return holds();
}

FileAnswer CopyAnswer(const FileFacts& source, const FileFacts& target, bool failIfExists,
                      const HoldsAnswer& sourceHolds, const HoldsAnswer& targetHolds) {
    if (FileAnswer read = CopySourceAnswer(source, sourceHolds); read.error != 0) return read;
    if (target.refused.error != 0) return target.refused;
    if (!target.exists) return NewTargetAnswer(source, target);
    return ExistingTargetAnswer(source, target, failIfExists, targetHolds);
}

FileAnswer DeleteAnswer(const FileFacts& file, const HoldsAnswer& holds) {
    if (file.refused.error != 0) return file.refused;
    if (!file.exists) return Refusal(kErrorFileNotFound);
    if (file.folder) return Refusal(kErrorAccessDenied);
    if (file.pending) return PendingAnswer(file.ofThisRun, file.keeping);
    // The share check comes with the open for deleting; the file's own
    // read-only attribute, and an image or a view mapped as data, refuse
    // only the deletion itself, after it.
    FileAnswer held = holds();
    if (held.error == kErrorSharingViolation) return held;
    if ((file.attributes & kFileAttributeReadOnly) != 0) return AttributeRefusal(file, "the file is read-only");
    if (held.error != 0) return held;
    if (file.openError != 0) return Refusal(file.openError);
    return held;
}

}  // namespace platform
