// exit_call_test.cpp - a phase of libqlffhook.so called as the process exits, after the library's own clean-up.
//
// exit_call_host (see there) makes the call from an exit function that runs
// after the library's static destructors.
#include <gtest/gtest.h>

#include <string>

#include "Process.h"

namespace {

TEST(ExitCall, APhaseCalledAfterTheLibrarysCleanUpAtProcessExitFindsItsStringsWhole) {
    const ProcessResult run = RunProcess(ProgramBesideTest("exit_call_host"), {}, 60);
    ASSERT_FALSE(run.timedOut) << "the host did not end within 60 s";
    EXPECT_EQ(run.exitStatus, 0) << "the host ended abnormally:\n" << run.standardError;
    const std::string source =
        "QL FF Plugin Custom Hook: GetQL_FFPluginDIR->Source Files are at:/opt/Corvane at the "
        "exit\\Corvane Quillet Tesk5.1\\Plugins\\FirefoxPlugin";
    EXPECT_EQ(run.standardOutput,
              "first call: 0\nfirst call lines: 7\nexit call: 0\nexit call lines: 7\n"
              "exit call source line: " +
                  source + "\n");
}

}  // namespace
