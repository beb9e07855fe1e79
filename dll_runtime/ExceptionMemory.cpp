// ExceptionMemory.cpp - memory for the shipped DLL's exceptions: the heap, else a reserve inside the DLL.
//
// libstdc++ takes an exception's memory from malloc and, when the heap is
// exhausted, from an emergency pool. That pool (about 70 KB) is allocated,
// and a semaphore created to guard it, every time the DLL loads, and neither
// is ever given back. These definitions, found before the library's, keep
// its rule (the heap first, a reserve once the heap is exhausted) with a
// reserve that is part of the DLL's own zero-initialized data: nothing is
// allocated or created when the DLL loads, nothing is kept when it unloads,
// and "out of memory" can still be thrown when no memory is left.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "CallNumber.h"
#include "ExceptionHeader.h"

namespace {

// Enough for the exceptions that are alive at once inside a phase call: the
// one being handled, and one a host's callback may throw from its handler.
// Every exception the DLL throws is a few bytes long.
constexpr std::size_t kReserveBlocks = 8;
constexpr std::size_t kReserveBlockSize = 256;

struct alignas(RefcountedExceptionHeader) ReserveBlock {
    unsigned char bytes[kReserveBlockSize];
};

ReserveBlock reserve[kReserveBlocks];
// For each block: 0 while it is free, else the call that took it, plus one.
// No exception outlives its call, so a block that an earlier call took and a
// host's exception handling never let it give back is free again.
std::atomic<uint32_t> reserveTakenBy[kReserveBlocks];

void* TakeReserveBlock(std::size_t size) noexcept {
    if (size > kReserveBlockSize) return nullptr;
    const uint32_t thisCall = call_number::Current() + 1;
    for (std::size_t i = 0; i < kReserveBlocks; ++i) {
        uint32_t takenBy = reserveTakenBy[i].load(std::memory_order_relaxed);
        if (takenBy != thisCall && reserveTakenBy[i].compare_exchange_strong(takenBy, thisCall)) {
            return reserve[i].bytes;
        }
    }
    return nullptr;
}

// Gives `block` back if it is one of the reserve's; false if it is not.
bool GiveBackReserveBlock(void* block) noexcept {
    for (std::size_t i = 0; i < kReserveBlocks; ++i) {
        if (block == reserve[i].bytes) {
            reserveTakenBy[i].store(0, std::memory_order_release);
            return true;
        }
    }
    return false;
}

}  // namespace

namespace __cxxabiv1 {

extern "C" void* __cxa_allocate_exception(std::size_t thrownSize) noexcept {
    constexpr std::size_t kHeader = sizeof(RefcountedExceptionHeader);
    if (thrownSize > SIZE_MAX - kHeader) std::terminate();
    void* block = std::malloc(thrownSize + kHeader);
    if (block == nullptr) block = TakeReserveBlock(thrownSize + kHeader);
    // As the library does when its emergency pool is used up too.
    if (block == nullptr) std::terminate();
    std::memset(block, 0, kHeader);
    return static_cast<unsigned char*>(block) + kHeader;
}

extern "C" void __cxa_free_exception(void* thrownObject) noexcept {
    void* block = static_cast<unsigned char*>(thrownObject) - sizeof(RefcountedExceptionHeader);
    if (!GiveBackReserveBlock(block)) std::free(block);
}

}  // namespace __cxxabiv1
