// Process.cpp - running a program of this build with CreateProcessW.
#include <string>

#include "Process.h"
#include "windows/Owned.h"

namespace {

using platform::windows::UniqueFile;
using platform::windows::UniqueHandle;

// The first call measures and the second converts; an empty text gives an empty string.
std::wstring ToWide(const std::string& text) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], size);
    return wide;
}

std::string ToUtf8(const std::wstring& wide) {
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &text[0], size, nullptr, nullptr);
    return text;
}

// Quotes one argument the way CommandLineToArgvW reads it back.
void AppendQuoted(std::wstring* line, const std::wstring& argument) {
    line->push_back(L'"');
    std::size_t backslashes = 0;
    // Backslashes are counted rather than copied, because their meaning depends on what follows
    // them.
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Before a quote, the run is doubled and one more is added to escape the quote; before any
        // other character it stays as it is. For example, a\"b becomes "a\\\"b".
        line->append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line->push_back(c);
    }
    line->append(backslashes * 2, L'\\');
    line->push_back(L'"');
}

// A temp file whose inheritable write handle is handed to the child as an output stream. It is
// deleted on destruction and cannot be copied, since two copies would delete the one file.
struct TemporaryFile {
    std::wstring path;
    UniqueFile handle;

    TemporaryFile() {
        wchar_t folder[MAX_PATH + 1] = {};
        wchar_t name[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH, folder);
        // With 0 as the unique number, GetTempFileNameW creates the file itself; CREATE_ALWAYS
        // then opens it again, empty.
        GetTempFileNameW(folder, L"qlf", 0, name);
        path = name;
        SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
        handle.reset(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    }
    ~TemporaryFile() {
        handle.reset();
        DeleteFileW(path.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    std::string Read() {
        // The write handle is closed first, so this process holds no writer while it reads.
        handle.reset();
        std::string text;
        const UniqueFile in(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        char buffer[4096];
        DWORD got = 0;
        while (in && ReadFile(in.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
        return text;
    }
};

}  // namespace

std::string ProgramBesideTest(const std::string& name) { return FileBesideTest(name + ".exe"); }

std::string FileBesideTest(const std::string& fileName) {
    wchar_t self[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, length);
    // Cuts after the last backslash or slash; with neither, npos plus one is 0 and only fileName
    // remains.
    return ToUtf8(path.substr(0, path.find_last_of(L"\\/") + 1)) + fileName;
}

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments, unsigned timeoutSeconds,
                         StandardStreams streams) {
    std::wstring line;
    // The quoted program becomes argv[0] of the command line.
    AppendQuoted(&line, ToWide(program));
    for (const std::string& argument : arguments) {
        line.push_back(L' ');
        AppendQuoted(&line, ToWide(argument));
    }
    TemporaryFile out;
    TemporaryFile err;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    // Without input the handle is INVALID_HANDLE_VALUE, which the wrapper treats as empty, so the
    // child's standard input is null.
    const UniqueFile nul(streams.input ? CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                                     OPEN_EXISTING, 0, nullptr)
                                       : INVALID_HANDLE_VALUE);
    startup.hStdInput = nul ? nul.get() : nullptr;
    startup.hStdOutput = streams.output ? out.handle.get() : nullptr;
    startup.hStdError = streams.error ? err.handle.get() : nullptr;
    PROCESS_INFORMATION process = {};
    ProcessResult result;
    // The handles reach the child only because they were made inheritable and bInheritHandles is
    // TRUE. CreateProcessW may write into the command line, hence &line[0].
    if (CreateProcessW(ToWide(program).c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &process)) {
        const UniqueHandle thread(process.hThread);
        const UniqueHandle child(process.hProcess);
        // 0 means no limit; otherwise the seconds are turned into milliseconds.
        const DWORD limit = timeoutSeconds == 0 ? INFINITE : timeoutSeconds * 1000;
        if (WaitForSingleObject(process.hProcess, limit) == WAIT_TIMEOUT) {
            result.timedOut = true;
            TerminateProcess(process.hProcess, 1);
            // Waiting after TerminateProcess makes sure the child has ended before its files are
            // read.
            WaitForSingleObject(process.hProcess, INFINITE);
        }
        DWORD code = 0;
        // A timed-out run keeps the default exitStatus, not the 1 given to TerminateProcess.
        if (!result.timedOut && GetExitCodeProcess(process.hProcess, &code)) {
            result.exitStatus = static_cast<int>(code);
        }
    }
    // Runs after the child is done; a start that failed still reads the two empty files.
    result.standardOutput = out.Read();
    result.standardError = err.Read();
    return result;
}
