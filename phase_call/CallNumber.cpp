// CallNumber.cpp - the number of the phase call that holds the call lock: one word of the DLL's data.
#include "CallNumber.h"

#include <atomic>

namespace {

// Constant-initialized: loading and unloading the library do nothing to it.
std::atomic<uint32_t> calls{0};

}  // namespace

uint32_t call_number::Current() noexcept { return calls.load(std::memory_order_relaxed); }

void call_number::Advance() noexcept { calls.fetch_add(1, std::memory_order_relaxed); }
