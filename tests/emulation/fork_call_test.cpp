// fork_call_test.cpp - a child of fork() calls libqlffhook.so as its parent would, whichever thread held a call as it
// forked.
//
// fork() copies the call lock as it is, but only the thread that forked: a
// lock held by a call of another thread, or of the forking thread itself,
// would be held in the child by a thread it does not have. Each case forks,
// and the child makes a phase call that must return 0 within a few seconds
// (an alarm ends a child that waits for ever); the parent's calls go on as
// before.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "qlffhook.h"

namespace {

constexpr unsigned kSecondsForTheChild = 10;

int32_t PreSystemCheck(LogCallback callback) {
    return TeskInstallerCustomHookProc(nullptr, EntryMode_PreSystemCheck, InstallMode_Install, 0, callback);
}

// In a child: what its phase calls returned, as its exit status (0: all 0).
// Its first call is `first`'s result where it forked inside a call.
[[noreturn]] void EndChild(int32_t first) {
    const int32_t next = PreSystemCheck(nullptr);
    _exit(first == HookResult_Success && next == HookResult_Success ? 0 : 1);
}

// How the child ended: "0" for exit status 0, else what ended it.
std::string ChildEnd(pid_t child) {
    int status = 0;
    if (waitpid(child, &status, 0) != child) return "not waited for";
    if (WIFSIGNALED(status)) return WTERMSIG(status) == SIGALRM ? "waited for ever" : "signal";
    return std::to_string(WEXITSTATUS(status));
}

// Forks from inside the log callback: the child's copy of the call goes on
// and returns, and its next call runs.
pid_t gChild = -1;
void QLFFHOOK_CALL ForkAtTheLine(const char*) {
    if (gChild != -1) return;
    gChild = fork();
    if (gChild == 0) alarm(kSecondsForTheChild);
}

TEST(ForkCall, AChildForkedInsideACallFinishesItAndCallsAgain) {
    gChild = -1;
    const int32_t result = PreSystemCheck(ForkAtTheLine);
    if (gChild == 0) EndChild(result);
    ASSERT_GT(gChild, 0) << "fork failed";
    EXPECT_EQ(result, HookResult_Success);
    EXPECT_EQ(ChildEnd(gChild), "0");
    EXPECT_EQ(PreSystemCheck(nullptr), HookResult_Success);
}

// Forks while another thread's call is inside its log callback: the child
// has no such thread, and its call runs.
std::atomic<bool> gInsideTheCall{false};
std::atomic<bool> gForked{false};
void QLFFHOOK_CALL WaitForTheFork(const char*) {
    gInsideTheCall.store(true);
    while (!gForked.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(ForkCall, AChildForkedWhileAnotherThreadsCallRunsCallsAsAnyProcess) {
    gInsideTheCall.store(false);
    gForked.store(false);
    int32_t otherResult = -1;
    std::thread other([&otherResult] { otherResult = PreSystemCheck(WaitForTheFork); });
    while (!gInsideTheCall.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const pid_t child = fork();
    if (child == 0) {
        alarm(kSecondsForTheChild);
        EndChild(HookResult_Success);
    }
    gForked.store(true);
    other.join();
    ASSERT_GT(child, 0) << "fork failed";
    EXPECT_EQ(otherResult, HookResult_Success);
    EXPECT_EQ(ChildEnd(child), "0");
    EXPECT_EQ(PreSystemCheck(nullptr), HookResult_Success);
}

}  // namespace
