// teskhost_run_lock_test.cpp - a run owns its machine, and its report's FILE: a second run at once is refused before
// it changes anything, naming the run that is running; a run ended from outside leaves neither held.
//
// The first run is teskhost over echolines.module, whose phase waits as long
// as its WAIT property says, so that the second runs while it does.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "PayloadMachine.h"
#include "Process.h"
#include "Reports.h"
#include "Teskhost.h"
#include "TestMachine.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace {

namespace fs = std::filesystem;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A teskhost run started in the background; ended from outside, as kill -9
// or TerminateProcess ends a program: nothing of it can clean up.
class BackgroundRun {
public:
    explicit BackgroundRun(const Args& args) {
        const std::string program = ProgramBesideTest("teskhost");
#ifdef _WIN32
        std::wstring line = L"teskhost.exe";
        for (const std::string& argument : args) line += L" \"" + fs::u8path(argument).wstring() + L"\"";
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process = {};
        if (CreateProcessW(fs::u8path(program).wstring().c_str(), &line[0], nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE,
                           nullptr, nullptr, &startup, &process)) {
            CloseHandle(process.hThread);
            process_ = process.hProcess;
            id_ = process.dwProcessId;
        }
#else
        std::vector<char*> argv = {const_cast<char*>(program.c_str())};
        for (const std::string& argument : args) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) id_ = pid;
        posix_spawn_file_actions_destroy(&actions);
#endif
    }
    ~BackgroundRun() { Kill(); }
    BackgroundRun(const BackgroundRun&) = delete;
    BackgroundRun& operator=(const BackgroundRun&) = delete;

    unsigned long Id() const { return id_; }

    void Kill() {
#ifdef _WIN32
        if (process_ == nullptr) return;
        (void)TerminateProcess(process_, 9);
        (void)WaitForSingleObject(process_, 20000);
        CloseHandle(process_);
        process_ = nullptr;
#else
        if (id_ == 0) return;
        (void)kill(static_cast<pid_t>(id_), SIGKILL);
        int status = 0;
        (void)waitpid(static_cast<pid_t>(id_), &status, 0);
#endif
        id_ = 0;
    }

private:
    unsigned long id_ = 0;
#ifdef _WIN32
    HANDLE process_ = nullptr;
#endif
};

// What teskhost says when a run with the process id `id` has the machine.
std::string HeldBy(unsigned long id) { return "another teskhost run (process " + std::to_string(id) + ") runs on "; }

// The process id of the run that owns the machine, found without taking it
// (a probe that took it could keep the run waited for from taking it): on
// Windows the id that the owner keeps beside its mutex, natively the holder
// of the lock on the machine folder's teskhost.lock; 0 where none is found.
unsigned long OwnerOfTheMachine() {
#ifdef _WIN32
    const HANDLE owner = OpenFileMappingW(FILE_MAP_READ, FALSE, L"Global\\teskhost-machine-owner");
    if (owner == nullptr) return 0;
    const void* view = MapViewOfFile(owner, FILE_MAP_READ, 0, 0, sizeof(LONG));
    const unsigned long id = view != nullptr ? static_cast<unsigned long>(*static_cast<const volatile LONG*>(view)) : 0;
    if (view != nullptr) UnmapViewOfFile(view);
    CloseHandle(owner);
    return id;
#else
    const char* root = std::getenv("TESKHOOK_ROOT");
    if (root == nullptr) return 0;
    const int descriptor = open((std::string(root) + "/teskhost.lock").c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return 0;
    struct ::flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const bool held = fcntl(descriptor, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    close(descriptor);  // this process holds no lock on it to lose
    return held ? static_cast<unsigned long>(lock.l_pid) : 0;
#endif
}

// Waits up to 30 s for the run `id` to own the machine.
bool WaitUntilItOwnsTheMachine(unsigned long id) {
    for (int tried = 0; tried < 300; ++tried) {
        if (OwnerOfTheMachine() == id) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Waits up to 30 s for a file at `path` (one that may be open, and not shared for reading).
bool WaitForFile(const std::string& path) {
    for (int tried = 0; tried < 300; ++tried) {
        std::error_code failure;
        if (fs::exists(fs::u8path(path), failure)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// A run whose phase waits a minute, or until it is ended.
Args Waiting(const Args& options) {
    return With(options,
                {"--library", FileBesideTest("echolines.module"), "--property", "WAIT=60", "install", "pre-payload"});
}

// The partial files beside the report `path`.
std::vector<std::string> PartialFilesOf(const std::string& path) {
    std::vector<std::string> left;
    const fs::path file = fs::u8path(path);
    const std::string stem = file.filename().u8string() + ".partial-";
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
        if (entry.path().filename().u8string().rfind(stem, 0) == 0) left.push_back(entry.path().u8string());
    }
    return left;
}

}  // namespace

// While one run runs, a second on the same machine (natively the same machine
// folder; on Windows the same system) is refused with 2, dry or real, naming
// the first by its process id, and changes nothing. The first ended from
// outside (kill -9, TerminateProcess), its hold ends with it: the next run
// goes through, and leaves nothing of the lock behind.
TEST(TeskhostRunLock, ASecondRunOnTheMachineIsRefusedAndChangesNothing) {
    PayloadMachine m;
    BackgroundRun first(Waiting({}));
    ASSERT_NE(first.Id(), 0u);
    ASSERT_TRUE(WaitUntilItOwnsTheMachine(first.Id())) << "the first run never owned the machine";
    const std::string before = m.machine.Snapshot();
    for (const bool dry : {true, false}) {
        SCOPED_TRACE(dry ? "dry run" : "real run");
        Args args = With({"--detailed-exitcode"}, m.WholeRun("install"));
        if (dry) args.insert(args.begin(), "--dry-run");
        const Reported second = RunReported(args);
        EXPECT_EQ(second.run.exitStatus, 2) << second.run.standardError;
        EXPECT_EQ(second.run.standardOutput, "");  // not one phase ran
        EXPECT_TRUE(Has(second.run.standardError, HeldBy(first.Id()))) << second.run.standardError;
        EXPECT_EQ(second.report["outcome"]["error"]["code"], "machineTaken");
        EXPECT_EQ(second.report["calls"].size(), 0u);
        EXPECT_EQ(m.machine.Snapshot(), before);
    }
    first.Kill();
    const ProcessResult next = Teskhost(m.WholeRun("install"));
    EXPECT_EQ(next.exitStatus, 0) << next.standardError;
    EXPECT_EQ(m.machine.ReadFile(m.pluginInFirefox), m.machine.ReadFile(m.payloadPlugin));
#ifndef _WIN32
    const char* root = std::getenv("TESKHOOK_ROOT");
    ASSERT_NE(root, nullptr);
    EXPECT_FALSE(fs::exists(fs::path(root) / "teskhost.lock"));
#endif
}

// Two runs given one --json FILE at once (natively on two machines; on
// Windows, where the machine is the system, for the same report): the second
// is refused with 2 before anything runs, names the first, and leaves no
// report there. The first ended from outside, its partial file stays; the
// next run with that FILE removes it and writes its own report.
TEST(TeskhostRunLock, TwoRunsNeverWriteOneReport) {
    TestMachine machine;
    const std::string path = NewReportPath();
    BackgroundRun first(Waiting({"--json", path}));
    ASSERT_NE(first.Id(), 0u);
    ASSERT_TRUE(WaitForFile(path + ".partial-" + std::to_string(first.Id()))) << "the first run never began";
    Args elsewhere;
#ifndef _WIN32
    const fs::path otherMachine = fs::u8path(FileBesideTest("another-machine-" + std::to_string(getpid())));
    fs::create_directories(otherMachine);
    elsewhere = {"--root", otherMachine.u8string()};
#endif
    for (const bool dry : {true, false}) {
        SCOPED_TRACE(dry ? "dry run" : "real run");
        Args args = With(elsewhere, {"--json", path, "install", "session-open"});
        if (dry) args.insert(args.begin(), "--dry-run");
        const ProcessResult second = Teskhost(args);
        EXPECT_EQ(second.exitStatus, 2) << second.standardError;
        EXPECT_TRUE(Has(second.standardError, "--json '" + path +
                                                  "' is being written by another teskhost run (process " +
                                                  std::to_string(first.Id()) + ")"))
            << second.standardError;
        EXPECT_EQ(BytesOf(path), "(none)");
    }
#ifndef _WIN32
    fs::remove_all(otherMachine);
#endif
    first.Kill();
    EXPECT_EQ(PartialFilesOf(path).size(), 1u);  // the first run's, left as it was ended
    const ProcessResult next = Teskhost({"--json", path, "install", "session-open"});
    EXPECT_EQ(next.exitStatus, 0) << next.standardError;
    EXPECT_TRUE(ReadReport(path).is_object());
    EXPECT_EQ(PartialFilesOf(path), std::vector<std::string>());
}
