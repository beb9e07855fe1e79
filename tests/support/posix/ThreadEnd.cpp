// ThreadEnd.cpp - a thread that ends in the middle of what it runs, from the kernel.
#include "ThreadEnd.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

void* Run(void* call) {
    (*static_cast<void (**)()>(call))();
    return nullptr;
}

}  // namespace

// The kernel clears the thread's id when it ends, which pthread_join waits for.
void RunOnAThreadOfItsOwn(void (*call)()) {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, Run, static_cast<void*>(&call)) == 0) pthread_join(thread, nullptr);
}

void EndThisThread() {
    for (;;) syscall(SYS_exit, 0);
}
