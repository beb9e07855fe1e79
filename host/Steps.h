// Steps.h - each step of the hook that closes with a log line, as teskhost's report holds it, dry and real.
//
// A step is read from a phase call's lines (its entry line, then the line
// that closes it) and from the file calls the call made: a file step's
// deciding call is the phase call's one call of the step's function (a phase
// runs one sequence, and each of its steps makes at most one such call).
// What the step's data hold, the report's schema says ("step").
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "FileAnswer.h"

// The steps of one phase call, in order: `call` is the report's entry for
// it, with its lines and file calls; `answers` holds, for each of its file
// calls, Windows' answer with why (a dry run: the prediction; a real run:
// AnswerAfterTheCall), for the cause in words, or is shorter where none is
// known. A step's holders are those of its deciding call's record. A dry
// run's steps carry their certainty. Where the file
// calls are not known (a real run whose calls could not be recorded), each
// step is told by its lines alone.
nlohmann::ordered_json StepsOf(const nlohmann::ordered_json& call, const std::vector<platform::FileAnswer>& answers,
                               bool dryRun, bool fileCallsKnown);

// A real run's file call, once made, as the platform's predictions tell it
// now: its code, why, and the programs whose holds decide it. Only a call
// that failed is asked about, and the prediction is taken only where it
// gives the code the call gave; otherwise the answer is that code alone.
platform::FileAnswer AnswerAfterTheCall(const nlohmann::ordered_json& fileCall);

// The step names, as the report names them, in the order a sequence runs them.
extern const char* const kStepNames[6];
