// HookLines.h - the lines the hook logs, step by step, and the machine names it reads, for tests of whole logs.
//
// The texts are the plug-in work's own (FixedTexts.h); sharedprocs_test holds
// each of them to its exact bytes.
#pragma once

#include <string>
#include <vector>

#include "FixedTexts.h"

namespace hook_lines {

using Lines = std::vector<std::string>;

inline Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

namespace text = SharedProcs::text;

// What the hook reads on the machine.
inline const std::u16string kAppPaths = text::kAppPathsKey;
inline const std::u16string kMozilla = text::kMozillaKey;
inline const std::u16string kSubPath = text::kPluginSubPath;
inline const std::u16string kExtensionId = text::kOldExtensionId;

inline const std::string P = SharedProcs::LogPrefix;

// The source step, with the folder as the line shows it (the thread's code page).
inline Lines Source(const std::string& folder) { return {P + text::kSourceEntry, P + text::kSourceAt + folder}; }
inline const Lines kFound = {P + text::kSearchEntry, P + text::kSearchFound};
inline const Lines kNoAppPaths = {P + text::kSearchEntry, P + text::kSearchNoKey};
inline const Lines kNoPath = {P + text::kSearchEntry, P + text::kSearchNoValue};
inline const Lines kSupported = {P + text::kVersionEntry, P + text::kVersionRead, P + text::kVersionSupported};
inline const Lines kUnsupported = {P + text::kVersionEntry, P + text::kVersionRead, P + text::kVersionUnsupported};
inline const Lines kNoMozilla = {P + text::kVersionEntry, P + text::kVersionNoKey};
inline const Lines kCopied = {P + text::kCopyEntry, P + text::kCopyDone};
inline const Lines kNotCopied = {P + text::kCopyEntry, P + text::kCopyFailed};
inline const Lines kDeleted = {P + text::kDeleteEntry, P + text::kDeleteDone};
inline const Lines kNotDeleted = {P + text::kDeleteEntry, P + text::kDeleteFailed};
inline const Lines kExtnDeleted = {P + text::kExtnEntry, P + text::kExtnDone};
inline const Lines kExtnNotDeleted = {P + text::kExtnEntry, P + text::kExtnFailed};
inline const Lines kInstallOpen = {P + text::kInstallEntry};
inline const Lines kInstalled = {P + text::kInstalled};
inline const Lines kNotInstalled = {P + text::kNotInstalled};
inline const Lines kUninstallOpen = {P + text::kUninstallEntry};
inline const Lines kUninstalled = {P + text::kUninstalled};
inline const Lines kNotUninstalled = {P + text::kNotUninstalled};

// One plug-in phase of `mode` ("Install", "Reinstall", "Uninstall") on a
// machine with a supported Firefox, with the plug-in's source at `source`:
// the phase's line, its sequence up to the version check, then `rest` (the
// file steps and the closing line).
inline Lines PrePayload(const std::string& mode, const std::string& source, const Lines& rest) {
    return Lines{"In PrePayload" + mode + "Proc"} + kUninstallOpen + Source(source) + kFound + kSupported + rest;
}
inline Lines PostPayload(const std::string& mode, const std::string& source, const Lines& rest) {
    return Lines{"In PostPayload" + mode + "Proc"} + kInstallOpen + Source(source) + kFound + kSupported + rest;
}

// Every line of a whole install or reinstall ("Install", "Reinstall") on a
// machine with a supported Firefox that holds the plug-in, and the old
// extension or not, with the plug-in at `source`: the plug-in is deleted,
// then the extension, and the new plug-in is copied in.
inline Lines WholeInstall(const std::string& mode, const std::string& source, bool withOldExtension) {
    return Lines{"In " + mode + "SessionOpenProc", "In " + mode + "PreSystemCheckProc"} +
           PrePayload(mode, source,
                      kDeleted + (withOldExtension ? kExtnDeleted + kUninstalled : kExtnNotDeleted + kNotUninstalled)) +
           PostPayload(mode, source, kCopied + kInstalled) + Lines{"In " + mode + "SessionCloseProc"};
}

// Every line of a whole uninstall on such a machine: the plug-in is deleted.
inline Lines WholeUninstall(const std::string& source) {
    return Lines{"In UninstallSessionOpenProc", "In UninstallPreSystemCheckProc"} +
           PrePayload("Uninstall", source, kDeleted + kUninstalled) +
           Lines{"In PostPayloadUninstallProc", "In UninstallSessionCloseProc"};
}

}  // namespace hook_lines
