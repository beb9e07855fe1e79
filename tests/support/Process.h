// Process.h - runs a program of this build and collects what it printed, for tests.
#pragma once

#include <string>
#include <vector>

struct ProcessResult {
    int exitStatus = -1;    // -1 when the program could not be started or did not exit normally
    bool timedOut = false;  // it was still running when its time was up, and was ended
    std::string standardOutput;
    std::string standardError;
};

// The path of a file in the folder of the running test program.
std::string FileBesideTest(const std::string& fileName);

// The path of a program built beside the running test program; `name`
// without an extension (".exe" is added on Windows).
std::string ProgramBesideTest(const std::string& name);

// The standard streams a program is started with: false for one that it is
// started without (closed, natively; on Windows no handle, as a program
// started by a program without a console gets none).
struct StandardStreams {
    bool input = true;  // the null device
    bool output = true;
    bool error = true;
};

// Runs `program` with `arguments` (UTF-8), without a shell, and waits for it:
// for ever, or at most `timeoutSeconds` when that is not 0; a program still
// running then is ended (exitStatus -1, timedOut). What it writes to a
// stream it is started without is lost.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         unsigned timeoutSeconds = 0, StandardStreams streams = StandardStreams());
