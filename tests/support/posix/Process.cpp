// Process.cpp - running a program of this build with posix_spawn.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <utility>
#include <sstream>

#include "Process.h"

// posix_spawn gives the child this process's environment through this.
extern char** environ;

namespace {

// A file that cannot be opened reads as an empty string.
std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string TemporaryPath(const char* stem) {
    std::string path = std::string("/tmp/") + stem + "XXXXXX";
    // mkstemp replaces the XXXXXX and creates the file. The descriptor is closed because the child
    // opens the file again by path.
    const int fd = mkstemp(&path[0]);
    if (fd >= 0) {
        close(fd);
    }
    return path;
}

// Waits for `pid` to end, for ever when `seconds` is 0; false when it still runs after them.
bool WaitWithin(pid_t pid, unsigned seconds, int* status) {
    if (seconds == 0) return waitpid(pid, status, 0) == pid;
    const timespec pause{0, 10L * 1000 * 1000};
    // Polls every 10 ms, 100 times per second: 3 seconds is 300 polls, then one last check after
    // the final pause.
    for (unsigned long waited = 0; waited < seconds * 100UL; ++waited) {
        if (waitpid(pid, status, WNOHANG) == pid) return true;
        nanosleep(&pause, nullptr);
    }
    return waitpid(pid, status, WNOHANG) == pid;
}

}  // namespace

std::string ProgramBesideTest(const std::string& name) { return FileBesideTest(name); }

std::string FileBesideTest(const std::string& fileName) {
    std::string self(4096, '\0');
    // readlink writes no NUL and returns -1 on failure, so the string is cut to the returned
    // length. With no slash, find_last_of gives npos, which plus one is 0, leaving only fileName.
    const ssize_t length = readlink("/proc/self/exe", &self[0], self.size());
    self.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return self.substr(0, self.find_last_of('/') + 1) + fileName;
}

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments, unsigned timeoutSeconds,
                         StandardStreams streams) {
    const std::string outPath = TemporaryPath("qlff-out-");
    const std::string errPath = TemporaryPath("qlff-err-");
    std::vector<char*> argv;
    // argv[0] is the program path. The const_casts suit posix_spawn's signature, and the strings
    // outlive the spawn.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::pair<bool, int> given[] = {{streams.input, 0}, {streams.output, 1}, {streams.error, 2}};
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_TRUNC, 0);
    for (const auto& [open, descriptor] : given) {
        // A stream not given is closed after it was opened, so the child starts with that
        // descriptor closed.
        if (!open) posix_spawn_file_actions_addclose(&actions, descriptor);
    }
    ProcessResult result;
    pid_t pid = 0;
    // The path is used as given, without a PATH search. When spawning fails, the result keeps its
    // defaults and the empty output files are still read.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        if (!WaitWithin(pid, timeoutSeconds, &status)) {
            result.timedOut = true;
            // After SIGKILL the child is reaped so no zombie stays. exitStatus is set only for a
            // normal exit, never for a timeout or a signal.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        } else if (WIFEXITED(status)) {
            result.exitStatus = WEXITSTATUS(status);
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    result.standardOutput = ReadWhole(outPath);
    result.standardError = ReadWhole(errPath);
    (void)std::remove(outPath.c_str());  // temporary files; nothing to do if they stay
    (void)std::remove(errPath.c_str());
    return result;
}
