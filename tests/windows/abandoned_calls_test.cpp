// abandoned_calls_test.cpp - a phase call whose thread leaves it without returning, through the shipped DLL.
//
// A host's log callback may leave the call it runs in another way than by
// returning (longjmp), or its thread may end inside it (ExitThread,
// TerminateThread). The hook's later calls, on that thread and on others,
// must run as usual: none may wait for the abandoned call, or be refused as
// if it were still running. A jump that unwinds nothing (__builtin_longjmp,
// as GCC's setjmp/longjmp exceptions leave a frame) tells the hook nothing:
// that call keeps the lock until its thread ends, as the header says.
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

void SetExceptionChainHead(void* head) { __asm__ volatile("movl %0, %%fs:0" : : "r"(head) : "memory"); }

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

    // What a thread whose call a jump left saw of its later calls and of its chain of exception handlers.
    struct AfterTheJump {
        AbandonedCalls* test;
        HANDLE jumped;  // set once the thread has made its later calls
        HANDLE mayEnd;
        int32_t nextCall = -1;
        int32_t nextCallFromDeeper = -1;
        int32_t callUnderAHostsHandler = -1;
        size_t linesLogged = 0;
        bool chainAsTheJumpLeftIt = false;
        bool hostsHandlerLinksAsItWasLinked = false;
    };

    // On a thread of its own: a call left by a jump, then the thread's later
    // calls, one under a handler the host links after the jump; then it puts
    // back the chain's head it had before the call, and ends when let.
    static DWORD WINAPI JumpAndCallAgain(void* argument) {
        auto* seen = static_cast<AfterTheJump*>(argument);
        void* const headBefore = ExceptionChainHead();
        seen->test->LeaveACallByAJumpThatUnwindsNothing();
        void* const leftHead = ExceptionChainHead();
        gLines.clear();
        seen->nextCall = seen->test->Install(Record);
        seen->nextCallFromDeeper = seen->test->InstallFromDeeper(Record);
        seen->chainAsTheJumpLeftIt = leftHead != headBefore && ExceptionChainHead() == leftHead;
        struct Registration {
            void* next;
            void* handler;
        };
        Registration hosts{leftHead, reinterpret_cast<void*>(&HostsHandler)};
        SetExceptionChainHead(&hosts);
        seen->callUnderAHostsHandler = seen->test->Install(Record);
        seen->hostsHandlerLinksAsItWasLinked = ExceptionChainHead() == &hosts && hosts.next == leftHead;
        seen->linesLogged = gLines.size();
        SetExceptionChainHead(headBefore);  // the host's own repair: nothing of the hook's is linked any more
        SetEvent(seen->jumped);
        WaitForSingleObject(seen->mayEnd, INFINITE);
        return 0;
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

// The left call's thread owns the call mutex: its later calls are nested
// calls wherever they are made from, and other threads' calls wait until the
// thread ends. Nothing of the hook's touches the chain of exception handlers
// meanwhile, a handler that the host links after the jump included.
TEST_F(AbandonedCalls, ACallLeftByAJumpThatUnwindsNothingHoldsTheLockUntilItsThreadEnds) {
    const Watchdog watchdog(90000, "calls after a jump that unwound nothing");
    const UniqueHandle jumped(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    const UniqueHandle mayEnd(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    AfterTheJump seen{this, jumped.get(), mayEnd.get()};
    const UniqueHandle jumper(CreateThread(nullptr, 0, JumpAndCallAgain, &seen, 0, nullptr));
    ASSERT_NE(jumper.get(), nullptr);
    ASSERT_EQ(WaitForSingleObject(jumped.get(), 30000), WAIT_OBJECT_0);
    EXPECT_EQ(seen.nextCall, HookResult_CallInProgress);
    EXPECT_EQ(seen.nextCallFromDeeper, HookResult_CallInProgress);
    EXPECT_EQ(seen.callUnderAHostsHandler, HookResult_CallInProgress);
    EXPECT_EQ(seen.linesLogged, 0u) << "a refused call logged";
    EXPECT_TRUE(seen.chainAsTheJumpLeftIt) << "the refused calls changed the chain of exception handlers";
    EXPECT_TRUE(seen.hostsHandlerLinksAsItWasLinked) << "the host's handler was unlinked or rewritten";

    Call other{this, -1};
    gOtherLines.clear();
    const UniqueHandle thread(CreateThread(nullptr, 0, InstallRecordingOther, &other, 0, nullptr));
    ASSERT_NE(thread.get(), nullptr);
    EXPECT_EQ(WaitForSingleObject(thread.get(), 1000), static_cast<DWORD>(WAIT_TIMEOUT))
        << "another thread's call ran while the left call's thread lived";
    SetEvent(mayEnd.get());
    ASSERT_EQ(WaitForSingleObject(jumper.get(), 30000), WAIT_OBJECT_0);
    ASSERT_EQ(WaitForSingleObject(thread.get(), 30000), WAIT_OBJECT_0)
        << "the other thread's call still waits once the left call's thread has ended";
    EXPECT_EQ(other.result, HookResult_Success);
    EXPECT_EQ(gOtherLines, Expected());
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
