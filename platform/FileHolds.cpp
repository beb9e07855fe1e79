// FileHolds.cpp - Windows' share-access check, and the image section's rules, for the calls made on a held file.
#include "FileHolds.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace platform {

namespace {

// The codes put in FileAnswer.error: 5 for deleting a loaded or mapped file, 32 for a failed share
// check or for writing over a loaded library, 1224 for writing over a file mapped as data.
constexpr int32_t kAccessDenied = 5;       // ERROR_ACCESS_DENIED
constexpr int32_t kSharingViolation = 32;  // ERROR_SHARING_VIOLATION
constexpr int32_t kUserMappedFile = 1224;  // ERROR_USER_MAPPED_FILE

const char kLoaded[] = "the file is loaded as a library by a running program";
const char kMapped[] = "the file is mapped into the memory of a running program";

// An open that needs `needed` of the holders' sharing.
bool SharedEnough(const FileHolds& holds, uint32_t needed) {
    // Without an open hold (only loaded, mapped, or none at all) sharing never refuses. Otherwise
    // every needed bit must be in the intersection of the holders' sharing: holders sharing
    // read+write (0x3) and read (0x1) leave 0x1, so a need of kShareWrite (0x2) fails.
    return !holds.open || (holds.sharedByAll & needed) == needed;
}

// Says "the folder" once any kOpenFolder hold has been added to `holds`.
std::string NotShared(const FileHolds& holds, const char* what) {
    return std::string(holds.folder ? "the folder" : "the file") +
           " is held open by another program that does not share " + what;
}

// Always gives at least one part, and an empty part where separators meet or at either end: ""
// gives {""}, and "a,,b" gives {"a", "", "b"}. ParseSharing and ParseHoldLine refuse such empty
// parts.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// Takes only the three spellings that AccessText writes for a known access, so "write,read" and ""
// are refused and *access is left as it was.
bool ParseAccess(const std::string& text, uint32_t* access) {
    if (text == "read") {
        *access = kHoldReading;
    } else if (text == "write") {
        *access = kHoldWriting;
    } else if (text == "read,write") {
        *access = kHoldReading | kHoldWriting;
    } else {
        return false;
    }
    return true;
}

}  // namespace

const char* HoldKindText(FileHold::Kind kind) {
    switch (kind) {
        case FileHold::Kind::kOpen:
            return "open";
        case FileHold::Kind::kLoadedLibrary:
            return "loaded";
        case FileHold::Kind::kMapped:
            return "mapped";
        case FileHold::Kind::kOpenFolder:
            return "folder";
    }
    // Reached only for a value outside the enum.
    return "open";
}

// Any value that is neither 0, writing alone, nor both bits reads as "read".
std::string AccessText(uint32_t access) {
    if (access == (kHoldReading | kHoldWriting)) return "read,write";
    if (access == 0) return "";
    return access == kHoldWriting ? "write" : "read";
}

const char kMarkedNameInFolder[] =
    "a file or folder in it is held open by another program that shares deleting: deleted, its name stays until "
    "that program closes it, and so do the folders above it";

// Loaded and mapped holds only set their flag and leave sharing and access alone, so they never
// fail a share check. Each open hold narrows sharedByAll by AND, starting from kShareAll, and
// widens accessOfAny by OR. For example, opens sharing all and sharing read leave sharedByAll at
// kShareRead.
void FileHolds::Add(const FileHold& hold) {
    if (hold.kind == FileHold::Kind::kLoadedLibrary) {
        loadedAsLibrary = true;
        return;
    }
    if (hold.kind == FileHold::Kind::kMapped) {
        mapped = true;
        return;
    }
    open = true;
    sharedByAll &= hold.sharing;
    if (hold.kind == FileHold::Kind::kOpenFolder) {
        folder = true;
        accessOfAny |= kHoldReading;  // FILE_LIST_DIRECTORY is FILE_READ_DATA's bit
        return;
    }
    accessOfAny |= hold.access;
}

// The order of checks decides which code wins. A file that is both loaded and held open sharing
// only reading gives 32 to a delete, not 5, because the share check comes first.
FileAnswer AnswerOf(const FileHolds& holds, FileCall call) {
    switch (call) {
        case FileCall::kCopyFrom:
            // Read, sharing reading and writing: a holder that writes is let be.
            if (!SharedEnough(holds, kShareRead)) return Refusal(kSharingViolation, NotShared(holds, "reading"));
            return FileAnswer();
        case FileCall::kWriteOver:
            if (!SharedEnough(holds, kShareWrite)) return Refusal(kSharingViolation, NotShared(holds, "writing"));
            // A mapped image cannot be written while it is mapped; a file
            // with a view of it mapped as data cannot be truncated, which
            // writing over it does first.
            if (holds.loadedAsLibrary) return Refusal(kSharingViolation, kLoaded);
            if (holds.mapped) return Refusal(kUserMappedFile, kMapped);
            return FileAnswer();
        case FileCall::kDelete: {
            // The share check comes first, when the file is opened for deleting;
            // an image, or a view mapped as data, refuses only the deletion
            // itself (STATUS_CANNOT_DELETE).
            if (!SharedEnough(holds, kShareDelete)) return Refusal(kSharingViolation, NotShared(holds, "deleting"));
            if (holds.loadedAsLibrary) return Refusal(kAccessDenied, kLoaded);
            if (holds.mapped) return Refusal(kAccessDenied, kMapped);
            // Reached only with no loaded or mapped hold and every open sharing deleting. The name
            // stays only if some open hold exists.
            FileAnswer answer;
            answer.nameStaysWhileOpen = holds.open;
            return answer;
        }
        case FileCall::kRename:
            if (!SharedEnough(holds, kShareDelete)) return Refusal(kSharingViolation, NotShared(holds, "deleting"));
            return FileAnswer();
    }
    return FileAnswer();
}

// Sums every hold first, so the code matches the single-FileHolds answer. A plain success then
// returns at once with no holders named.
FileAnswer AnswerOf(const std::vector<Holder>& holders, FileCall call) {
    FileHolds all;
    for (const Holder& holder : holders) all.Add(holder.hold);
    FileAnswer answer = AnswerOf(all, call);
    if (answer.error == 0 && !answer.nameStaysWhileOpen) return answer;
    for (const Holder& holder : holders) {
        FileHolds alone;
        alone.Add(holder.hold);
        const FileAnswer its = AnswerOf(alone, call);
        // A holder decides a refusal when its hold alone gives the same code, and decides a marked
        // delete when alone it also marks. With one holder sharing all and one sharing reading, a
        // delete is refused with 32 and only the second holder is named.
        const bool decides = answer.error != 0 ? its.error == answer.error : its.error == 0 && its.nameStaysWhileOpen;
        if (decides) answer.holders.push_back(holder);
    }
    // Where no single holder gives the answer alone, every holder is named.
    if (answer.holders.empty()) answer.holders = holders;
    return answer;
}

std::string HeldByText(const std::vector<Holder>& holders) {
    std::vector<std::string> named;
    for (const Holder& holder : holders) {
        // A holder with an unknown process id or program name adds nothing, so an answer from
        // unknown holders alone gives "".
        if (holder.processId == 0 || holder.image.empty()) continue;
        std::string one = holder.image + ", process " + std::to_string(holder.processId);
        // One program that holds the file in several ways is named once.
        if (std::find(named.begin(), named.end(), one) == named.end()) named.push_back(std::move(one));
    }
    std::string text;
    // The first name opens with " (held by " and each later one follows "; ". With two, "a.exe,
    // process 1" and "b.exe, process 2" give " (held by a.exe, process 1; b.exe, process 2)".
    for (const std::string& one : named) text += (text.empty() ? " (held by " : "; ") + one;
    return text.empty() ? "" : text + ")";
}

std::string WhyWithHolders(const FileAnswer& answer) { return answer.why + HeldByText(answer.holders); }

std::string SharingText(uint32_t sharing) {
    std::string text;
    // The names always come out in the order read, write, delete, whatever bits are set: 0x5 gives
    // "read,delete", and 0 gives "none".
    const std::pair<uint32_t, const char*> names[] = {
        {kShareRead, "read"}, {kShareWrite, "write"}, {kShareDelete, "delete"}};
    for (const auto& [bit, name] : names) {
        if ((sharing & bit) == 0) continue;
        if (!text.empty()) text += ',';
        text += name;
    }
    return text.empty() ? "none" : text;
}

// "none" counts only alone. Other names may come in any order but each only once: "delete,read"
// gives 0x5, while "read,read", "" and "read,none" are refused and leave *sharing as it was.
bool ParseSharing(const std::string& text, uint32_t* sharing) {
    if (text == "none") {
        *sharing = 0;
        return true;
    }
    uint32_t parsed = 0;
    for (const std::string& name : Split(text, ',')) {
        uint32_t bit = 0;
        if (name == "read") {
            bit = kShareRead;
        } else if (name == "write") {
            bit = kShareWrite;
        } else if (name == "delete") {
            bit = kShareDelete;
        } else {
            return false;
        }
        if ((parsed & bit) != 0) return false;
        parsed |= bit;
    }
    *sharing = parsed;
    return true;
}

std::string DescribeHold(const FileHold& hold) {
    if (hold.kind == FileHold::Kind::kLoadedLibrary) return "loaded as a library by a running program";
    if (hold.kind == FileHold::Kind::kMapped) return "mapped into the memory of a running program";
    if (hold.kind == FileHold::Kind::kOpenFolder) {
        std::string sharing = SharingText(hold.sharing);
        for (char& c : sharing) {
            if (c == ',') c = '+';
        }
        return "a folder held open by another program (as a directory watcher holds one), sharing " +
               (hold.sharing == 0 ? std::string("nothing") : sharing);
    }
    // An unknown access (0) is described as reading.
    const std::string access = hold.access == (kHoldReading | kHoldWriting) ? "reading and writing"
                               : hold.access == kHoldWriting                ? "writing"
                                                                            : "reading";
    std::string sharing = SharingText(hold.sharing);
    if (sharing == "none") {
        sharing = "sharing nothing";
    } else {
        for (char& c : sharing) {
            if (c == ',') c = '+';
        }
        // " only" is added just when the sharing is exactly reading, so read+write reads "sharing
        // read+write".
        sharing = "sharing " + sharing + (hold.sharing == kShareRead ? " only" : "");
    }
    return "held open by another program for " + access + ", " + sharing;
}

// Writes the forms that ParseHoldLine reads back. Loaded and mapped holds carry no access or
// sharing.
std::string HoldLine(const FileHold& hold, const std::string& path) {
    const std::string kind = HoldKindText(hold.kind);
    if (hold.kind == FileHold::Kind::kOpenFolder) return kind + " " + SharingText(hold.sharing) + "|" + path;
    if (hold.kind != FileHold::Kind::kOpen) return kind + "|" + path;
    return kind + " " + AccessText(hold.access) + " " + SharingText(hold.sharing) + "|" + path;
}

// Splits at the first '|'. A line without one is a default FileHold (open, reading, sharing
// reading) on the whole line as its path. A hold line is refused when its kind word doesn't match
// its count of space-separated fields, or when the path after the bar is empty. *hold is written
// only on success.
bool ParseHoldLine(const std::string& line, FileHold* hold, std::string* path) {
    const std::size_t bar = line.find('|');
    if (bar == std::string::npos) {
        if (line.empty()) return false;
        *hold = FileHold();
        *path = line;
        return true;
    }
    const std::vector<std::string> how = Split(line.substr(0, bar), ' ');
    FileHold parsed;
    if (how.size() == 1 && how[0] == "loaded") {
        parsed.kind = FileHold::Kind::kLoadedLibrary;
    } else if (how.size() == 1 && how[0] == "mapped") {
        parsed.kind = FileHold::Kind::kMapped;
    } else if (how.size() == 2 && how[0] == "folder") {
        parsed.kind = FileHold::Kind::kOpenFolder;
        if (!ParseSharing(how[1], &parsed.sharing)) return false;
    } else if (how.size() != 3 || how[0] != "open" || !ParseAccess(how[1], &parsed.access) ||
               !ParseSharing(how[2], &parsed.sharing)) {
        return false;
    }
    *path = line.substr(bar + 1);
    if (path->empty()) return false;
    *hold = parsed;
    return true;
}

}  // namespace platform
