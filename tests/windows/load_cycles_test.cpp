// load_cycles_test.cpp - loading and unloading the shipped DLL over and over leaves the process as it was.
//
// Hosts that unload their plug-ins after every call load the DLL thousands of
// times in one process. Whatever a load took and an unload did not give back
// (a TLS index, a handle, heap memory) would pile up until the host failed.
#include <windows.h>
#include <winternl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "windows/ReplacedImport.h"
#include "qlffhook.h"

namespace {

// TLS indexes still free in this process: every one is taken, then given back.
int FreeTlsIndexes() {
    std::vector<DWORD> taken;
    for (DWORD index = TlsAlloc(); index != TLS_OUT_OF_INDEXES; index = TlsAlloc()) taken.push_back(index);
    for (const DWORD index : taken) TlsFree(index);
    return static_cast<int>(taken.size());
}

// This process's handles, from the system's list of every handle (Wine does
// not count them in GetProcessHandleCount). -1 where that list is refused.
long OpenHandles() {
    struct HandleEntry {
        ULONG process;
        UCHAR type;
        UCHAR flags;
        USHORT handle;
        void* object;
        ACCESS_MASK access;
    };
    constexpr auto kSystemHandleInformation = static_cast<SYSTEM_INFORMATION_CLASS>(16);
    std::vector<unsigned char> buffer(1 << 20);
    ULONG size = 0;
    NTSTATUS status;
    while ((status = NtQuerySystemInformation(kSystemHandleInformation, buffer.data(),
                                              static_cast<ULONG>(buffer.size()), &size)) ==
           static_cast<NTSTATUS>(0xC0000004L)) {  // STATUS_INFO_LENGTH_MISMATCH
        buffer.resize(buffer.size() * 2);
    }
    if (status != 0) return -1;
    ULONG count = 0;
    std::memcpy(&count, buffer.data(), sizeof count);
    const auto* entries = reinterpret_cast<const HandleEntry*>(buffer.data() + sizeof(ULONG));
    long own = 0;
    for (ULONG i = 0; i < count; ++i) own += entries[i].process == GetCurrentProcessId() ? 1 : 0;
    return own;
}

// Bytes in use on every heap of the process, the C runtime's among them.
long long HeapBytesInUse() {
    std::vector<HANDLE> heaps(256);
    heaps.resize(GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data()));
    long long total = 0;
    for (const HANDLE heap : heaps) {
        HeapLock(heap);
        PROCESS_HEAP_ENTRY entry{};
        while (HeapWalk(heap, &entry)) {
            if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) total += entry.cbData;
        }
        HeapUnlock(heap);
    }
    return total;
}

int gLines = 0;
void QLFFHOOK_CALL CountLine(const char*) { ++gLines; }

LSTATUS WINAPI NoRegistryKey(HKEY, LPCWSTR, DWORD, REGSAM, PHKEY key) {
    *key = nullptr;
    return ERROR_FILE_NOT_FOUND;
}

// One cycle as such a host makes it: load, a session with a phase, unload.
// The phase fills QL_FFPluginDIR, on the heap, which only the unload gives
// back; it reads no registry (this prefix's is not this test's: the DLL's
// RegOpenKeyExW answers "not found"), so it finds no Firefox and changes
// nothing.
void LoadCallUnload() {
    const HMODULE hook = LoadLibraryA("qlffhook.dll");
    ASSERT_NE(hook, nullptr);
    std::optional<ReplacedImport> registry;
    registry.emplace(hook, "advapi32.dll", "RegOpenKeyExW", reinterpret_cast<void*>(NoRegistryKey));
    ASSERT_NE(registry->Original(), nullptr) << "the DLL does not import RegOpenKeyExW";
    using Session = int32_t(QLFFHOOK_CALL*)();
    using Proc = int32_t(QLFFHOOK_CALL*)(const PropertyEntry*, int32_t, int32_t, uintptr_t, LogCallback);
    const auto open =
        reinterpret_cast<Session>(reinterpret_cast<void*>(GetProcAddress(hook, "TeskInstallerCustomHookInitSession")));
    const auto proc =
        reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(hook, "TeskInstallerCustomHookProc")));
    const auto close =
        reinterpret_cast<Session>(reinterpret_cast<void*>(GetProcAddress(hook, "TeskInstallerCustomHookCloseSession")));
    ASSERT_TRUE(open != nullptr && proc != nullptr && close != nullptr);
    static const PropertyEntry kProperties[] = {{"INSTALLDIR", "C:\\Program Files\\Corvane"}, {nullptr, nullptr}};
    EXPECT_EQ(open(), 0);
    gLines = 0;
    EXPECT_EQ(proc(kProperties, EntryMode_PrePayload, InstallMode_Install, 0, CountLine), 0);
    EXPECT_EQ(gLines, 7) << "the phase did not run its sequence up to the registry";
    EXPECT_EQ(close(), 0);
    registry.reset();  // before the DLL's image goes
    ASSERT_TRUE(FreeLibrary(hook));
    ASSERT_EQ(GetModuleHandleA("qlffhook.dll"), nullptr) << "the DLL stayed loaded";
}

TEST(LoadCycles, ThreeThousandLoadsAndUnloadsLeaveTheProcessAsItWas) {
    constexpr int kCycles = 3000;
    // What the DLL imports from stays loaded in a real host anyway.
    ASSERT_NE(LoadLibraryA("advapi32.dll"), nullptr);
    ASSERT_NE(LoadLibraryA("shell32.dll"), nullptr);
    const int tlsBefore = FreeTlsIndexes();

    LoadCallUnload();
    // The system keeps a little of its own after a first load (loader
    // caches); what counts is that nothing grows with every cycle.
    const long handlesAfterOne = OpenHandles();
    const long long heapAfterOne = HeapBytesInUse();
    for (int cycle = 1; cycle < kCycles && !HasFatalFailure(); ++cycle) LoadCallUnload();
    const long handlesAfterAll = OpenHandles();
    const long long heapAfterAll = HeapBytesInUse();
    const int tlsAfter = FreeTlsIndexes();

    EXPECT_EQ(tlsAfter, tlsBefore) << "free TLS indexes before the first load and after the last";
    EXPECT_EQ(handlesAfterAll, handlesAfterOne) << "handles after one cycle and after " << kCycles;
    EXPECT_EQ(heapAfterAll, heapAfterOne) << "heap bytes in use after one cycle and after " << kCycles;
    std::printf("after %d cycles: %d free TLS indexes (%d before), %ld handles, %lld heap bytes in use\n", kCycles,
                tlsAfter, tlsBefore, handlesAfterAll, heapAfterAll);
}

}  // namespace
