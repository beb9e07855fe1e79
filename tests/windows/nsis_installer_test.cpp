// nsis_installer_test.cpp - a real NSIS installer and uninstaller drive the hook on a machine with Firefox 3.6.
//
// The installer is examples/nsis/quillet-setup.nsi, built by makensis beside
// this program. It runs silently, as an installer engineer's silent install
// does, and writes every line the hook logs to the file named by /LOG=.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Firefox36Machine.h"
#include "HookLines.h"
#include "Process.h"
#include "windows/Owned.h"

namespace {

using namespace hook_lines;

// The lines of a log file that the installer wrote, one per CRLF.
Lines LinesOf(const std::string& text) {
    Lines lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(text.substr(start, end - start));
    }
    EXPECT_EQ(start, text.size()) << "the log ends in a line without CRLF";
    return lines;
}

std::wstring Wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

// Runs an installer with its command line as NSIS reads it: /D= and _?= must
// come last and unquoted, so nothing is quoted here. Returns the exit code.
DWORD RunInstaller(const std::u16string& program, const std::u16string& arguments) {
    std::wstring line = L"\"" + Wide(program) + L"\" " + Wide(arguments);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(Wide(program).c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        ADD_FAILURE() << "cannot start the installer: error " << GetLastError();
        return ~DWORD{0};
    }
    const platform::windows::UniqueHandle thread(process.hThread);
    const platform::windows::UniqueHandle installer(process.hProcess);
    WaitForSingleObject(installer.get(), INFINITE);
    DWORD code = ~DWORD{0};
    GetExitCodeProcess(installer.get(), &code);
    return code;
}

// Every copy of the hook in the temporary folder: an installer's plug-ins
// folder is deleted at its end only if the hook was unloaded by then.
std::vector<std::string> HookCopiesInTemp() {
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, temp);
    std::vector<std::string> copies;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(temp, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->path().filename() == L"qlffhook.dll") copies.push_back(it->path().u8string());
    }
    return copies;
}

TEST(NsisInstaller, InstallsReinstallsAndUninstallsThePluginThroughTheHook) {
    Firefox36Machine firefox36("an older plug-in");
    TestMachine& machine = firefox36.machine;
    const std::u16string& plugin = firefox36.pluginInFirefox;
    const std::u16string& product = firefox36.product;
    const std::string& source = firefox36.sourceLine;
    const std::u16string payloadPlugin = firefox36.source + u"\\npQuillet.dll";
    const std::u16string log = machine.Folder() + u"\\hook.log";

    const std::string setup = FileBesideTest("QuilletSetup.exe");
    const std::u16string setupPath(setup.begin(), setup.end());  // ASCII: a path in the build folder
    const std::u16string silently = u"/S /LOG=" + log;

    const std::vector<std::string> hookCopiesBefore = HookCopiesInTemp();

    // Install: the payload's plug-in arrives in Firefox and the old extension goes.
    ASSERT_EQ(RunInstaller(setupPath, silently + u" /D=" + product), 0u);
    const std::optional<std::string> shipped = machine.ReadFile(payloadPlugin);
    ASSERT_TRUE(shipped.has_value()) << "the payload was not laid down";
    EXPECT_NE(*shipped, "an older plug-in");
    EXPECT_EQ(machine.ReadFile(plugin), shipped);
    EXPECT_FALSE(machine.Exists(firefox36.extension));
    EXPECT_EQ(LinesOf(machine.ReadFile(log).value_or("")), WholeInstall("Install", source, true));
    EXPECT_EQ(HookCopiesInTemp(), hookCopiesBefore);

    // The same installer over the installed product repairs it: the plug-in
    // is replaced, and the extension, gone already, makes the removal fail.
    machine.WriteFile(plugin, "a damaged plug-in");
    ASSERT_EQ(RunInstaller(setupPath, silently + u" /D=" + product), 0u);
    EXPECT_EQ(machine.ReadFile(plugin), shipped);
    EXPECT_EQ(LinesOf(machine.ReadFile(log).value_or("")), WholeInstall("Reinstall", source, false));

    // Uninstall, run in place so that it ends when its work does.
    ASSERT_EQ(RunInstaller(product + u"\\Uninstall.exe", silently + u" _?=" + product), 0u);
    EXPECT_FALSE(machine.Exists(plugin));
    EXPECT_FALSE(machine.Exists(payloadPlugin));
    EXPECT_EQ(LinesOf(machine.ReadFile(log).value_or("")), WholeUninstall(source));
    EXPECT_EQ(HookCopiesInTemp(), hookCopiesBefore);
}

}  // namespace
