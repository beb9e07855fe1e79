// CallNumber.h - which phase call holds the call lock, or held it last: a number that changes with every call.
//
// The call lock (hook/CallLock.h) gives each call that takes it the next
// number; what a call leaves behind and no later call may see (the DLL's
// exception state, dll_runtime/) is recognised by it. Nothing is allocated,
// and nothing can fail.
#pragma once

#include <atomic>
#include <cstdint>

namespace call_number {

namespace detail {
// One word of the DLL's data, constant-initialized: loading and unloading
// the library do nothing to it. Only Advance writes it.
inline std::atomic<uint32_t> calls{0};
}  // namespace detail

// The number of the call that holds the call lock, or held it last.
inline uint32_t Current() noexcept { return detail::calls.load(std::memory_order_relaxed); }

// The call that has just taken the call lock is the next one.
inline void Advance() noexcept { detail::calls.fetch_add(1, std::memory_order_relaxed); }

}  // namespace call_number
