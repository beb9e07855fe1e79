// exit_call_test.cpp - a phase called by a host's DLL as the process exits, after the hook was told, through the
// shipped DLL.
//
// exit_call_host (see there) makes the call from its own DLL's
// DLL_PROCESS_DETACH and reports the hook's memory calls. The call must find
// the hook's process-wide strings whole: nothing freed twice, and the hook
// frees nothing of its own while the process exits.
#include <gtest/gtest.h>

#include <string>

#include "HostReport.h"
#include "Process.h"

namespace {

TEST(ExitCall, APhaseCalledFromADllsDetachAtProcessExitFindsTheHooksStringsWhole) {
    const ProcessResult run = RunProcess(ProgramBesideTest("exit_call_host"), {}, 60);
    ASSERT_FALSE(run.timedOut) << "the host did not end within 60 s";
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    HostReport report = HostReportOf(run.standardOutput);
    SCOPED_TRACE("the host said:\n" + run.standardOutput);
    const std::string prefix = "QL FF Plugin Custom Hook: GetQL_FFPluginDIR->Source Files are at:";
    const std::string subPath = "\\Corvane Quillet Tesk5.1\\Plugins\\FirefoxPlugin";

    // Before the exit: the phase sets QL_FFPluginDIR and finds no Firefox.
    EXPECT_EQ(report["first call"], "0");
    EXPECT_EQ(report["first call lines"], "7");
    EXPECT_EQ(report["first call source line"], prefix + "C:\\Program Files\\Corvane before the exit" + subPath);

    ASSERT_EQ(report.count("exit call"), 1u) << "the host's DLL made no call at process exit";
    EXPECT_EQ(report["the hook's frees at process exit"], "0");
    EXPECT_EQ(report["exit call"], "0");
    EXPECT_EQ(report["exit call lines"], "7");
    EXPECT_EQ(report["exit call source line"], prefix + "C:\\Program Files\\Corvane at the exit" + subPath);
    // The phase replaced the string: the old one went, once.
    EXPECT_NE(report["frees during the exit call"], "0");
    EXPECT_EQ(report["freed twice"], "0");
}

}  // namespace
