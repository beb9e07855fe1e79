// Verdict.h - whether a run leaves the machine as the hook's sequences intend: predicted by a dry run, measured after a
// real one.
//
// What the sequences that ran intend, as the hook's own table of phase
// handlers says which phase runs which (PhaseHandlers.h): the product's
// plug-in in Firefox's "plugins" folder, equal byte for byte to the
// product's copy (the install sequence), or no plug-in there (the uninstall
// sequence); and where the uninstall sequence removes the old extension too,
// that folder gone. Firefox's folder is found as the machine registers it
// (the values that the hook reads, read whole: a supported Firefox that the
// hook cannot find or read is a goal not reached), and the product's copy as
// the hook takes it (INSTALLDIR). A real run reads the files after the run
// through the platform (Prediction.h); a dry run reads them as the run would
// leave them (host/dryrun), with its certainty. How each check and the goal
// are judged, and the exit status from them, Outcome.h decides.
#pragma once

#include <string>
#include <vector>

#include "HostOptions.h"
#include "RunModel.h"
#include "qlffhook.h"

struct VerdictInputs {
    const HostOptions* options = nullptr;
    const PropertyEntry* propertyMap = nullptr;             // as the phases were given it
    const std::vector<CallRecord>* calls = nullptr;         // each with its steps
    bool fileCallsKnown = false;                            // the calls' fileCalls hold every file call the hook made
    bool changed = false;                                   // a file call or the payload changed the machine
    const std::vector<std::u16string>* laidDown = nullptr;  // the files that the payload laid down, where it did
};

// What the sequences that ran intend, the last of them deciding, and whether
// one of them removes the old extension's folder too: read from the hook's
// table of phase handlers for each phase call that returned 0.
struct IntendedWork {
    Intent intent = Intent::kNone;
    bool extensionRemoval = false;
};
IntendedWork IntendedWorkOf(int32_t installMode, const std::vector<CallRecord>& calls);

// The verdict of a run that ran its calls.
Verdict VerdictOf(const VerdictInputs& inputs);

// The verdict in one line, for teskhost's standard error, with the status
// that the run exits with: where that is not the verdict's own
// `detailedExitStatus`, the line says why (`whyOther`) and what the verdict
// alone gives.
std::string VerdictLine(const Verdict& verdict, int detailedExitStatus, int exitStatus, const std::string& whyOther);
