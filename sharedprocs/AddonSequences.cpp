// AddonSequences.cpp - the install and uninstall sequences: fixed chains of steps that stop at the first failure.
#include "SharedProcs.h"

namespace SharedProcs {

// Runs fixed chains of steps, each only where the one before it returned nonzero, then logs one
// closing line chosen by the last status; the plug-in folder lookup runs first and its result is
// not checked.
void InstallFirefoxAddons(const HookContext& context) {
    LogLine(context, text::kInstallEntry);
    GetQL_FFPluginDIR(context);
    int32_t status = SearchForFirefoxPath(context);
    if (status != 0) status = VerifyFirefoxVersion(context);
    if (status != 0) status = InstallFirefoxPlugin(context);
    LogLine(context, status != 0 ? text::kInstalled : text::kNotInstalled);
}

void UninstallFirefoxAddons(const HookContext& context, bool uninstallExtn) {
    LogLine(context, text::kUninstallEntry);
    GetQL_FFPluginDIR(context);
    int32_t status = SearchForFirefoxPath(context);
    if (status != 0) status = VerifyFirefoxVersion(context);
    if (status != 0) status = UninstallFirefoxPlugin(context);
    // The extension is removed only when uninstallExtn is set; otherwise the plug-in step's status
    // alone picks the closing line.
    if (status != 0 && uninstallExtn) status = UninstallFirefoxExtn(context);
    LogLine(context, status != 0 ? text::kUninstalled : text::kNotUninstalled);
}

}  // namespace SharedProcs
