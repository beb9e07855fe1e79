// RunLock.h - a run owns its machine: while one teskhost run lasts, no other runs on that machine.
//
// Two runs at once on one machine would each change what the other reads,
// and each report would judge a machine that neither run alone left. So a
// run takes its machine before anything on it changes, and keeps it to its
// end; a second run is refused. Natively the machine is the machine folder
// (TESKHOOK_ROOT): a run holds a lock (fcntl) on "teskhost.lock" in it, and
// removes that file as it ends. On Windows the machine is the whole system,
// whatever the session or the user: a run owns the named mutex
// "Global\teskhost-machine", and keeps its process id in the shared memory
// "Global\teskhost-machine-owner" for a refused run to name. Either hold
// ends when its process ends, however it ends.
#pragma once

#include <string>

// The name of the lock's file in the machine folder (POSIX builds).
constexpr char kMachineLockFileName[] = "teskhost.lock";

// Takes the machine for this run, for the rest of its life: "" when it is
// this run's now, or when there is nothing to take (natively no machine
// folder, where the hook sees none, or one on a read-only file system, which
// no run can change); otherwise why not, naming the run that has it by its
// process id where that can be told.
std::string TakeTheMachine();
