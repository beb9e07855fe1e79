// PayloadMachine.h - the Firefox 3.6 test machine with a payload that brings the product's new plug-in, for whole runs.
#pragma once

#include <string>
#include <vector>

#include "Firefox36Machine.h"
#include "HookLines.h"

// Both plug-ins are real libraries, which a running program can load; the
// product's new one differs from the older one in Firefox by bytes that
// follow the library's image.
struct PayloadMachine : Firefox36Machine {
    std::u16string payload = machine.Folder() + u"\\payload";
    std::u16string payloadPlugin = payload + hook_lines::kSubPath + u"\\npQuillet.dll";

    PayloadMachine() : Firefox36Machine("") {
        machine.WriteLibrary(pluginInFirefox);
        machine.CreateFolder(payload + hook_lines::kSubPath);
        machine.WriteLibrary(payloadPlugin);
        machine.WriteFile(payloadPlugin, machine.ReadFile(payloadPlugin).value_or("") + "the product's new plug-in");
    }
    // A whole run of `mode` that lays the payload down into INSTALLDIR.
    std::vector<std::string> WholeRun(const std::string& mode) const {
        return {"--payload", machine.HostPathOf(payload), "--property", "INSTALLDIR=" + Utf8Of(product), mode};
    }
    // The phases given of a mode, with INSTALLDIR.
    std::vector<std::string> Phases(const std::vector<std::string>& modeAndPhases) const {
        std::vector<std::string> args = {"--property", "INSTALLDIR=" + Utf8Of(product)};
        args.insert(args.end(), modeAndPhases.begin(), modeAndPhases.end());
        return args;
    }
};
