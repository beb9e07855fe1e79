// Firefox36Machine.h - a test machine with Firefox 3.6 registered, an older
// plug-in in its "plugins" folder and the old extension, for whole runs.
#pragma once

#include <string>

#include "HookLines.h"
#include "TestMachine.h"

struct Firefox36Machine {
    TestMachine machine;
    std::u16string firefox = machine.Folder() + u"\\Mozilla Firefox";
    std::u16string product = machine.Folder() + u"\\Corvane";  // INSTALLDIR
    std::u16string pluginInFirefox = firefox + u"\\plugins\\npQuillet.dll";
    std::u16string extension = firefox + u"\\extensions\\" + hook_lines::kExtensionId;
    std::u16string source = product + hook_lines::kSubPath;  // where the product's plug-in lies
    std::string sourceLine = Utf8Of(source);                 // ASCII here, so the source line shows the same text

    explicit Firefox36Machine(const std::string& olderPlugin) {
        machine.SetString(hook_lines::kAppPaths, u"Path", firefox);
        machine.SetString(hook_lines::kMozilla, u"CurrentVersion", u"3.6.13 (en-US)");
        machine.CreateFolder(firefox + u"\\plugins");
        machine.WriteFile(pluginInFirefox, olderPlugin);
        machine.CreateFolder(extension + u"\\chrome");
        machine.WriteFile(extension + u"\\install.rdf", "rdf");
    }
};
