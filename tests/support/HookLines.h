// HookLines.h - the lines the hook logs, step by step, and the machine names it reads, for tests of whole logs.
#pragma once

#include <string>
#include <vector>

namespace hook_lines {

using Lines = std::vector<std::string>;

inline Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// What the hook reads on the machine.
inline const std::u16string kAppPaths = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\firefox.exe";
inline const std::u16string kMozilla = u"SOFTWARE\\Mozilla\\Mozilla Firefox";
inline const std::u16string kSubPath = u"\\Corvane Quillet Tesk5.1\\Plugins\\FirefoxPlugin";
inline const std::u16string kExtensionId = u"{5D3B7E21-9A4F-4C08-B6E2-3F71C0A94D58}";

inline const std::string P = "QL FF Plugin Custom Hook: ";

// The source step, with the folder as the line shows it (the thread's code page).
inline Lines Source(const std::string& folder) {
    return {P + "SharedProcs::GetQL_FFPluginDIR", P + "GetQL_FFPluginDIR->Source Files are at:" + folder};
}
inline const Lines kFound = {P + "SharedProcs::SearchForFirefoxPath",
                             P + "SearchForFirefoxPath-> RegQueryValueEx passed and FirefoxInstallDIR found"};
inline const Lines kNoAppPaths = {P + "SharedProcs::SearchForFirefoxPath",
                                  P + "SearchForFirefoxPath-> RegOpenKeyEx failed"};
inline const Lines kNoPath = {P + "SharedProcs::SearchForFirefoxPath",
                              P + "SearchForFirefoxPath-> RegQueryValueEx failed"};
inline const Lines kSupported = {P + "SharedProcs::VerifyFirefoxVersion",
                                 P + "VerifyFirefoxVersion->RegQueryValueEx succeeded",
                                 P + "VerifyFirefoxVersion-> Firefox version is supported"};
inline const Lines kUnsupported = {P + "SharedProcs::VerifyFirefoxVersion",
                                   P + "VerifyFirefoxVersion->RegQueryValueEx succeeded",
                                   P + "VerifyFirefoxVersion-> Firefox version is not supported"};
inline const Lines kNoMozilla = {P + "SharedProcs::VerifyFirefoxVersion",
                                 P + "VerifyFirefoxVersion-> Firefox not found"};
inline const Lines kCopied = {P + "SharedProcs::InstallFirefoxPlugin",
                              P + "InstallFirefoxPlugin-> Installation succeeded"};
inline const Lines kNotCopied = {P + "SharedProcs::InstallFirefoxPlugin",
                                 P + "InstallFirefoxPlugin-> Firefox Installation Failed"};
inline const Lines kDeleted = {P + "SharedProcs::UninstallFirefoxPlugin", P + "UninstallFirefoxPlugin-> Done"};
inline const Lines kNotDeleted = {P + "SharedProcs::UninstallFirefoxPlugin", P + "UninstallFirefoxPlugin-> Failed"};
inline const Lines kExtnDeleted = {P + "SharedProcs::UninstallFirefoxExtn", P + "UninstallFirefoxExtn-> Done"};
inline const Lines kExtnNotDeleted = {P + "SharedProcs::UninstallFirefoxExtn", P + "UninstallFirefoxExtn-> Failed"};
inline const Lines kInstallOpen = {P + "SharedProcs::InstallFirefoxAddons"};
inline const Lines kInstalled = {P + "InstallFirefoxAddons->Firefox addons were installed successfully"};
inline const Lines kNotInstalled = {P + "InstallFirefoxAddons->Firefox addons could not be installed"};
inline const Lines kUninstallOpen = {P + "SharedProcs::UninstallFirefoxAddons"};
inline const Lines kUninstalled = {P + "UninstallFirefoxAddons->Firefox addons were uninstalled successfully"};
inline const Lines kNotUninstalled = {P + "UninstallFirefoxAddons->Firefox addons could not be uninstalled"};

// Every line of a whole install or reinstall ("Install", "Reinstall") on a
// machine with a supported Firefox that holds the plug-in, and the old
// extension or not, with the plug-in at `source`: the plug-in is deleted,
// then the extension, and the new plug-in is copied in.
inline Lines WholeInstall(const std::string& mode, const std::string& source, bool withOldExtension) {
    return Lines{"In " + mode + "SessionOpenProc", "In " + mode + "PreSystemCheckProc",
                 "In PrePayload" + mode + "Proc"} +
           kUninstallOpen + Source(source) + kFound + kSupported + kDeleted +
           (withOldExtension ? kExtnDeleted + kUninstalled : kExtnNotDeleted + kNotUninstalled) +
           Lines{"In PostPayload" + mode + "Proc"} + kInstallOpen + Source(source) + kFound + kSupported + kCopied +
           kInstalled + Lines{"In " + mode + "SessionCloseProc"};
}

// Every line of a whole uninstall on such a machine: the plug-in is deleted.
inline Lines WholeUninstall(const std::string& source) {
    return Lines{"In UninstallSessionOpenProc", "In UninstallPreSystemCheckProc", "In PrePayloadUninstallProc"} +
           kUninstallOpen + Source(source) + kFound + kSupported + kDeleted + kUninstalled +
           Lines{"In PostPayloadUninstallProc", "In UninstallSessionCloseProc"};
}

}  // namespace hook_lines
