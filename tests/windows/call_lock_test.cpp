// call_lock_test.cpp - the call lock in hostile hosts, through the shipped DLL: call_lock_host's cases.
//
// Nested calls on every kind of stack a host may switch to, workers that no
// thread may open ending inside their calls, a process that exits from a
// callback, a system that makes no mutex, a jump that unwinds nothing: no call
// may run beside another, none may wait for a call that is over, and the
// results are the ones the header states. Each case runs in a host process of
// its own (call_lock_host, which says what each case does), since a case that
// fails may kill its process or leave a thread waiting.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "HostReport.h"
#include "Process.h"

namespace {

std::string Said(const HostReport& report) {
    std::string said;
    for (const auto& [name, value] : report) said += name + ": " + value + "\n";
    return said;
}

ProcessResult RunHost(const std::vector<std::string>& arguments) {
    const ProcessResult run = RunProcess(ProgramBesideTest("call_lock_host"), arguments, 60);
    EXPECT_FALSE(run.timedOut) << "the host did not end within 60 s";
    return run;
}

// Runs the host's case and returns what it said. It must end within a
// minute, with status 0, having said that its case ended (a process that an
// exception kills under Wine may end with status 0).
HostReport RunCase(const std::vector<std::string>& arguments) {
    const ProcessResult run = RunHost(arguments);
    HostReport report = HostReportOf(run.standardOutput);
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

// The call the host names `call` was refused as the running call's own: 5, nothing logged.
void ExpectRefusedAsInProgress(HostReport& report, const std::string& call) {
    EXPECT_EQ(report[call], "5") << call;
    EXPECT_EQ(report[call + " lines"], "0") << call;
}

// The other thread's call, made while `call` ran, waited for it: it did not
// end while `call` ran, its first line came after `call`'s last, and then it
// ran whole.
void ExpectTheOtherCallWaitedFor(HostReport& report, const std::string& call) {
    EXPECT_EQ(report["other call ended while the " + call + " ran"], "no");
    EXPECT_EQ(report["other call's first line after the " + call + "'s last"], "yes");
    ExpectAWholePhase(report, "other call");
}

// Where a log callback moves its stack pointer before it calls a phase on its
// own thread; the host's argument for it, and the case's name.
struct Stack {
    const char* argument;
    const char* name;
};

void PrintTo(const Stack& stack, std::ostream* out) { *out << stack.name; }

const Stack kStacks[] = {
    {"thread-stack", "FromTheThreadsStack"},
    {"above-the-call", "FromABufferOnTheThreadsStackAboveTheCall"},
    {"below-the-call", "FromABufferOnTheThreadsStackBelowTheCall"},
    {"heap", "FromAHeapStack"},
    {"heap-with-bounds", "FromAHeapStackWithTheThreadsBoundsSetToIt"},
    {"above-the-bounds", "FromAStackAboveTheThreadsBounds"},
    {"fiber", "FromAnotherFiber"},
};

// The thread owns the call mutex, so the call is nested whatever the stack.
class ANestedPhaseCall : public ::testing::TestWithParam<Stack> {};

TEST_P(ANestedPhaseCall, IsRefusedAndNoOtherThreadsCallRunsUntilTheOuterCallReturns) {
    HostReport report = RunCase({"nested", GetParam().argument});
    SCOPED_TRACE("the host said:\n" + Said(report));
    ASSERT_EQ(report["inner call where the case means"], "yes") << "the case tests nothing";
    ExpectRefusedAsInProgress(report, "inner call");
    ExpectAWholePhase(report, "outer call");
    ExpectTheOtherCallWaitedFor(report, "outer call");
}

INSTANTIATE_TEST_SUITE_P(CallLock, ANestedPhaseCall, ::testing::ValuesIn(kStacks),
                         [](const ::testing::TestParamInfo<Stack>& info) { return std::string(info.param.name); });

class AWorkerThatNobodyMayOpen : public ::testing::TestWithParam<const char*> {};

TEST_P(AWorkerThatNobodyMayOpen, EndsInsideItsCallAndALaterCallRunsAtOnce) {
    const bool exits = std::string(GetParam()) == "exit-thread";
    HostReport report = RunCase({"ended-worker", GetParam()});
    SCOPED_TRACE("the host said:\n" + Said(report));
    ASSERT_EQ(report["worker opened by another thread"], "no") << "the worker could be opened: the case tests nothing";
    ASSERT_EQ(report["worker ended"], "yes");
    EXPECT_EQ(report["worker's call returned"], "no");
    // Its thread's detach notification comes from inside the callback that called ExitThread.
    if (exits) ExpectRefusedAsInProgress(report, "call from the worker's thread detach");
    EXPECT_EQ(report["later call ended within 5 s with the worker's handle open"], "yes");
    EXPECT_LT(std::atol(report["later call ms"].c_str()), 1000L);
    ExpectAWholePhase(report, "later call");
    EXPECT_EQ(report["call from inside the later call's callback"], "5");
}

INSTANTIATE_TEST_SUITE_P(CallLock, AWorkerThatNobodyMayOpen, ::testing::Values("exit-thread", "terminate-thread"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "exit-thread" ? "ByExitThread" : "ByTerminateThread";
                         });

TEST(CallLock, APhaseFromADetachAtProcessExitRunsWhileAWorkerNobodyMayOpenWasInsideItsCallback) {
    HostReport report = RunCase({"exit-while-inside"});
    SCOPED_TRACE("the host said:\n" + Said(report));
    ASSERT_EQ(report["worker inside its callback"], "yes");
    ASSERT_EQ(report["worker opened by another thread"], "no") << "the worker could be opened: the case tests nothing";
    ASSERT_EQ(report.count("exit call"), 1u) << "the host's DLL made no call at process exit";
    ExpectAWholePhase(report, "exit call");
}

// ExitProcess called from a log callback runs the detach notifications on
// that thread, inside the call it has not left.
TEST(CallLock, APhaseFromADetachAtAnExitThatACallbackMadeIsRefused) {
    HostReport report = RunCase({"exit-from-callback"});
    SCOPED_TRACE("the host said:\n" + Said(report));
    ASSERT_EQ(report.count("exit call"), 1u) << "the host's DLL made no call at process exit";
    ExpectRefusedAsInProgress(report, "exit call");
}

// Where the system makes the hook no mutex, a call does nothing and says so;
// once it makes mutexes again, the next call makes one, unnamed, and runs.
TEST(CallLock, WithoutAMutexACallDoesNothingAndALaterCallMakesOne) {
    HostReport report = RunCase({"no-mutex"});
    SCOPED_TRACE("the host said:\n" + Said(report));
    ASSERT_NE(report["mutexes the system refused the hook"], "0") << "the hook asked for no mutex: nothing to test";
    EXPECT_EQ(report["call without a mutex"], "7");
    EXPECT_EQ(report["call without a mutex lines"], "0");
    EXPECT_EQ(report["other thread's call without a mutex"], "7");
    EXPECT_EQ(report["other thread's call without a mutex lines"], "0");
    ExpectAWholePhase(report, "call once mutexes are made");
    EXPECT_EQ(report["call from inside that call's callback"], "5");
    EXPECT_EQ(report["mutexes made"], "1");
    // No other process can open it by its name, and so take it or hold it.
    EXPECT_EQ(report["mutexes made with a name"], "0");
}

// Windows soon gives a new thread the id of one that ended: that thread must
// own the call mutex before it counts as the owner, so that no other
// thread's call runs beside it.
TEST(CallLock, AThreadWithTheIdOfOneThatEndedInsideItsCallTakesTheLockProperly) {
    HostReport report = RunCase({"same-id"});
    SCOPED_TRACE("the host said:\n" + Said(report));
    ASSERT_EQ(report["a later thread got the ended worker's id"], "yes") << "no id came back: the case tests nothing";
    ExpectAWholePhase(report, "same-id call");
    ExpectTheOtherCallWaitedFor(report, "same-id call");
}

// A stack of the host's own, above or below the thread's stack bounds, which
// the system's exception dispatch does not take as the thread's.
class APhaseOnAStackOutsideTheThreadsBounds : public ::testing::TestWithParam<const char*> {};

TEST_P(APhaseOnAStackOutsideTheThreadsBounds, RunsWholeAndAnotherThreadsCallWaitsForIt) {
    HostReport report = RunCase({"off-the-bounds", GetParam(), "quiet"});
    SCOPED_TRACE("the host said:\n" + Said(report));
    ASSERT_EQ(report["callback on the stack outside the thread's bounds"], "yes");
    ExpectAWholePhase(report, "off-bounds call");
    ExpectTheOtherCallWaitedFor(report, "off-bounds call");
}

// There the hook's exception handler record lies outside the bounds too: the
// system dispatches no exception through such a chain, and neither an
// exception that the callback raises nor msvcrt's longjmp out of it, which
// unwinds, reaches the host's handler. The process ends, as the header says.
TEST_P(APhaseOnAStackOutsideTheThreadsBounds, EndsTheProcessWhereItsCallbackRaisesOrUnwinds) {
    for (const char* act : {"raises", "leaves"}) {
        SCOPED_TRACE(act);
        const ProcessResult run = RunHost({"off-the-bounds", GetParam(), act});
        HostReport report = HostReportOf(run.standardOutput);
        SCOPED_TRACE("the host said:\n" + Said(report));
        ASSERT_EQ(report["callback on the stack outside the thread's bounds"], "yes");
        EXPECT_EQ(report.count("host's handler got the exception"), 0u);
        EXPECT_EQ(report.count("call left by the callback's longjmp"), 0u);
        EXPECT_EQ(report.count("case ended"), 0u) << "the process lived on";
    }
}

INSTANTIATE_TEST_SUITE_P(CallLock, APhaseOnAStackOutsideTheThreadsBounds, ::testing::Values("above", "below"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "above" ? "AboveThem" : "BelowThem";
                         });

// A jump that unwinds nothing leaves its call holding the lock, and its record
// in the thread's chain: the thread's next call is refused and leaves the
// chain as it is. A host that puts the chain's head back, and unloads and
// loads the DLL, has a hook that runs, and its own handler gets its exception.
TEST(CallLock, AfterAJumpThatUnwindsNothingTheThreadsCallsAreRefusedUntilTheDllIsLoadedAnew) {
    HostReport report = RunCase({"jump-then-reload"});
    SCOPED_TRACE("the host said:\n" + Said(report));
    ASSERT_EQ(report["jumped out of the call"], "yes");
    ASSERT_EQ(report["chain head left at the hook's record"], "yes") << "the jump left nothing linked: nothing to test";
    EXPECT_EQ(report["next call on that thread"], "5");
    EXPECT_EQ(report["chain head as the jump left it"], "yes");
    ASSERT_EQ(report["unloaded"], "yes");
    ExpectAWholePhase(report, "call after the reload");
    EXPECT_EQ(report["host's handler got the exception"], "yes");
}

}  // namespace
