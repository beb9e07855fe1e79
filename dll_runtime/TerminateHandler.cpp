// TerminateHandler.cpp - the shipped DLL's terminate handler: abort, print nothing.
//
// libstdc++'s default handler prints the demangled type of an uncaught
// exception to standard error, and so links in the demangler and printf's
// formatter: a third of the DLL. No exception leaves the hook, and a host
// installer has no standard error to read; should terminate ever run, this
// definition, found before the library's, aborts the process at once.
#include <cstdlib>

namespace __gnu_cxx {

[[noreturn]] void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx
