// Threads.cpp - the call mutex, from POSIX threads.
#include <errno.h>
#include <pthread.h>

#include "Platform.h"

namespace platform {

namespace {

// Made once, at the first take, and never destroyed: a phase called after
// the library's static destructors (from another library's, as the process
// exits) still finds it.
pthread_once_t callMutexMade = PTHREAD_ONCE_INIT;
pthread_mutex_t callMutex;
bool callMutexUsable = false;

// Error-checking: its owner's take answers EDEADLK instead of waiting for
// itself. Robust: a thread that ends owning it leaves it to the next taker
// with EOWNERDEAD.
void MakeCallMutex() {
    pthread_mutexattr_t attributes;
    if (pthread_mutexattr_init(&attributes) != 0) return;
    callMutexUsable = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ERRORCHECK) == 0 &&
                      pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
                      pthread_mutex_init(&callMutex, &attributes) == 0;
    pthread_mutexattr_destroy(&attributes);
}

}  // namespace

CallMutex TakeCallMutex(bool wait) {
    pthread_once(&callMutexMade, MakeCallMutex);
    if (!callMutexUsable) return CallMutex::kNone;
    switch (wait ? pthread_mutex_lock(&callMutex) : pthread_mutex_trylock(&callMutex)) {
        case 0:
            return CallMutex::kTaken;
        case EOWNERDEAD:
            // The ended owner's call is over: each call sets again whatever it reads.
            pthread_mutex_consistent(&callMutex);
            return CallMutex::kTaken;
        case EDEADLK:
            return CallMutex::kOwnedByThisThread;
        case EBUSY:
            return CallMutex::kOwnedByAnotherThread;
        default:
            return CallMutex::kNone;
    }
}

// An error-checking mutex refuses (EPERM) a thread that does not own it.
void ReleaseCallMutex() {
    if (callMutexUsable) pthread_mutex_unlock(&callMutex);
}

bool CallerHoldsLoaderLock() { return false; }  // the dynamic linker's lock is not visible

int32_t CallWithUnwindNotice(int32_t (*body)(void*), void* argument, void (*)()) { return body(argument); }

void CloseCallMutex() {}

}  // namespace platform
