// call_lock_test.cpp - the call lock in hostile hosts, through the shipped DLL: call_lock_host's cases.
//
// A hardened host's worker that no thread may open, a callback on a stack that
// the thread's stack bounds do not cover, and a jump out of a call followed by
// an unload: later calls must neither wait for a call that is over nor run
// beside one that is not, and nothing of the hook's may stay behind the
// unload. Each case runs in a host process of its own (call_lock_host, which
// says what each case does), since a case that fails may kill its process or
// leave a thread waiting.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "HostReport.h"
#include "Process.h"

namespace {

// Runs the host's case and returns what it said. It must end within a
// minute, with status 0, having said that its case ended (a process that an
// exception kills under Wine may end with status 0).
HostReport RunCase(const std::vector<std::string>& arguments) {
    const ProcessResult run = RunProcess(ProgramBesideTest("call_lock_host"), arguments, 60);
    HostReport report = HostReportOf(run.standardOutput);
    EXPECT_FALSE(run.timedOut) << "the host did not end within 60 s";
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_EQ(report["case ended"], "yes") << "the host died during its case";
    return report;
}

const char* const kPhaseLines = "7";  // a pre-payload install up to the registry, which answers "not found"

// The call the host names `call` ran whole: it returned 0 having logged the phase's lines.
void ExpectAWholePhase(HostReport& report, const std::string& call) {
    EXPECT_EQ(report[call], "0") << call;
    EXPECT_EQ(report[call + " lines"], kPhaseLines) << call;
}

// The other thread's call, made while `call` ran, waited for it: it did not
// end while `call` ran, its first line came after `call`'s last, and then it
// ran whole.
void ExpectTheOtherCallWaitedFor(HostReport& report, const std::string& call) {
    EXPECT_EQ(report["other call ended while the " + call + " ran"], "no");
    EXPECT_EQ(report["other call's first line after the " + call + "'s last"], "yes");
    ExpectAWholePhase(report, "other call");
}

std::string Said(const HostReport& report) {
    std::string said;
    for (const auto& [name, value] : report) said += name + ": " + value + "\n";
    return said;
}

class AWorkerThatNobodyMayOpen : public ::testing::TestWithParam<const char*> {};

TEST_P(AWorkerThatNobodyMayOpen, EndsInsideItsCallAndALaterCallRunsAtOnce) {
    HostReport report = RunCase({"ended-worker", GetParam()});
    SCOPED_TRACE("the host said:\n" + Said(report));
    ASSERT_EQ(report["worker opened by another thread"], "no") << "the worker could be opened: the case tests nothing";
    ASSERT_EQ(report["worker ended"], "yes");
    EXPECT_EQ(report["worker's call returned"], "no");
    EXPECT_EQ(report["later call ended within 5 s with the worker's handle open"], "yes");
    EXPECT_LT(std::atol(report["later call ms"].c_str()), 1000L);
    ExpectAWholePhase(report, "later call");
    EXPECT_EQ(report["call from inside the later call's callback"], "5");
    EXPECT_EQ(report["mutexes the system refused the hook"], "0");
}

INSTANTIATE_TEST_SUITE_P(CallLock, AWorkerThatNobodyMayOpen, ::testing::Values("exit-thread", "terminate-thread"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "exit-thread" ? "ByExitThread" : "ByTerminateThread";
                         });

// Where the system makes the hook no mutex, the lock is one word, and a
// holder's end is seen by opening its thread.
TEST(CallLock, WithoutAMutexAWorkerThatEndsInsideItsCallHoldsNoLaterCall) {
    HostReport report = RunCase({"ended-worker", "exit-thread", "without-mutex"});
    SCOPED_TRACE("the host said:\n" + Said(report));
    ASSERT_NE(report["mutexes the system refused the hook"], "0") << "the hook made no call: nothing to test";
    ASSERT_EQ(report["worker opened by another thread"], "yes");
    ASSERT_EQ(report["worker ended"], "yes");
    EXPECT_EQ(report["worker's call returned"], "no");
    EXPECT_EQ(report["later call ended within 5 s with the worker's handle open"], "yes");
    ExpectAWholePhase(report, "later call");
    EXPECT_EQ(report["call from inside the later call's callback"], "5");
}

// There a worker that nobody may open cannot be seen to end: its call holds
// later calls until the host closes its last handle to it, and then no longer.
TEST(CallLock, WithoutAMutexAWorkerNobodyMayOpenThatEndsInsideItsCallHoldsLaterCallsUntilItsHandleCloses) {
    HostReport report = RunCase({"ended-worker", "exit-thread", "without-mutex", "nobody-may-open"});
    SCOPED_TRACE("the host said:\n" + Said(report));
    ASSERT_NE(report["mutexes the system refused the hook"], "0") << "the hook made no call: nothing to test";
    ASSERT_EQ(report["worker opened by another thread"], "no") << "the worker could be opened: the case tests nothing";
    ASSERT_EQ(report["worker ended"], "yes");
    EXPECT_EQ(report["later call ended within 5 s with the worker's handle open"], "no");
    EXPECT_EQ(report["later call ended once the worker's handle was closed"], "yes");
    ExpectAWholePhase(report, "later call");
}

TEST(CallLock, APhaseFromADetachAtProcessExitRunsWhileAWorkerNobodyMayOpenWasInsideItsCallback) {
    HostReport report = RunCase({"exit-while-inside"});
    SCOPED_TRACE("the host said:\n" + Said(report));
    ASSERT_EQ(report["worker inside its callback"], "yes");
    ASSERT_EQ(report["worker opened by another thread"], "no") << "the worker could be opened: the case tests nothing";
    ASSERT_EQ(report.count("exit call"), 1u) << "the host's DLL made no call at process exit";
    ExpectAWholePhase(report, "exit call");
}

// A thread may get the id of one that ended inside its call, and the time
// it began may be recorded to the same clock tick (the host makes the
// hook's GetThreadTimes say so): it must own the call mutex before it counts
// the call as its own, so that no other thread's call runs beside it.
TEST(CallLock, AThreadWithTheIdAndBeginningOfOneThatEndedInsideItsCallTakesTheLockProperly) {
    HostReport report = RunCase({"same-token"});
    SCOPED_TRACE("the host said:\n" + Said(report));
    ASSERT_EQ(report["a later thread got the ended worker's id"], "yes") << "no id came back: the case tests nothing";
    ExpectAWholePhase(report, "same-id call");
    ExpectTheOtherCallWaitedFor(report, "same-id call");
}

// A coroutine's stack, to which the callback moves the stack pointer,
// leaving the thread's stack bounds as they were; or another fiber's, whose
// bounds the system switches to.
class APhaseCalledOnAnotherStack : public ::testing::TestWithParam<const char*> {};

TEST_P(APhaseCalledOnAnotherStack, IsInsideTheRunningCallWhichKeepsTheLock) {
    HostReport report = RunCase({"switched-stack", GetParam()});
    SCOPED_TRACE("the host said:\n" + Said(report));
    ASSERT_EQ(report["inner call on the switched stack"], "yes") << "the case tests nothing";
    EXPECT_EQ(report["inner call"], "5");
    EXPECT_EQ(report["inner call lines"], "0");
    ExpectAWholePhase(report, "outer call");
    // The lock stays with the outer call: another thread's call waits for it.
    ExpectTheOtherCallWaitedFor(report, "outer call");
}

INSTANTIATE_TEST_SUITE_P(CallLock, APhaseCalledOnAnotherStack, ::testing::Values("coroutine", "fiber"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "coroutine" ? "AStackTheThreadsBoundsDoNotCover"
                                                                           : "AnotherFibersStack";
                         });

// A stack of the host's own, above or below the thread's stack bounds. The
// system dispatches an exception through no chain that has a record there:
// the hook links none there.
class APhaseOnAStackOutsideTheThreadsBounds : public ::testing::TestWithParam<const char*> {};

TEST_P(APhaseOnAStackOutsideTheThreadsBounds, WhoseCallbacksExceptionReachesTheHostsHandler) {
    HostReport report = RunCase({"exception-off-stack", GetParam()});
    SCOPED_TRACE("the host said:\n" + Said(report));
    EXPECT_EQ(report["host's handler got the exception"], "yes");
    ASSERT_EQ(report["call left by the callback's longjmp"], "no");
    ExpectAWholePhase(report, "call on the stack outside the thread's");
    ExpectAWholePhase(report, "another thread's call");
}

// Nothing tells the hook that a call there was left, even by a jump that
// unwinds the chain: it holds the lock until its thread ends, and that
// thread's later calls are refused.
TEST_P(APhaseOnAStackOutsideTheThreadsBounds, LeftByALongjmpHoldsTheLockUntilItsThreadEnds) {
    HostReport report = RunCase({"exception-off-stack", GetParam(), "callback-leaves"});
    SCOPED_TRACE("the host said:\n" + Said(report));
    ASSERT_EQ(report["call left by the callback's longjmp"], "yes");
    EXPECT_EQ(report["call on the stack outside the thread's lines"], "1");
    EXPECT_EQ(report["next call on that thread"], "5");
    EXPECT_EQ(report["another thread's call ended while that thread lived"], "no");
    EXPECT_EQ(report["another thread's call ended"], "yes");
    ExpectAWholePhase(report, "another thread's call");
}

INSTANTIATE_TEST_SUITE_P(CallLock, APhaseOnAStackOutsideTheThreadsBounds, ::testing::Values("above", "below"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "above" ? "AboveThem" : "BelowThem";
                         });

TEST(CallLock, AfterAJumpThatUnwindsNothingAndAnUnloadTheHostsOwnHandlerGetsTheNextException) {
    HostReport report = RunCase({"jump-then-reload"});
    SCOPED_TRACE("the host said:\n" + Said(report));
    ASSERT_EQ(report["jumped out of the call"], "yes");
    ASSERT_EQ(report["chain head left at the hook's record"], "yes") << "the jump left nothing linked: nothing to test";
    ASSERT_EQ(report["unloaded"], "yes");
    EXPECT_EQ(report["chain head after the unload is the host's"], "yes");
    ExpectAWholePhase(report, "call after the reload");
    EXPECT_EQ(report["host's handler got the exception"], "yes");
}

}  // namespace
