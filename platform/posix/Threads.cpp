// Threads.cpp - the call mutex, from POSIX threads.
#include <errno.h>
#include <pthread.h>

#include <atomic>

#include "Platform.h"

namespace platform {

namespace {

// Made once, at the first take, and never destroyed: a phase called after
// the library's static destructors (from another library's, as the process
// exits) still finds it.
pthread_once_t callMutexMade = PTHREAD_ONCE_INIT;
pthread_mutex_t callMutex;
bool callMutexUsable = false;

// The thread that owns the call mutex, or none (a value no thread has):
// written by the owner after its take, cleared before its release. A child
// of fork() reads it to learn whether its one thread owned the mutex.
std::atomic<pthread_t> callMutexOwner{};

// Error-checking: its owner's take answers EDEADLK instead of waiting for
// itself. Robust: a thread that ends owning it leaves it to the next taker
// with EOWNERDEAD.
bool InitCallMutex() {
    pthread_mutexattr_t attributes;
    if (pthread_mutexattr_init(&attributes) != 0) return false;
    const bool made = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ERRORCHECK) == 0 &&
                      pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
                      pthread_mutex_init(&callMutex, &attributes) == 0;
    pthread_mutexattr_destroy(&attributes);
    return made;
}

// fork() copies the mutex as it is: where a thread owned it, the child has
// no such thread, and would wait for it for ever. The child makes the mutex
// anew (glibc gives the child an empty list of robust mutexes, so the old
// one is on none), owned by its one thread where that thread forked from
// inside a call: that call goes on in the child, and lets go as it returns.
void MakeCallMutexAnewInChild() {
    const bool forkedInsideACall = pthread_equal(callMutexOwner.load(std::memory_order_relaxed), pthread_self()) != 0;
    callMutexOwner.store(pthread_t{}, std::memory_order_relaxed);
    callMutexUsable = InitCallMutex();
    if (callMutexUsable && forkedInsideACall && pthread_mutex_lock(&callMutex) == 0) {
        callMutexOwner.store(pthread_self(), std::memory_order_relaxed);
    }
}

// The child's handler goes with the library when it is unloaded (glibc
// registers it for this library's own object).
void MakeCallMutex() {
    callMutexUsable = InitCallMutex();
    if (callMutexUsable) (void)pthread_atfork(nullptr, nullptr, MakeCallMutexAnewInChild);
}

CallMutex Taken() {
    callMutexOwner.store(pthread_self(), std::memory_order_relaxed);
    return CallMutex::kTaken;
}

}  // namespace

CallMutex TakeCallMutex(bool wait) {
    pthread_once(&callMutexMade, MakeCallMutex);
    if (!callMutexUsable) return CallMutex::kNone;
    switch (wait ? pthread_mutex_lock(&callMutex) : pthread_mutex_trylock(&callMutex)) {
        case 0:
            return Taken();
        case EOWNERDEAD:
            // The ended owner's call is over: each call sets again whatever it reads.
            pthread_mutex_consistent(&callMutex);
            return Taken();
        case EDEADLK:
            return CallMutex::kOwnedByThisThread;
        case EBUSY:
            return CallMutex::kOwnedByAnotherThread;
        default:
            return CallMutex::kNone;
    }
}

void ReleaseCallMutex() {
    if (!callMutexUsable || pthread_equal(callMutexOwner.load(std::memory_order_relaxed), pthread_self()) == 0) return;
    callMutexOwner.store(pthread_t{}, std::memory_order_relaxed);
    pthread_mutex_unlock(&callMutex);
}

bool CallerHoldsLoaderLock() { return false; }  // the dynamic linker's lock is not visible

int32_t CallWithUnwindNotice(int32_t (*body)(void*), void* argument, void (*)()) { return body(argument); }

void CloseCallMutex() {}

}  // namespace platform
