// Verdict.h - whether a run leaves the machine as the hook's sequences intend: predicted by a dry run, measured after a
// real one.
//
// What the sequences that ran intend: the product's plug-in in Firefox's
// "plugins" folder, equal byte for byte to the product's copy (install and
// reinstall, whole or post-payload), or no plug-in there (pre-payload alone,
// uninstall); and where a sequence goes on to remove the old extension's
// folder, that folder gone. Firefox's folder is found as the machine
// registers it (the values that the hook reads, read whole: a supported
// Firefox that the hook cannot find or read is a goal not reached), and the
// product's copy as the hook takes it (INSTALLDIR). A real run reads the files after the run through
// the platform (Prediction.h); a dry run reads them as the run would leave
// them (host/dryrun), with its certainty. How each check and the goal are
// judged, and the exit status from them, Outcome.h decides. The report's
// schema says what each member of the verdict holds.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "HostOptions.h"
#include "qlffhook.h"

struct VerdictInputs {
    const HostOptions* options = nullptr;
    const PropertyEntry* propertyMap = nullptr;     // as the phases were given it
    const nlohmann::ordered_json* calls = nullptr;  // the report's calls[], each with its steps
    bool fileCallsKnown = false;                    // calls[].fileCalls hold every file call the hook made
    bool changed = false;                           // a file call or the payload changed the machine
};

// The report's "verdict" of a run that ran its calls.
nlohmann::ordered_json VerdictOf(const VerdictInputs& inputs);

// The verdict in one line, for teskhost's standard error, with the status
// that the run exits with: where that is not the verdict's own
// `detailedExitStatus`, the line says why (`whyOther`) and what the verdict
// alone gives.
std::string VerdictLine(const nlohmann::ordered_json& verdict, int detailedExitStatus, int exitStatus,
                        const std::string& whyOther);
