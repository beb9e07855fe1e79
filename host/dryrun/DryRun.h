// DryRun.h - teskhost --dry-run: the hook's own sequences over file calls that change nothing.
//
// The seam: teskhost links the hook's objects with the platform's base (the
// registry, the conversions) and, in place of the platform's file calls
// (qlff_platform_file_calls), with this folder's FileCalls.cpp. Each of
// those calls answers what the real call would answer on this machine
// (platform/Prediction.h: the emulation's checks, or Win32 calls that change
// nothing), as the machine would stand after what the run would have done so
// far: a plug-in that pre-payload would delete is gone for post-payload, a
// payload that would be laid down is there, and a copy carries its source's
// attributes. A file written over in place (the payload over the product's
// own, a copy over the plug-in) is still held by its holders, as it stands.
// Causes.h turns the predictions into the reasons teskhost gives.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "FileAnswer.h"
#include "FileCallRecord.h"
#include "Payload.h"

namespace dryrun {

// One predicted call of those that change the machine.
struct Prediction {
    enum class Call { kCopy, kDelete, kTreeDelete };
    Call call = Call::kDelete;
    std::u16string path;    // the file or folder; the copy's source
    std::u16string target;  // the copy's target
    platform::FileAnswer answer;
};

// Every file call predicted since the last TakePredictedCalls(), in order:
// the call as teskhost's report holds it (what it would change, seen on the
// machine as the run would leave it), with the prediction's answer (why it
// fails, what could not be known). The attribute calls too, which are no
// Prediction of their own.
struct PredictedCall {
    platform::FileCallRecord record;
    platform::FileAnswer answer;
};
std::vector<PredictedCall> TakePredictedCalls();

// The last call predicted since ForgetLastPrediction(); null when none.
const Prediction* LastPrediction();
void ForgetLastPrediction();

// Where the bytes of a file that the run would make come from: a file of
// the machine as it stands (a Windows path), or a file of teskhost's payload.
struct Content {
    std::u16string onTheMachine;
    std::filesystem::path ofThePayload;  // when onTheMachine is empty
};

// What an earlier part of the run would have left: a file laid down (with
// its attributes and bytes), or taken away, by the installer between the
// phases; or a file deleted while a program holds it open sharing deleting,
// whose name stays, and which nothing can open, until that program closes it
// (`keeping`: the holders that keep it, whom a call refused on it names).
void AssumeFileThere(const std::u16string& path, uint32_t attributes, Content content);
void AssumeFileGone(const std::u16string& path);
void AssumeDeletePending(const std::u16string& path, const std::vector<platform::Holder>& keeping);

// What the run would leave at `path`: the file or folder as it stands
// (the run would not touch it), one it would make, nothing, or a name whose
// deletion would be pending.
enum class Left { kAsItStands, kMade, kGone, kPending };
Left LeftAt(const std::u16string& path);

// The bytes that the file at `path` would hold once the run is done: 0 and
// the bytes, or the code that reading them would give (platform::
// ContentsAsTheyStand): ERROR_FILE_NOT_FOUND for a file the run would
// delete, ERROR_ACCESS_DENIED for a name whose deletion would be pending,
// and for a file it would write over in place, what its holders answer a
// read (ERROR_SHARING_VIOLATION from one that does not share reading).
int32_t ContentsLeftAt(const std::u16string& path, std::string* bytes);

// What a dry run says before its first line: that nothing changes, and how
// the phases of a whole run are predicted.
std::vector<std::string> Assumptions(bool wholeRun, bool hasPayload);

// The installer's change of the product's files after pre-payload, taken as
// made: the payload's files laid down into `folder` with their attributes,
// or (`removing`) taken away where DeleteFileW would take them. Appends to
// *said teskhost's lines about it (the files that would stay, and why; the
// count), and sets *files to the number of files laid down or taken away
// (as a real run counts them: a file that is not there is not taken away).
// False, with the reason, when the payload cannot be read.
bool AssumeProductFilesChanged(const std::filesystem::path& payload, const std::string& payloadShown,
                               const InstallFolder& folder, bool removing, std::vector<std::string>* said, long* files,
                               std::string* error);

}  // namespace dryrun
