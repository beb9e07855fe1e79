// ThreadEnd.h - a thread that ends in the middle of what it runs, as a host's thread may end inside a phase call.
#pragma once

// Runs call() on a thread of its own and returns once that thread has ended.
// EndThisThread, called on it, ends it at once: nothing on its stack is
// unwound, no destructor runs, and whatever it owns is left as it is.
// Windows: ExitThread. POSIX: the thread's exit system call, which the C
// library never sees (its robust mutexes are then left to the next taker).
void RunOnAThreadOfItsOwn(void (*call)());
[[noreturn]] void EndThisThread();
