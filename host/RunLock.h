// RunLock.h - a run owns its machine: while one teskhost run lasts, no other runs on that machine.
//
// Two runs at once on one machine would each change what the other reads,
// and each report would judge a machine that neither run alone left. So a
// run takes its machine before anything on it changes, and keeps it to its
// end; a second run is refused. Natively the machine is the machine folder
// (TESKHOOK_ROOT): a run holds a lock (flock) on the folder itself, and
// writes its process id into "teskhost.lock" in it for a refused run to
// name, removing that file as it ends. The lock is exclusive, or shared
// where the folder is on a read-only file system (a read-only view, which
// changes nothing): readers exclude a writer, not each other. On Windows the
// machine is the whole system, whatever the session or the user: a run owns
// the named mutex "Global\teskhost-machine", and keeps its process id in the
// shared memory "Global\teskhost-machine-owner" for a refused run to name.
// Either hold ends when its process ends, however it ends, and with nothing
// else: no file that the run opens and closes lets it go.
#pragma once

#include <optional>
#include <string>

#include "ReportCodes.h"

// The name of the file in the machine folder that names the run owning it (POSIX builds).
constexpr char kMachineLockFileName[] = "teskhost.lock";

// Why a run cannot take its machine: the report's code, and the words said.
struct MachineRefusal {
    ErrorCode code = ErrorCode::kMachineTaken;
    std::string why;
};

// Takes the machine for this run, for the rest of its life: nothing when it
// is this run's now, or when there is nothing to take (natively no machine
// folder, where the hook sees none); otherwise why not. Another run owning
// it is kMachineTaken, named by its process id where that can be told.
std::optional<MachineRefusal> TakeTheMachine();
