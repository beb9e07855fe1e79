// Steps.h - each step of the hook that closes with a log line, read from a phase call's lines and file calls.
//
// A step is read from its entry line, then the line that closes it (the
// hook's fixed texts, FixedTexts.h), and from the file calls the call made:
// a file step's deciding call is the phase call's one call of the step's
// function (a phase runs one sequence, and each of its steps makes at most
// one such call).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "FileAnswer.h"
#include "FileCallRecord.h"
#include "RunModel.h"

// The steps of one phase call, in order, from its lines and file calls.
// Each file call's answer (Windows' answer with why: a dry run's prediction,
// a real run's AnswerAfterTheCall) gives the cause in words; where none is
// known, the call's code alone does. A step's holders are those of its
// deciding call's record; a dry run's steps carry their certainty. Where
// the file calls are not known (a real run whose calls could not be
// recorded), each step is told by its lines alone.
std::vector<StepRecord> StepsOf(const CallRecord& call, bool dryRun, bool fileCallsKnown);

// A real run's file call, once made, as the platform's predictions tell it
// now: its code, why, and the programs whose holds decide it. Only a call
// that failed is asked about, and the prediction is taken only where it
// gives the code the call gave; otherwise the answer is that code alone.
platform::FileAnswer AnswerAfterTheCall(const platform::FileCallRecord& record);

// The step whose outcome the log line `line` tells (its closing line, after
// the prefix), or none.
std::optional<Step> StepClosedBy(const std::string& line);

// The file call that decides a file step; none for the other steps.
std::optional<platform::FileFunction> DecidingFunction(Step step);
