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

#include "Process.h"
#include "TestMachine.h"

namespace {

using Lines = std::vector<std::string>;

const std::string P = "QL FF Plugin Custom Hook: ";

Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The lines shared by both sequences: the source folder, Firefox found and its version accepted.
Lines FoundFirefox36(const std::string& installDir) {
    return {P + "SharedProcs::GetQL_FFPluginDIR",
            P + "GetQL_FFPluginDIR->Source Files are at:" + installDir + "\\Corvane Quillet Tesk5.1\\Plugins\\FirefoxPlugin",
            P + "SharedProcs::SearchForFirefoxPath",
            P + "SearchForFirefoxPath-> RegQueryValueEx passed and FirefoxInstallDIR found",
            P + "SharedProcs::VerifyFirefoxVersion",
            P + "VerifyFirefoxVersion->RegQueryValueEx succeeded",
            P + "VerifyFirefoxVersion-> Firefox version is supported"};
}

// An install or reinstall: the plug-in in Firefox goes, then the old extension
// if it is there, and the new plug-in arrives.
Lines InstallLines(const std::string& mode, const std::string& installDir, bool withOldExtension) {
    const Lines extension =
        withOldExtension
            ? Lines{P + "UninstallFirefoxExtn-> Done",
                    P + "UninstallFirefoxAddons->Firefox addons were uninstalled successfully"}
            : Lines{P + "UninstallFirefoxExtn-> Failed",
                    P + "UninstallFirefoxAddons->Firefox addons could not be uninstalled"};
    return Lines{"In " + mode + "SessionOpenProc", "In " + mode + "PreSystemCheckProc", "In PrePayload" + mode + "Proc",
                 P + "SharedProcs::UninstallFirefoxAddons"} +
           FoundFirefox36(installDir) +
           Lines{P + "SharedProcs::UninstallFirefoxPlugin", P + "UninstallFirefoxPlugin-> Done",
                 P + "SharedProcs::UninstallFirefoxExtn"} +
           extension + Lines{"In PostPayload" + mode + "Proc", P + "SharedProcs::InstallFirefoxAddons"} +
           FoundFirefox36(installDir) +
           Lines{P + "SharedProcs::InstallFirefoxPlugin", P + "InstallFirefoxPlugin-> Installation succeeded",
                 P + "InstallFirefoxAddons->Firefox addons were installed successfully",
                 "In " + mode + "SessionCloseProc"};
}

// An uninstall: the plug-in goes; the extension, already gone, is not looked for.
Lines UninstallLines(const std::string& installDir) {
    return Lines{"In UninstallSessionOpenProc", "In UninstallPreSystemCheckProc", "In PrePayloadUninstallProc",
                 P + "SharedProcs::UninstallFirefoxAddons"} +
           FoundFirefox36(installDir) +
           Lines{P + "SharedProcs::UninstallFirefoxPlugin", P + "UninstallFirefoxPlugin-> Done",
                 P + "UninstallFirefoxAddons->Firefox addons were uninstalled successfully",
                 "In PostPayloadUninstallProc", "In UninstallSessionCloseProc"};
}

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
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = ~DWORD{0};
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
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
    TestMachine machine;
    const std::u16string firefox = machine.Folder() + u"\\Mozilla Firefox";
    const std::u16string plugin = firefox + u"\\plugins\\npQuillet.dll";
    const std::u16string extension = firefox + u"\\extensions\\{5D3B7E21-9A4F-4C08-B6E2-3F71C0A94D58}";
    const std::u16string product = machine.Folder() + u"\\Corvane";
    const std::u16string payloadPlugin = product + u"\\Corvane Quillet Tesk5.1\\Plugins\\FirefoxPlugin\\npQuillet.dll";
    const std::u16string log = machine.Folder() + u"\\hook.log";
    const std::string installDir = Utf8Of(product);  // ASCII, so the ANSI source line is the same text

    machine.SetString(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\firefox.exe", u"Path", firefox);
    machine.SetString(u"SOFTWARE\\Mozilla\\Mozilla Firefox", u"CurrentVersion", u"3.6.13 (en-US)");
    machine.CreateFolder(firefox + u"\\plugins");
    machine.WriteFile(plugin, "an older plug-in");
    machine.CreateFolder(extension + u"\\chrome");
    machine.WriteFile(extension + u"\\install.rdf", "rdf");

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
    EXPECT_FALSE(machine.Exists(extension));
    EXPECT_EQ(LinesOf(machine.ReadFile(log).value_or("")), InstallLines("Install", installDir, true));
    EXPECT_EQ(HookCopiesInTemp(), hookCopiesBefore);

    // The same installer over the installed product repairs it: the plug-in
    // is replaced, and the extension, gone already, makes the removal fail.
    machine.WriteFile(plugin, "a damaged plug-in");
    ASSERT_EQ(RunInstaller(setupPath, silently + u" /D=" + product), 0u);
    EXPECT_EQ(machine.ReadFile(plugin), shipped);
    EXPECT_EQ(LinesOf(machine.ReadFile(log).value_or("")), InstallLines("Reinstall", installDir, false));

    // Uninstall, run in place so that it ends when its work does.
    ASSERT_EQ(RunInstaller(product + u"\\Uninstall.exe", silently + u" _?=" + product), 0u);
    EXPECT_FALSE(machine.Exists(plugin));
    EXPECT_FALSE(machine.Exists(payloadPlugin));
    EXPECT_EQ(LinesOf(machine.ReadFile(log).value_or("")), UninstallLines(installDir));
    EXPECT_EQ(HookCopiesInTemp(), hookCopiesBefore);
}

}  // namespace
