// ProductFiles.cpp - what a dry run takes the installer to do between its phases, and says it assumes.
#include <filesystem>

#include "FileHolds.h"
#include "HostSystem.h"
#include "Platform.h"
#include "Prediction.h"
#include "WindowsErrors.h"
#include "dryrun/DryRun.h"

namespace dryrun {

// The report's assumption lines. The first line is always there. A second line is added only for a
// whole run, and it ends by saying whether the payload is taken as laid down or the product's
// files are taken as they stand.
std::vector<std::string> Assumptions(bool wholeRun, bool hasPayload) {
    std::vector<std::string> said{
        "dry run: nothing on this machine is changed; standard output shows the lines a real run would log"};
    if (wholeRun) {
        said.push_back(std::string("dry run: each phase is predicted on the machine as the phases before it would "
                                   "leave it; ") +
                       (hasPayload ? "the payload is taken as laid down (or taken away) after pre-payload"
                                   : "without --payload the product's files are taken as they stand now"));
    }
    return said;
}

// Records for the calls after it what happens to each payload file. When installing, each file is
// taken as laid down, carrying the payload's attributes and bytes. When removing, the predicted
// delete decides whether the file is gone, pending while a program holds it open, or staying.
// Returns false only when the payload cannot be listed, leaving *error as ListPayloadFiles set it.
bool AssumeProductFilesChanged(const std::filesystem::path& payload, const std::string& payloadShown,
                               const InstallFolder& folder, bool removing, std::vector<std::string>* said, long* count,
                               std::string* error) {
    std::vector<std::string> files;
    if (!ListPayloadFiles(payload, &files, error)) return false;
    unsigned long staying = 0;
    unsigned long removed = 0;  // as the real run counts: only the files that a delete takes away
    for (const std::string& file : files) {
        const std::u16string path = InstalledPath(folder, file);
        if (!removing) {
            const std::filesystem::path from = payload / std::filesystem::u8path(file);
            AssumeFileThere(path, PayloadFileAttributes(from), Content{{}, from});
            continue;
        }
        platform::FileAnswer folderThere;
        // A folder standing where a payload file would be is never deleted. It counts as staying,
        // for the reason given in folderThere.
        if (IsFolderWhereFileIs(folder, file, &folderThere)) {
            ++staying;
            said->push_back("dry run: " + Utf8Of(path) +
                            " would stay: " + platform::DescribeError(folderThere.error, folderThere.why));
            continue;
        }
        const platform::FileAnswer answer = platform::PredictDelete(path);
        // A delete that leaves the name pending while the file is held still succeeds, so it
        // counts as removed here too.
        if (answer.error == 0) ++removed;
        if (answer.error == 0 && answer.nameStaysWhileOpen) {
            AssumeDeletePending(path, answer.holders);
            said->push_back("dry run: " + Utf8Of(path) +
                            " would be deleted, but its name stays until the program that holds it open closes it, "
                            "and so do the folders above it");
        } else if (answer.error == 0) {
            AssumeFileGone(path);
        } else if (answer.error != platform::kErrorFileNotFound && answer.error != platform::kErrorPathNotFound) {
            ++staying;
            said->push_back("dry run: " + Utf8Of(path) +
                            " would stay: " + platform::DescribeError(answer.error, platform::WhyWithHolders(answer)));
        }
    }
    const std::string installDir = Utf8Of(folder.windows);
    *count = static_cast<long>(removing ? removed : files.size());
    if (removing) {
        // A file that is not there is neither removed nor staying.
        const unsigned long missing = files.size() - removed - staying;
        said->push_back("dry run: " + std::to_string(removed) + " of the " + std::to_string(files.size()) +
                        " files of " + payloadShown + " taken as removed from " + installDir +
                        (staying == 0 ? "" : ", " + std::to_string(staying) + " as they stay") +
                        (missing == 0 ? "" : ", " + std::to_string(missing) + " not there"));
    } else {
        said->push_back("dry run: the " + std::to_string(files.size()) + " files of " + payloadShown +
                        " taken as laid down into " + installDir);
    }
    return true;
}

}  // namespace dryrun
