// abandoned_calls_test.cpp - a phase call whose thread leaves it without returning gives the lock up.
//
// A host's log callback may leave the call it runs in another way than by
// returning (longjmp), or its thread may end inside it (ExitThread,
// TerminateThread). The hook's later calls, on that thread and on others,
// must run as usual: none may wait for the abandoned call, or be refused as
// if it were still running. A jump that unwinds nothing (__builtin_longjmp,
// as GCC's setjmp/longjmp exceptions leave a frame) tells the hook nothing:
// that call is over at its thread's next call.
#include <windows.h>

#include <gtest/gtest.h>

#include <csetjmp>
#include <string>

#include "Firefox36Machine.h"
#include "HookLines.h"
#include "windows/Owned.h"
#include "windows/Watchdog.h"
#include "qlffhook.h"

namespace {

using namespace hook_lines;
using platform::windows::UniqueHandle;

// How the callback leaves the call, at the first line after the sequence's opening line.
enum class Leave { ByLongjmp, ByJumpThatUnwindsNothing, ByExitThread, ByBeingTerminated };

Leave gLeave = Leave::ByLongjmp;
std::jmp_buf gEscape;
void* gEscapeUnwindingNothing[5];
HANDLE gInCallback = nullptr;
Lines gLines;

void QLFFHOOK_CALL LeaveTheCall(const char* line) {
    gLines.emplace_back(line);
    if (gLines.size() < 3) return;
    switch (gLeave) {
        case Leave::ByLongjmp:
            std::longjmp(gEscape, 1);
        case Leave::ByJumpThatUnwindsNothing:
            __builtin_longjmp(gEscapeUnwindingNothing, 1);
        case Leave::ByExitThread:
            ExitThread(0);
        case Leave::ByBeingTerminated:
            SetEvent(gInCallback);
            Sleep(INFINITE);
    }
}

void QLFFHOOK_CALL Record(const char* line) { gLines.emplace_back(line); }

Lines gOtherLines;
void QLFFHOOK_CALL RecordOther(const char* line) { gOtherLines.emplace_back(line); }

// A host's structured exception handler that handles nothing.
extern "C" EXCEPTION_DISPOSITION __cdecl HostsHandler(EXCEPTION_RECORD*, void*, CONTEXT*, void*) {
    return ExceptionContinueSearch;
}

// The head of this thread's chain of structured exception handlers (fs:[0]).
void* ExceptionChainHead() {
    void* head = nullptr;
    __asm__ volatile("movl %%fs:0, %0" : "=r"(head));
    return head;
}

class AbandonedCalls : public ::testing::Test {
protected:
    AbandonedCalls() {
        firefox_.machine.CreateFolder(firefox_.source);
        firefox_.machine.WriteFile(firefox_.source + u"\\npQuillet.dll", "new plug-in");
    }

    int32_t Install(LogCallback callback) const {
        const PropertyEntry properties[] = {{"INSTALLDIR", installDir_.c_str()}, {nullptr, nullptr}};
        return TeskInstallerCustomHookProc(properties, EntryMode_PostPayload, InstallMode_Install, 0, callback);
    }

    Lines Expected() const {
        return Lines{"In PostPayloadInstallProc"} + kInstallOpen + Source(firefox_.sourceLine) + kFound + kSupported +
               kCopied + kInstalled;
    }

    struct Call {
        const AbandonedCalls* test;
        int32_t result;
    };

    static DWORD WINAPI InstallOnThisThread(void* argument) {
        auto* call = static_cast<Call*>(argument);
        call->result = call->test->Install(Record);
        return 0;
    }

    static DWORD WINAPI InstallRecordingOther(void* argument) {
        auto* call = static_cast<Call*>(argument);
        const PropertyEntry properties[] = {{"INSTALLDIR", call->test->installDir_.c_str()}, {nullptr, nullptr}};
        call->result =
            TeskInstallerCustomHookProc(properties, EntryMode_PostPayload, InstallMode_Install, 0, RecordOther);
        return 0;
    }

    // A call whose callback jumps back here at its third line, unwinding nothing.
    void LeaveACallByAJumpThatUnwindsNothing() {
        gLeave = Leave::ByJumpThatUnwindsNothing;
        gLines.clear();
        if (__builtin_setjmp(gEscapeUnwindingNothing) == 0) {
            Install(LeaveTheCall);
            ADD_FAILURE() << "the callback's jump did not leave the call";
        }
    }

    // A call made through frames deeper than the one Install makes, which
    // write over the stack where that call had its frames, as a host's do.
    __attribute__((noinline)) int32_t InstallFromDeeper(LogCallback callback) const {
        volatile unsigned char frames[8192];
        for (volatile unsigned char& byte : frames) byte = 0xA5;
        return Install(callback);
    }

    static DWORD WINAPI InstallAndLeaveTheCall(void* test) {
        static_cast<AbandonedCalls*>(test)->Install(LeaveTheCall);
        return 7;  // never reached
    }

    // A call on a thread of its own, which must end within 30 seconds.
    void ExpectACallFromAnotherThreadRuns() {
        Call call{this, -1};
        gLines.clear();
        const UniqueHandle thread(CreateThread(nullptr, 0, InstallOnThisThread, &call, 0, nullptr));
        ASSERT_NE(thread.get(), nullptr);
        const DWORD waited = WaitForSingleObject(thread.get(), 30000);
        if (waited != WAIT_OBJECT_0) TerminateThread(thread.get(), 1);
        ASSERT_EQ(waited, WAIT_OBJECT_0) << "a call from another thread still waits for the abandoned call";
        EXPECT_EQ(call.result, HookResult_Success);
        EXPECT_EQ(gLines, Expected());
    }

    // Starts a thread whose call the callback leaves as gLeave says, and waits until it has ended.
    void AbandonACallOnAThreadOfItsOwn(Leave leave) {
        gLeave = leave;
        gLines.clear();
        const UniqueHandle inCallback(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        gInCallback = inCallback.get();
        const UniqueHandle thread(CreateThread(nullptr, 0, InstallAndLeaveTheCall, this, 0, nullptr));
        ASSERT_NE(thread.get(), nullptr);
        if (leave == Leave::ByBeingTerminated) {
            ASSERT_EQ(WaitForSingleObject(gInCallback, 30000), WAIT_OBJECT_0);
            TerminateThread(thread.get(), 1);
        }
        ASSERT_EQ(WaitForSingleObject(thread.get(), 30000), WAIT_OBJECT_0);
        DWORD code = 0;
        GetExitCodeThread(thread.get(), &code);
        EXPECT_NE(code, 7u) << "the call returned after all";
    }

    Firefox36Machine firefox_{"old plug-in"};
    std::string installDir_ = Utf8Of(firefox_.product);
};

TEST_F(AbandonedCalls, ACallLeftByLongjmpFromItsCallbackIsOverForThisThreadAndForOthers) {
    gLeave = Leave::ByLongjmp;
    gLines.clear();
    if (setjmp(gEscape) == 0) {
        Install(LeaveTheCall);
        FAIL() << "the callback's longjmp did not leave the call";
    }
    gLines.clear();
    EXPECT_EQ(Install(Record), HookResult_Success) << "the next call on the same thread was refused";
    EXPECT_EQ(gLines, Expected());
    ExpectACallFromAnotherThreadRuns();
}

TEST_F(AbandonedCalls, ACallLeftByAJumpThatUnwindsNothingIsOverAtThisThreadsNextCall) {
    const Watchdog watchdog(90000, "calls after a jump that unwound nothing");
    void* const chainBefore = ExceptionChainHead();
    for (const bool fromDeeper : {false, true}) {
        SCOPED_TRACE(fromDeeper ? "the next call made from deeper in the stack"
                                : "the next call made from where it was");
        LeaveACallByAJumpThatUnwindsNothing();
        // Another thread's call, made while nothing yet tells the left call from a running one.
        Call other{this, -1};
        gOtherLines.clear();
        const UniqueHandle thread(CreateThread(nullptr, 0, InstallRecordingOther, &other, 0, nullptr));
        ASSERT_NE(thread.get(), nullptr);
        gLines.clear();
        EXPECT_EQ(fromDeeper ? InstallFromDeeper(Record) : Install(Record), HookResult_Success)
            << "the next call on the same thread was refused";
        EXPECT_EQ(gLines, Expected());
        EXPECT_EQ(ExceptionChainHead(), chainBefore) << "the left call's exception handler is still linked";
        const DWORD waited = WaitForSingleObject(thread.get(), 30000);
        ASSERT_EQ(waited, WAIT_OBJECT_0) << "the other thread's call still waits for the left call";
        EXPECT_EQ(other.result, HookResult_Success);
        EXPECT_EQ(gOtherLines, Expected());
    }
    ExpectACallFromAnotherThreadRuns();
}

// A handler that the host links after the jump lies above the left call's
// in the thread's chain, and links to it: the next call links it past the
// left one, so that no exception on this thread ever reaches freed stack.
TEST_F(AbandonedCalls, AHandlerLinkedAfterTheJumpLinksPastTheLeftCall) {
    const Watchdog watchdog(90000, "calls after a jump that unwound nothing");
    void* const chainBefore = ExceptionChainHead();
    LeaveACallByAJumpThatUnwindsNothing();
    struct Registration {
        void* next;
        void* handler;
    };
    Registration hosts{ExceptionChainHead(), reinterpret_cast<void*>(&HostsHandler)};
    ASSERT_NE(hosts.next, chainBefore) << "the jump left no handler linked: nothing to test";
    __asm__ volatile("movl %0, %%fs:0" : : "r"(&hosts) : "memory");
    gLines.clear();
    const int32_t result = Install(Record);
    void* const headAfter = ExceptionChainHead();
    __asm__ volatile("movl %0, %%fs:0" : : "r"(hosts.next) : "memory");  // the host lets its handler go
    EXPECT_EQ(result, HookResult_Success);
    EXPECT_EQ(gLines, Expected());
    EXPECT_EQ(headAfter, &hosts) << "the host's handler is no longer at the head of the chain";
    EXPECT_EQ(hosts.next, chainBefore) << "the host's handler still links to the left call's";
    EXPECT_EQ(ExceptionChainHead(), chainBefore);
    ExpectACallFromAnotherThreadRuns();
}

TEST_F(AbandonedCalls, ACallWhoseThreadExitsInItsCallbackIsOver) {
    AbandonACallOnAThreadOfItsOwn(Leave::ByExitThread);
    ExpectACallFromAnotherThreadRuns();
}

TEST_F(AbandonedCalls, ACallWhoseThreadIsTerminatedIsOver) {
    AbandonACallOnAThreadOfItsOwn(Leave::ByBeingTerminated);
    ExpectACallFromAnotherThreadRuns();
}

}  // namespace
