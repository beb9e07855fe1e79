// FixedTexts.h - the fixed texts of the plug-in work: every line it logs, every name it reads on the machine.
//
// The plug-in steps log and read these; teskhost's dry run reads the outcome
// lines back, and the tests and the conformance run expect them. The
// conformance run reads them from this file (scripts/lib/fixed_texts.py), so
// each text stays one string literal, or adjacent ones, with no escape but
// \\ and \". Each is a pointer to its literal: the library holds the text
// once, as the literal it would hold anyway, and nothing is built at run time.
#pragma once

namespace SharedProcs {

// In front of every line of the plug-in work, with the message at once after it.
inline constexpr const char* LogPrefix = "QL FF Plugin Custom Hook: ";

namespace text {

// ---- What the steps read: the host property, and registry values under HKEY_LOCAL_MACHINE.

inline constexpr const char* kInstallDirProperty = "INSTALLDIR";
inline constexpr const char16_t* kAppPathsKey = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\firefox.exe";
inline constexpr const char16_t* kAppPathsValue = u"Path";  // Firefox's folder
inline constexpr const char16_t* kMozillaKey = u"SOFTWARE\\Mozilla\\Mozilla Firefox";
inline constexpr const char16_t* kVersionValue = u"CurrentVersion";

// ---- The files: each piece begins with one backslash and follows its folder as it is.

// Below INSTALLDIR: the folder that holds the product's plug-in.
inline constexpr const char16_t* kPluginSubPath = u"\\Corvane Quillet Tesk5.1\\Plugins\\FirefoxPlugin";
// The plug-in in that folder, and in Firefox's folder.
inline constexpr const char16_t* kPluginFile = u"\\npQuillet.dll";
inline constexpr const char16_t* kFirefoxPluginFile = u"\\plugins\\npQuillet.dll";
// Below Firefox's folder: the old extension's folder is the two joined.
inline constexpr const char16_t* kExtensionsFolder = u"\\extensions\\";
inline constexpr const char16_t* kOldExtensionId = u"{5D3B7E21-9A4F-4C08-B6E2-3F71C0A94D58}";

// ---- The lines after LogPrefix: each step's entry line, then its outcomes.

inline constexpr const char* kSourceEntry = "SharedProcs::GetQL_FFPluginDIR";
inline constexpr const char* kSourceNoInstallDir = "GetQL_FFPluginDIR->INSTALLDIR property not found";
inline constexpr const char* kSourceAt = "GetQL_FFPluginDIR->Source Files are at:";  // then the folder

inline constexpr const char* kSearchEntry = "SharedProcs::SearchForFirefoxPath";
inline constexpr const char* kSearchNoKey = "SearchForFirefoxPath-> RegOpenKeyEx failed";
inline constexpr const char* kSearchNoValue = "SearchForFirefoxPath-> RegQueryValueEx failed";
inline constexpr const char* kSearchFound = "SearchForFirefoxPath-> RegQueryValueEx passed and FirefoxInstallDIR found";

inline constexpr const char* kVersionEntry = "SharedProcs::VerifyFirefoxVersion";
inline constexpr const char* kVersionNoKey = "VerifyFirefoxVersion-> Firefox not found";
inline constexpr const char* kVersionNoValue = "VerifyFirefoxVersion->RegQueryValueEx failed";
inline constexpr const char* kVersionRead = "VerifyFirefoxVersion->RegQueryValueEx succeeded";
inline constexpr const char* kVersionUnsupported = "VerifyFirefoxVersion-> Firefox version is not supported";
inline constexpr const char* kVersionSupported = "VerifyFirefoxVersion-> Firefox version is supported";

inline constexpr const char* kCopyEntry = "SharedProcs::InstallFirefoxPlugin";
inline constexpr const char* kCopyFailed = "InstallFirefoxPlugin-> Firefox Installation Failed";
inline constexpr const char* kCopyDone = "InstallFirefoxPlugin-> Installation succeeded";

inline constexpr const char* kDeleteEntry = "SharedProcs::UninstallFirefoxPlugin";
inline constexpr const char* kDeleteDone = "UninstallFirefoxPlugin-> Done";
inline constexpr const char* kDeleteFailed = "UninstallFirefoxPlugin-> Failed";

inline constexpr const char* kExtnEntry = "SharedProcs::UninstallFirefoxExtn";
inline constexpr const char* kExtnDone = "UninstallFirefoxExtn-> Done";
inline constexpr const char* kExtnFailed = "UninstallFirefoxExtn-> Failed";

// The sequences: an opening line, and one closing line for the whole chain.
inline constexpr const char* kInstallEntry = "SharedProcs::InstallFirefoxAddons";
inline constexpr const char* kInstalled = "InstallFirefoxAddons->Firefox addons were installed successfully";
inline constexpr const char* kNotInstalled = "InstallFirefoxAddons->Firefox addons could not be installed";

inline constexpr const char* kUninstallEntry = "SharedProcs::UninstallFirefoxAddons";
inline constexpr const char* kUninstalled = "UninstallFirefoxAddons->Firefox addons were uninstalled successfully";
inline constexpr const char* kNotUninstalled = "UninstallFirefoxAddons->Firefox addons could not be uninstalled";

}  // namespace text

}  // namespace SharedProcs
