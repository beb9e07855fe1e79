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
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
extern char** environ;
#endif

namespace {

namespace fs = std::filesystem;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A teskhost run started in the background; ended from outside, as kill -9
// or TerminateProcess ends a program: nothing of it can clean up.
class BackgroundRun {
public:
    explicit BackgroundRun(const Args& args) : BackgroundRun(args, -1, "/dev/null") {}
    // Natively its standard output may be the descriptor `output` (-1: the
    // null device), its standard error the file `errorFile`.
    BackgroundRun(const Args& args, int output, const std::string& errorFile) {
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
        if (output >= 0) {
            posix_spawn_file_actions_adddup2(&actions, output, 1);
        } else {
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        }
        posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = -1;
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) id_ = pid;
        posix_spawn_file_actions_destroy(&actions);
#endif
        (void)output;
        (void)errorFile;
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
// that the owner writes into the machine folder's teskhost.lock; 0 where
// none is found.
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
    const std::string text = BytesOf(std::string(root) + "/teskhost.lock");
    return text != "(none)" && !text.empty() && text.back() == '\n' ? std::stoul(text) : 0;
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

// A run whose phase waits a minute, or until it is ended.
Args Waiting(const Args& options) {
    return With(options,
                {"--library", FileBesideTest("echolines.module"), "--property", "WAIT=60", "install", "pre-payload"});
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

#ifndef _WIN32
namespace {

// The machine folder of the running test.
std::string MachineFolder() {
    const char* root = std::getenv("TESKHOOK_ROOT");
    return root != nullptr ? root : "";
}

// Waits up to 30 s for the file at `path` to hold `part`.
bool WaitForText(const std::string& path, const std::string& part) {
    for (int tried = 0; tried < 300; ++tried) {
        if (Has(BytesOf(path), part)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// A pipe whose buffer is full: a process that writes to it waits until it is read.
struct FullPipe {
    int ends[2] = {-1, -1};
    FullPipe() {
        if (pipe2(ends, O_CLOEXEC) != 0) return;
        (void)fcntl(ends[1], F_SETPIPE_SZ, 4096);
        (void)fcntl(ends[1], F_SETFL, O_NONBLOCK);
        const std::string block(4096, 'x');
        while (write(ends[1], block.data(), block.size()) > 0) {}
        (void)fcntl(ends[1], F_SETFL, 0);
    }
    ~FullPipe() {
        for (const int end : ends) {
            if (end >= 0) close(end);
        }
    }
    FullPipe(const FullPipe&) = delete;
    FullPipe& operator=(const FullPipe&) = delete;
};

// Whether the process `id` holds a lock (flock) of `kind` ("READ" or "WRITE"), as /proc/locks lists it.
bool HoldsFlock(unsigned long id, const std::string& kind) {
    const std::string locks = BytesOf("/proc/locks");
    const std::string line = "FLOCK  ADVISORY  " + kind + " " + std::to_string(id) + " ";
    return Has(locks, line);
}

}  // namespace

// The run's own file calls open and close the machine's in-use.txt and
// delete-pending.txt. Where either is another name of teskhost.lock, the
// run still owns its machine after them: a second run is refused. The first
// run is held at its very end, its report waiting for a full standard output.
TEST(TeskhostRunLock, TheRunsOwnClosesOfTheLockFileByOtherNamesLeaveItOwning) {
    for (const char* otherName : {"in-use.txt", "delete-pending.txt"}) {
        SCOPED_TRACE(otherName);
        PayloadMachine m;
        const std::string root = MachineFolder();
        ASSERT_EQ(symlink("teskhost.lock", (root + "/" + otherName).c_str()), 0);
        const FullPipe output;
        const std::string errors = NewReportPath() + ".err";
        BackgroundRun first(With({"--json", "-"}, m.WholeRun("install")), output.ends[1], errors);
        ASSERT_NE(first.Id(), 0u);
        ASSERT_TRUE(WaitForText(errors, "teskhost: close-session -> ")) << BytesOf(errors);
        const Reported second = RunReported(With({"--dry-run"}, m.WholeRun("install")));
        EXPECT_EQ(second.run.exitStatus, 2) << second.run.standardError;
        EXPECT_TRUE(Has(second.run.standardError, HeldBy(first.Id()))) << second.run.standardError;
        EXPECT_EQ(second.report["outcome"]["error"]["code"], "machineTaken");
    }
}

// A teskhost.lock that is no plain file with one name is refused with its
// own code before anything changes, and is never written through: a link
// or a hard link would make the run's process id another file's text.
TEST(TeskhostRunLock, ALockFileThatIsNoPlainFileIsRefusedAndLeftAsItIs) {
    struct Case {
        const char* name;
        void (*make)(const std::string& lock, const std::string& other);
        const char* said;
    };
    const Case cases[] = {
        {"symbolic link",
         [](const std::string& lock, const std::string& other) { (void)symlink(other.c_str(), lock.c_str()); },
         "is a symbolic link, not a plain file"},
        {"hard link",
         [](const std::string& lock, const std::string& other) { (void)link(other.c_str(), lock.c_str()); },
         "is a file with 2 names (hard links), not a plain file"},
        {"folder", [](const std::string& lock, const std::string&) { (void)mkdir(lock.c_str(), 0755); },
         "is a folder, not a plain file"},
        {"pipe", [](const std::string& lock, const std::string&) { (void)mkfifo(lock.c_str(), 0644); },
         "is no regular file (a device, a pipe or a socket), not a plain file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PayloadMachine m;
        const std::string root = MachineFolder();
        const std::string registry = root + "/registry.reg";
        c.make(root + "/teskhost.lock", registry);
        const std::string before = m.machine.Snapshot();
        const std::string registryBefore = BytesOf(registry);
        for (const bool dry : {true, false}) {
            SCOPED_TRACE(dry ? "dry run" : "real run");
            Args args = m.WholeRun("install");
            if (dry) args.insert(args.begin(), "--dry-run");
            const Reported run = RunReported(args);
            EXPECT_EQ(run.run.exitStatus, 2) << run.run.standardError;
            EXPECT_TRUE(Has(run.run.standardError, "teskhost.lock " + std::string(c.said))) << run.run.standardError;
            EXPECT_EQ(run.report["outcome"]["error"]["code"], "lockFileNotPlain");
            EXPECT_EQ(run.report["calls"].size(), 0u);
            EXPECT_EQ(m.machine.Snapshot(), before);
            EXPECT_EQ(BytesOf(registry), registryBefore);
        }
        EXPECT_TRUE(fs::symlink_status(root + "/teskhost.lock").type() != fs::file_type::not_found);
    }
}

// A user who may not write the machine folder cannot own it: refused with
// its own code, not as if another run had it. (Run as nobody where the test
// runs as root, whom no mode keeps out.)
TEST(TeskhostRunLock, AMachineFolderThatThisUserMayNotWriteIsRefusedWithItsOwnCode) {
    PayloadMachine m;
    const std::string root = MachineFolder();
    const fs::path reports = fs::u8path(FileBesideTest("reports-of-nobody-" + std::to_string(getpid())));
    fs::create_directories(reports);
    fs::permissions(reports, fs::perms::all);
    const std::string path = (reports / "report.json").u8string();
    const Args args = With({"--json", path}, m.WholeRun("install"));
    fs::permissions(root, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    int status = -1;
    if (geteuid() == 0) {
        const std::string program = ProgramBesideTest("teskhost");
        std::vector<char*> argv = {const_cast<char*>(program.c_str())};
        for (const std::string& argument : args) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            const int null = open("/dev/null", O_WRONLY);
            (void)dup2(null, 1);
            (void)dup2(null, 2);
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
            execv(program.c_str(), argv.data());
            _exit(98);
        }
        int waited = 0;
        if (child > 0 && waitpid(child, &waited, 0) == child && WIFEXITED(waited)) status = WEXITSTATUS(waited);
    } else {
        status = Teskhost(args).exitStatus;
    }
    fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(ReadReport(path)["outcome"]["error"]["code"], "machineNotWritable");
    fs::remove_all(reports);
}

// A read-only view of the machine folder (a read-only bind mount) changes
// nothing, but what it reads must not change under it: its runs share the
// machine with each other, and never run beside a run on a writable view.
// Mounting needs root; the test runs in a mount namespace of its own.
TEST(TeskhostRunLock, ARunOnAReadOnlyViewSharesTheMachineWithReadersOnly) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        GTEST_SKIP() << "a mount namespace of its own needs root: " << std::strerror(errno);
    }
    PayloadMachine m;
    const std::string root = MachineFolder();
    const std::string view = root + "-read-only";
    fs::create_directories(view);
    ASSERT_EQ(mount(root.c_str(), view.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    ASSERT_EQ(mount(nullptr, view.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
    {
        SCOPED_TRACE("a writer runs");
        BackgroundRun writer(Waiting({}));
        ASSERT_TRUE(WaitUntilItOwnsTheMachine(writer.Id()));
        for (const bool dry : {true, false}) {
            SCOPED_TRACE(dry ? "dry run on the view" : "real run on the view");
            Args args = With({"--root", view, "--detailed-exitcode"}, m.WholeRun("install"));
            if (dry) args.insert(args.begin(), "--dry-run");
            const Reported reader = RunReported(args);
            EXPECT_EQ(reader.run.exitStatus, 2) << reader.run.standardError;
            EXPECT_TRUE(Has(reader.run.standardError, HeldBy(writer.Id()))) << reader.run.standardError;
            EXPECT_EQ(reader.report["outcome"]["error"]["code"], "machineTaken");
        }
    }
    {
        SCOPED_TRACE("a reader runs");
        BackgroundRun reader(Waiting({"--root", view}));
        bool reading = false;
        for (int tried = 0; tried < 300 && !(reading = HoldsFlock(reader.Id(), "READ")); ++tried) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_TRUE(reading) << BytesOf("/proc/locks");
        const std::string before = m.machine.Snapshot();
        const Reported writer = RunReported(m.WholeRun("install"));
        EXPECT_EQ(writer.run.exitStatus, 2) << writer.run.standardError;
        EXPECT_TRUE(Has(writer.run.standardError, "another teskhost run (a process that this one cannot tell"))
            << writer.run.standardError;
        EXPECT_EQ(writer.report["outcome"]["error"]["code"], "machineTaken");
        EXPECT_EQ(m.machine.Snapshot(), before);
        const ProcessResult another = Teskhost({"--root", view, "--dry-run", "install", "session-open"});
        EXPECT_EQ(another.exitStatus, 0) << another.standardError;
    }
    (void)umount2(view.c_str(), MNT_DETACH);
    fs::remove(view);
}
#endif
