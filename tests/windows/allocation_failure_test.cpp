// allocation_failure_test.cpp - the shipped DLL's every allocation fails in turn, and every failure is contained.
//
// The DLL takes its memory from msvcrt's malloc, through its import table.
// The test answers one call of a phase with null, for every call the phase
// makes, and then every call from that one on (so that the exception's own
// memory comes from the DLL's reserve too). Each phase must answer 0 and log
// a beginning of its ordinary lines, then "Phase abandoned: out of memory.";
// the ordinary phase run next must log its ordinary lines exactly. This
// unwinds from every point that can throw, through the DLL's own unwinder and
// its one exception state.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "Firefox36Machine.h"
#include "HookLines.h"
#include "windows/ReplacedImport.h"
#include "qlffhook.h"

namespace {

using namespace hook_lines;

using Malloc = void*(__cdecl*)(size_t);

// What the DLL's malloc does: count, and fail as the test asks.
struct MallocFailure {
    Malloc malloc = nullptr;
    long calls = 0;
    long failAt = 0;  // 0: never
    bool andAfter = false;
};
MallocFailure gFailure;

void* __cdecl CountingMalloc(size_t size) {
    const long call = ++gFailure.calls;
    const bool fail = gFailure.failAt > 0 && (call == gFailure.failAt || (gFailure.andAfter && call > gFailure.failAt));
    return fail ? nullptr : gFailure.malloc(size);
}

Lines gLines;
void QLFFHOOK_CALL Record(const char* line) { gLines.emplace_back(line); }

// A Firefox 3.6 machine put back before every run, so that each starts alike.
struct Machine : Firefox36Machine {
    Machine() : Firefox36Machine("old plug-in") {
        machine.CreateFolder(source);
        machine.WriteFile(source + u"\\npQuillet.dll", "new plug-in");
    }
    void PutBack() {
        machine.WriteFile(pluginInFirefox, "old plug-in");
        machine.CreateFolder(extension + u"\\chrome");
        machine.WriteFile(extension + u"\\install.rdf", "rdf");
    }
};

struct PhaseCase {
    const char* name;
    int32_t entryMode;
    int32_t installMode;
};

const PhaseCase kPhases[] = {
    {"pre-payload of a reinstall: the plug-in and the extension deleted", EntryMode_PrePayload, InstallMode_Reinstall},
    {"post-payload of an install: the plug-in copied", EntryMode_PostPayload, InstallMode_Install},
};

// gtest names each case by this, instead of its bytes.
void PrintTo(const PhaseCase& phase, std::ostream* out) { *out << phase.name; }

class AllocationFailure : public ::testing::TestWithParam<PhaseCase> {
protected:
    AllocationFailure()
        : malloc_(GetModuleHandleA("qlffhook.dll"), "msvcrt.dll", "malloc", reinterpret_cast<void*>(CountingMalloc)) {
        gFailure = MallocFailure{reinterpret_cast<Malloc>(malloc_.Original())};
    }
    ~AllocationFailure() override { gFailure.failAt = 0; }

    // One run of the phase, failing as gFailure says; the DLL's malloc calls.
    long Run(int32_t* result) {
        machine_.PutBack();
        gLines.clear();
        gFailure.calls = 0;
        const PropertyEntry properties[] = {{"INSTALLDIR", installDir_.c_str()}, {nullptr, nullptr}};
        *result = TeskInstallerCustomHookProc(properties, GetParam().entryMode, GetParam().installMode, 0, Record);
        return gFailure.calls;
    }

    Machine machine_;
    std::string installDir_ = Utf8Of(machine_.product);
    ReplacedImport malloc_;
};

TEST_P(AllocationFailure, EachFailedAllocationEndsThePhaseContainedAndTheNextRunsAsUsual) {
    ASSERT_NE(malloc_.Original(), nullptr) << "qlffhook.dll does not import msvcrt's malloc";
    int32_t result = -1;
    const long allocations = Run(&result);
    const Lines ordinary = gLines;
    ASSERT_EQ(result, HookResult_Success);
    ASSERT_GT(allocations, 10) << "the phase allocates nothing: the import is not the DLL's memory";
    ASSERT_GT(ordinary.size(), 8u);
    std::printf("%s: %ld allocations, each failed alone and with every one after it\n", GetParam().name, allocations);
    for (const bool andAfter : {false, true}) {
        for (long failAt = 1; failAt <= allocations; ++failAt) {
            SCOPED_TRACE("allocation " + std::to_string(failAt) + " of " + std::to_string(allocations) +
                         (andAfter ? " and every one after it" : " alone") + " fails");
            gFailure.failAt = failAt;
            gFailure.andAfter = andAfter;
            Run(&result);
            gFailure.failAt = 0;
            EXPECT_EQ(result, HookResult_Success);
            ASSERT_FALSE(gLines.empty());
            EXPECT_EQ(gLines.back(), "Phase abandoned: out of memory.");
            const Lines before(gLines.begin(), gLines.end() - 1);
            ASSERT_LE(before.size(), ordinary.size());
            EXPECT_EQ(before, Lines(ordinary.begin(), ordinary.begin() + static_cast<long>(before.size())));
            Run(&result);
            EXPECT_EQ(result, HookResult_Success);
            ASSERT_EQ(gLines, ordinary) << "the phase after the failure did not run as usual";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Phases, AllocationFailure, ::testing::ValuesIn(kPhases),
                         [](const ::testing::TestParamInfo<PhaseCase>& info) {
                             return info.param.entryMode == EntryMode_PrePayload ? std::string("PrePayloadReinstall")
                                                                                 : std::string("PostPayloadInstall");
                         });

}  // namespace
