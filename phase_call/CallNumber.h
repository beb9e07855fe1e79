// CallNumber.h - which phase call holds the call lock, or held it last: a number that changes with every call.
//
// The call lock (hook/CallLock.h) gives each call that takes it the next
// number; what a call leaves behind and no later call may see (the DLL's
// exception state, dll_runtime/) is recognised by it. Nothing is allocated,
// and nothing can fail.
#pragma once

#include <cstdint>

namespace call_number {

// The number of the call that holds the call lock, or held it last.
uint32_t Current() noexcept;

// The call that has just taken the call lock is the next one.
void Advance() noexcept;

}  // namespace call_number
