// loader_lock_test.cpp - phase calls from a thread that holds the loader lock, through the shipped DLL.
//
// A host's own DLL may call a phase from its DllMain, and a host's
// thread_local object from its destructor as its thread ends: the loader
// holds its lock there. Meanwhile another thread's phase call may run, and
// that call may need the loader lock (anything that loads a library or looks
// one up does). Were the first call to wait for the second, neither would
// ever return. Each case ends within its watchdog's time or fails.
#include <windows.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "Firefox36Machine.h"
#include "HookLines.h"
#include "windows/Owned.h"
#include "windows/ReplacedImport.h"
#include "windows/Watchdog.h"
#include "qlffhook.h"

namespace {

using namespace hook_lines;
using platform::windows::UniqueHandle;

constexpr DWORD kCaseLimitMs = 60000;
constexpr DWORD kWaitLimitMs = 20000;

// Whether this thread holds the loader lock: it owns the critical section
// that the process environment block names (32-bit layout).
bool ThisThreadHoldsTheLoaderLock() {
    const unsigned char* environment = nullptr;
    __asm__("movl %%fs:0x30, %0" : "=r"(environment));
    const auto* loaderLock = *reinterpret_cast<CRITICAL_SECTION* const*>(environment + 0xA0);
    return loaderLock->OwningThread == ULongToHandle(GetCurrentThreadId());
}

// The call made from inside the loader lock, and what it found there.
struct CallUnderTheLoaderLock {
    const PropertyEntry* properties = nullptr;
    bool made = false;
    bool loaderLockHeld = false;
    int32_t result = -1;
    Lines lines;
    HANDLE returnedEvent = nullptr;  // set once the call has returned
};
CallUnderTheLoaderLock gUnder;

void QLFFHOOK_CALL RecordUnder(const char* line) { gUnder.lines.emplace_back(line); }

void CallThePhaseUnderTheLoaderLock() {
    gUnder.made = true;
    gUnder.loaderLockHeld = ThisThreadHoldsTheLoaderLock();
    gUnder.result =
        TeskInstallerCustomHookProc(gUnder.properties, EntryMode_PostPayload, InstallMode_Install, 0, RecordUnder);
    // Only now may the other thread's call go on: it is still running for the
    // whole of this call, whichever thread the scheduler runs first.
    SetEvent(gUnder.returnedEvent);
}

// What dllmain_forwarder.dll's DllMain does when it is loaded: the call, once.
bool gCallAtAttach = false;

}  // namespace

extern "C" __declspec(dllexport) void QlffTestDllMain(DWORD reason, void*) {
    if (reason == DLL_PROCESS_ATTACH && gCallAtAttach) {
        gCallAtAttach = false;
        CallThePhaseUnderTheLoaderLock();
    }
}

namespace {

// A thread whose thread_local object makes the call as the thread ends.
struct CallAsThisThreadEnds {
    bool armed = false;
    ~CallAsThisThreadEnds() {
        if (armed) CallThePhaseUnderTheLoaderLock();
    }
};

DWORD WINAPI EndWithAThreadLocalThatCalls(void*) {
    thread_local CallAsThisThreadEnds atEnd;
    atEnd.armed = true;
    return 0;
}

// The other thread's call: the plug-in copied, its callback waiting at its
// first line until the call under the loader lock has returned (or 10
// seconds: a call that waits for this one instead of refusing at once).
// Then the hook's own file calls may need the loader lock, and so may the
// callback: a host's callback that looks a library up (for a function to log
// with) does.
struct RunningCall {
    const PropertyEntry* properties = nullptr;
    bool callbackLooksUpALibrary = false;
    HANDLE inCall = nullptr;  // set at the first line
    int32_t result = -1;
    Lines lines;
};
RunningCall gRunning;

void QLFFHOOK_CALL WaitForTheCallUnderTheLoaderLock(const char* line) {
    gRunning.lines.emplace_back(line);
    if (gRunning.lines.size() != 1) return;
    SetEvent(gRunning.inCall);
    WaitForSingleObject(gUnder.returnedEvent, 10000);
    if (gRunning.callbackLooksUpALibrary) GetModuleHandleA("kernel32.dll");
}

DWORD WINAPI MakeTheRunningCall(void*) {
    gRunning.result = TeskInstallerCustomHookProc(gRunning.properties, EntryMode_PostPayload, InstallMode_Install, 0,
                                                  WaitForTheCallUnderTheLoaderLock);
    return 0;
}

// Where the call that holds the loader lock comes from.
enum class Place { kDllMain, kThreadLocalDestructor };

struct Case {
    const char* name;
    Place place;
    bool callbackLooksUpALibrary;
};

// gtest names each case by this, instead of its bytes.
void PrintTo(const Case& place, std::ostream* out) { *out << place.name; }

const Case kCases[] = {
    {"FromADllMain", Place::kDllMain, false},
    {"FromADllMainWhileTheRunningCallsCallbackLooksUpALibrary", Place::kDllMain, true},
    {"FromAThreadLocalDestructor", Place::kThreadLocalDestructor, false},
    {"FromAThreadLocalDestructorWhileTheRunningCallsCallbackLooksUpALibrary", Place::kThreadLocalDestructor, true},
};

class LoaderLock : public ::testing::Test {
protected:
    LoaderLock() {
        firefox_.machine.CreateFolder(firefox_.source);
        firefox_.machine.WriteFile(firefox_.source + u"\\npQuillet.dll", "new plug-in");
        gUnder = CallUnderTheLoaderLock{};
        gUnder.properties = properties_;
        gUnder.returnedEvent = returnedEvent_.get();
        gRunning = RunningCall{};
        gRunning.properties = properties_;
        gRunning.inCall = inCall_.get();
    }

    // Starts the other thread's call and waits until it runs its callback.
    static UniqueHandle StartTheRunningCall() {
        UniqueHandle thread(CreateThread(nullptr, 0, MakeTheRunningCall, nullptr, 0, nullptr));
        EXPECT_NE(thread.get(), nullptr);
        EXPECT_EQ(WaitForSingleObject(gRunning.inCall, kWaitLimitMs), WAIT_OBJECT_0) << "the running call never began";
        return thread;
    }

    static void ExpectEnded(const UniqueHandle& thread, const char* what) {
        EXPECT_EQ(WaitForSingleObject(thread.get(), kWaitLimitMs), WAIT_OBJECT_0) << what << " never ended";
    }

    // Loads dllmain_forwarder.dll, whose DllMain makes the call.
    static void LoadADllThatCallsFromItsDllMain() {
        gCallAtAttach = true;
        const platform::windows::UniqueLibrary forwarder(LoadLibraryA("dllmain_forwarder.dll"));
        ASSERT_NE(forwarder.get(), nullptr);
    }

    Lines Expected() const {
        return Lines{"In PostPayloadInstallProc"} + kInstallOpen + Source(firefox_.sourceLine) + kFound + kSupported +
               kCopied + kInstalled;
    }

    void ExpectRefusedAtOnceWhileTheRunningCallGoesOn() const {
        ASSERT_TRUE(gUnder.made) << "the call under the loader lock was never made";
        EXPECT_TRUE(gUnder.loaderLockHeld) << "the case did not hold the loader lock: it tests nothing";
        EXPECT_EQ(gUnder.result, HookResult_CallerHoldsLoaderLock);
        EXPECT_TRUE(gUnder.lines.empty()) << "the refused call logged " << gUnder.lines.front();
        EXPECT_EQ(gRunning.result, HookResult_Success);
        EXPECT_EQ(gRunning.lines, Expected());
        EXPECT_EQ(firefox_.machine.ReadFile(firefox_.pluginInFirefox).value_or("none"), "new plug-in");
    }

    Firefox36Machine firefox_{"old plug-in"};
    std::string installDir_ = Utf8Of(firefox_.product);
    const PropertyEntry properties_[2] = {{"INSTALLDIR", installDir_.c_str()}, {nullptr, nullptr}};
    const UniqueHandle returnedEvent_{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    const UniqueHandle inCall_{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
};

class CalledWhileAnotherThreadsCallRuns : public LoaderLock, public ::testing::WithParamInterface<Case> {};

TEST_P(CalledWhileAnotherThreadsCallRuns, IsRefusedAtOnceAndTheRunningCallGoesOn) {
    const Watchdog watchdog(kCaseLimitMs, GetParam().name);
    gRunning.callbackLooksUpALibrary = GetParam().callbackLooksUpALibrary;
    const UniqueHandle running = StartTheRunningCall();
    if (GetParam().place == Place::kDllMain) {
        LoadADllThatCallsFromItsDllMain();
    } else {
        const UniqueHandle ending(CreateThread(nullptr, 0, EndWithAThreadLocalThatCalls, nullptr, 0, nullptr));
        ASSERT_NE(ending.get(), nullptr);
        ExpectEnded(ending, "the thread whose thread_local calls");
    }
    ExpectEnded(running, "the running call");
    ExpectRefusedAtOnceWhileTheRunningCallGoesOn();
}

INSTANTIATE_TEST_SUITE_P(Places, CalledWhileAnotherThreadsCallRuns, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST_F(LoaderLock, APhaseCalledFromADllMainWithNoOtherCallRunningRuns) {
    const Watchdog watchdog(kCaseLimitMs, "a phase called from a DllMain");
    LoadADllThatCallsFromItsDllMain();
    ASSERT_TRUE(gUnder.made);
    EXPECT_TRUE(gUnder.loaderLockHeld);
    EXPECT_EQ(gUnder.result, HookResult_Success);
    EXPECT_EQ(gUnder.lines, Expected());
    EXPECT_EQ(firefox_.machine.ReadFile(firefox_.pluginInFirefox).value_or("none"), "new plug-in");
}

// The lookups a phase makes through the DLL's imports of GetModuleHandleA and
// GetProcAddress: each may wait for the loader lock.
long gLookups = 0;
decltype(&GetModuleHandleA) gGetModuleHandleA = nullptr;
decltype(&GetProcAddress) gGetProcAddress = nullptr;

HMODULE WINAPI CountedGetModuleHandleA(LPCSTR name) {
    ++gLookups;
    return gGetModuleHandleA(name);
}

FARPROC WINAPI CountedGetProcAddress(HMODULE module, LPCSTR name) {
    ++gLookups;
    return gGetProcAddress(module, name);
}

TEST_F(LoaderLock, AfterTheFirstPhaseNoPhaseLooksUpWhatItCallsInTheSystem) {
    const Watchdog watchdog(kCaseLimitMs, "phases whose lookups are counted");
    ASSERT_EQ(TeskInstallerCustomHookProc(properties_, EntryMode_PostPayload, InstallMode_Install, 0, nullptr), 0);
    const HMODULE hook = GetModuleHandleA("qlffhook.dll");
    const ReplacedImport module(hook, "kernel32.dll", "GetModuleHandleA",
                                reinterpret_cast<void*>(CountedGetModuleHandleA));
    const ReplacedImport function(hook, "kernel32.dll", "GetProcAddress",
                                  reinterpret_cast<void*>(CountedGetProcAddress));
    ASSERT_NE(module.Original(), nullptr) << "the DLL does not import GetModuleHandleA: the count counts nothing";
    ASSERT_NE(function.Original(), nullptr) << "the DLL does not import GetProcAddress: the count counts nothing";
    gGetModuleHandleA = reinterpret_cast<decltype(&GetModuleHandleA)>(module.Original());
    gGetProcAddress = reinterpret_cast<decltype(&GetProcAddress)>(function.Original());
    gLookups = 0;
    // A copy, then a delete of the plug-in and of the extension's folder (the shell's tree delete).
    gUnder.lines.clear();
    EXPECT_EQ(TeskInstallerCustomHookProc(properties_, EntryMode_PostPayload, InstallMode_Install, 0, RecordUnder), 0);
    EXPECT_EQ(TeskInstallerCustomHookProc(properties_, EntryMode_PrePayload, InstallMode_Reinstall, 0, RecordUnder), 0);
    EXPECT_EQ(gUnder.lines, Expected() + Lines{"In PrePayloadReinstallProc"} + kUninstallOpen +
                                Source(firefox_.sourceLine) + kFound + kSupported + kDeleted + kExtnDeleted +
                                kUninstalled);
    EXPECT_EQ(gLookups, 0);
}

}  // namespace
