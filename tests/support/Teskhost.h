// Teskhost.h - runs this build's teskhost as a person or an installer script runs it, for tests of the program.
#pragma once

#include <string>
#include <vector>

#include "Process.h"

using Args = std::vector<std::string>;

// teskhost with `args`: its exit status and what it printed.
inline ProcessResult Teskhost(const Args& args) { return RunProcess(ProgramBesideTest("teskhost"), args); }

// `first`, then `then`: options put in front of a run's arguments.
inline Args With(Args first, const Args& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}
