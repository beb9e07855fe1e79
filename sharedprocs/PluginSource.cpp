// PluginSource.cpp - where the product keeps the plug-in library that goes into Firefox.
#include "SharedProcs.h"

namespace SharedProcs {

void GetQL_FFPluginDIR(const HookContext& context) {
    LogLine(context, text::kSourceEntry);
    const char* installDir = nullptr;
    if (!context.GetProperty(text::kInstallDirProperty, &installDir) || installDir == nullptr) {
        // No directory from an earlier call may stand in for the missing one:
        // the copy would take its source from wherever that pointed.
        QL_FFPluginDIR.clear();
        LogLine(context, text::kSourceNoInstallDir);
        return;
    }
    std::u16string directory = Utf8ToWide(std::string(installDir));
    directory += text::kPluginSubPath;
    QL_FFPluginDIR.swap(directory);
    LogLine(context, text::kSourceAt + WideToAnsi(QL_FFPluginDIR));
}

}  // namespace SharedProcs
