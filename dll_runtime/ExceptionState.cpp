// ExceptionState.cpp - the shipped DLL's C++ exception state: one object, owned by the phase call in progress.
//
// The C++ runtime keeps the exceptions being handled (the Itanium C++ ABI's
// __cxa_eh_globals) per thread, and libstdc++ on MinGW does so in emulated
// thread-local storage: a TLS index taken at the first throw after each load
// and never given back, and per thread a block allocated at its first throw,
// the process aborted when that allocation fails. The DLL needs none of it:
// an exception is raised only inside a phase call, which holds the call lock
// (hook/CallLock.h) from before its first throw until after its last catch, and no
// exception leaves the call. So the state belongs to the call in progress,
// and one object that nothing allocates serves every thread in turn. These
// definitions, found before the library's, replace its per-thread ones.
#include <cxxabi.h>

#include <cstdint>

#include "CallNumber.h"

namespace __cxxabiv1 {

// The layout the Itanium C++ ABI gives it (2.2.2, "Caught Exception Stack").
struct __cxa_eh_globals {
    __cxa_exception* caughtExceptions;
    unsigned int uncaughtExceptions;
};

namespace {

// Zero-initialized before any code of the DLL runs; no constructor, no
// destructor. `call` is the call that used it last.
struct {
    __cxa_eh_globals globals;
    uint32_t call;
} callExceptionState;

// The state for the call in progress. A call that a host's exception
// handling unwound, or whose thread ended, may have left an exception in it;
// none outlives its call, so the next call starts from nothing.
__cxa_eh_globals* ExceptionStateOfThisCall() noexcept {
    const uint32_t call = call_number::Current();
    if (callExceptionState.call != call) {
        callExceptionState.globals = __cxa_eh_globals{};
        callExceptionState.call = call;
    }
    return &callExceptionState.globals;
}

}  // namespace

extern "C" __cxa_eh_globals* __cxa_get_globals() noexcept { return ExceptionStateOfThisCall(); }

extern "C" __cxa_eh_globals* __cxa_get_globals_fast() noexcept { return ExceptionStateOfThisCall(); }

}  // namespace __cxxabiv1
