// concurrent_calls_test.cpp - phase calls from several threads run one after another; one from inside the log callback
// is refused.
//
// Through the built library, as a host with worker threads calls it. Each
// thread installs the plug-in from a product folder of its own, so a call
// that read another thread's folder, or whose lines mixed with another's,
// shows in its lines.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "Firefox36Machine.h"
#include "HookLines.h"
#include "ThreadEnd.h"
#include "qlffhook.h"

namespace {

using namespace hook_lines;

// What the log callback, a plain function, knows of the thread it runs on.
thread_local int tThread = -1;
thread_local Lines* tLines = nullptr;

// The threads whose lines arrived, in the order they arrived, over all threads.
std::mutex gOrderMutex;
std::vector<int> gOrder;

void QLFFHOOK_CALL RecordOnThisThread(const char* line) {
    tLines->emplace_back(line);
    {
        const std::lock_guard<std::mutex> hold(gOrderMutex);
        gOrder.push_back(tThread);
    }
    // Gives every other thread the chance to run while a call is logging.
    std::this_thread::yield();
}

// A Firefox 3.6 machine with one product folder per thread, each holding a
// plug-in of its own.
struct Products : Firefox36Machine {
    explicit Products(int count) : Firefox36Machine("old plug-in") {
        for (int i = 0; i < count; ++i) {
            const std::string number = std::to_string(i);
            const std::u16string product =
                machine.Folder() + u"\\Product " + std::u16string(number.begin(), number.end());
            installDirs.push_back(Utf8Of(product));
            const std::u16string source = product + kSubPath;
            machine.CreateFolder(source);
            machine.WriteFile(source + u"\\npQuillet.dll", "plug-in of product " + std::to_string(i));
            sources.push_back(Utf8Of(source));
        }
    }

    // Post-payload of an install with thread i's INSTALLDIR, its lines kept for thread i.
    int32_t Install(int i, Lines* lines, LogCallback callback = RecordOnThisThread) const {
        tThread = i;
        tLines = lines;
        const PropertyEntry properties[] = {{"INSTALLDIR", installDirs[i].c_str()}, {nullptr, nullptr}};
        return TeskInstallerCustomHookProc(properties, EntryMode_PostPayload, InstallMode_Install, 0, callback);
    }

    // What one such call logs when it is the only one.
    Lines Expected(int i) const {
        return Lines{"In PostPayloadInstallProc"} + kInstallOpen + Source(sources[i]) + kFound + kSupported + kCopied +
               kInstalled;
    }

    std::vector<std::string> installDirs;
    std::vector<std::string> sources;
};

// How many threads call at once, and how many calls each makes.
struct Storm {
    int threads;
    int callsEach;
};

void PrintTo(const Storm& storm, std::ostream* out) {
    *out << storm.threads << " threads, " << storm.callsEach << " calls each";
}

class CallStorm : public ::testing::TestWithParam<Storm> {};

TEST_P(CallStorm, FromManyThreadsAtOnceRunOneAfterAnotherEachWithItsWholeSequence) {
    const int threadCount = GetParam().threads;
    const int callsEach = GetParam().callsEach;
    const Products products(threadCount);
    gOrder.clear();
    std::vector<std::vector<Lines>> lines(threadCount, std::vector<Lines>(callsEach));
    std::vector<std::vector<int32_t>> results(threadCount, std::vector<int32_t>(callsEach, -1));
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    threads.reserve(threadCount);
    for (int i = 0; i < threadCount; ++i) {
        threads.emplace_back([&, i] {
            while (!go.load()) std::this_thread::yield();
            for (int call = 0; call < callsEach; ++call) results[i][call] = products.Install(i, &lines[i][call]);
        });
    }
    go.store(true);
    for (std::thread& thread : threads) thread.join();

    for (int i = 0; i < threadCount; ++i) {
        for (int call = 0; call < callsEach; ++call) {
            SCOPED_TRACE("thread " + std::to_string(i) + ", call " + std::to_string(call));
            EXPECT_EQ(results[i][call], HookResult_Success);
            EXPECT_EQ(lines[i][call], products.Expected(i));
        }
    }
    // One call's lines are never interrupted by another's: the log passes
    // from one thread to the next only where a thread's call has ended.
    std::vector<std::size_t> seen(threadCount, 0);
    for (std::size_t at = 0; at < gOrder.size(); ++at) {
        const int thread = gOrder[at];
        if (at > 0 && gOrder[at - 1] != thread) {
            const int previous = gOrder[at - 1];
            ASSERT_EQ(seen[previous] % products.Expected(previous).size(), 0u)
                << "thread " << thread << " logged in the middle of a call of thread " << previous << " (line " << at
                << ")";
        }
        ++seen[thread];
    }
    // The plug-in in Firefox is whole: one of the products' own.
    const std::string plugin = products.machine.ReadFile(products.pluginInFirefox).value_or("none");
    EXPECT_EQ(plugin.rfind("plug-in of product ", 0), 0u) << plugin;
}

INSTANTIATE_TEST_SUITE_P(ConcurrentCalls, CallStorm, ::testing::Values(Storm{4, 25}, Storm{48, 4}),
                         [](const ::testing::TestParamInfo<Storm>& info) {
                             return std::to_string(info.param.threads) + "ThreadsOf" +
                                    std::to_string(info.param.callsEach) + "Calls";
                         });

// The calls a log callback makes into the hook while the hook is calling it.
struct CallsFromTheCallback {
    const Products* products = nullptr;
    int32_t phase = -1;
    int32_t initSession = -1;
    int32_t closeSession = -1;
    Lines innerLines;
};
CallsFromTheCallback gInner;

void QLFFHOOK_CALL CallTheHookAgain(const char* line) {
    tLines->emplace_back(line);
    if (tLines->size() != 1) return;
    Lines* outer = tLines;
    gInner.phase = gInner.products->Install(1, &gInner.innerLines);
    gInner.initSession = TeskInstallerCustomHookInitSession();
    gInner.closeSession = TeskInstallerCustomHookCloseSession();
    tLines = outer;
}

// Thread i's install, whose log callback calls the hook again at the first line (gInner keeps how that went).
int32_t InstallCallingTheHookAgain(const Products& products, int i, Lines* lines) {
    gInner = CallsFromTheCallback{};
    gInner.products = &products;
    return products.Install(i, lines, CallTheHookAgain);
}

TEST(ConcurrentCalls, APhaseCallFromInsideTheLogCallbackIsRefusedAndTheRunningCallGoesOn) {
    const Products products(2);
    Lines outer;
    EXPECT_EQ(InstallCallingTheHookAgain(products, 0, &outer), HookResult_Success);
    EXPECT_EQ(outer, products.Expected(0));
    EXPECT_EQ(gInner.phase, HookResult_CallInProgress);
    EXPECT_TRUE(gInner.innerLines.empty()) << "the refused call logged " << gInner.innerLines.front();
    // The session entry points touch nothing, and answer from anywhere.
    EXPECT_EQ(gInner.initSession, 0);
    EXPECT_EQ(gInner.closeSession, 0);
    // The refusal lasts only as long as the call that made the callback.
    Lines next;
    EXPECT_EQ(products.Install(1, &next), HookResult_Success);
    EXPECT_EQ(next, products.Expected(1));
}

// A second thread's call, made while the first call is in its callback.
struct WaitingCall {
    const Products* products = nullptr;
    std::thread thread;
    std::atomic<bool> returned{false};
    std::atomic<bool> returnedDuringTheFirstCall{false};
    int32_t result = -1;
    Lines lines;
};
WaitingCall gWaiting;

void QLFFHOOK_CALL StartASecondCaller(const char* line) {
    tLines->emplace_back(line);
    if (tLines->size() == 1) {
        gWaiting.thread = std::thread([] {
            gWaiting.result = gWaiting.products->Install(1, &gWaiting.lines);
            gWaiting.returned.store(true);
        });
        // Time enough for the second call to finish, were it not made to wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    if (gWaiting.returned.load()) gWaiting.returnedDuringTheFirstCall.store(true);
}

TEST(ConcurrentCalls, AnotherThreadsCallWaitsUntilTheRunningCallReturns) {
    const Products products(2);
    gWaiting.products = &products;
    Lines first;
    EXPECT_EQ(products.Install(0, &first, StartASecondCaller), HookResult_Success);
    ASSERT_TRUE(gWaiting.thread.joinable());
    gWaiting.thread.join();
    EXPECT_EQ(first, products.Expected(0));
    EXPECT_FALSE(gWaiting.returnedDuringTheFirstCall.load()) << "the second call ran inside the first";
    EXPECT_EQ(gWaiting.result, HookResult_Success) << "the second call was refused instead of waiting";
    EXPECT_EQ(gWaiting.lines, products.Expected(1));
    EXPECT_EQ(products.machine.ReadFile(products.pluginInFirefox).value_or("none"), "plug-in of product 1");
}

// A call whose thread ends inside its log callback, nothing unwound: the
// system lets go of the call mutex as the thread ends, and the next call,
// from another thread, takes it and runs.
Lines gEndedLines;
const Products* gEndingProducts = nullptr;

void QLFFHOOK_CALL EndTheThreadAtTheFirstLine(const char* line) {
    tLines->emplace_back(line);
    EndThisThread();
}

TEST(ConcurrentCalls, ACallWhoseThreadEndsInsideItsLogCallbackIsOverForTheNextCall) {
    const Products products(2);
    gEndingProducts = &products;
    gEndedLines.clear();
    RunOnAThreadOfItsOwn([] { gEndingProducts->Install(0, &gEndedLines, EndTheThreadAtTheFirstLine); });
    EXPECT_EQ(gEndedLines, Lines{"In PostPayloadInstallProc"}) << "the thread did not end at its call's first line";
    // The next call holds the lock as any call does: one from inside its callback is refused.
    Lines next;
    EXPECT_EQ(InstallCallingTheHookAgain(products, 1, &next), HookResult_Success);
    EXPECT_EQ(next, products.Expected(1));
    EXPECT_EQ(gInner.phase, HookResult_CallInProgress);
}

}  // namespace
