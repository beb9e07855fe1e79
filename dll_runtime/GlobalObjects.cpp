// GlobalObjects.cpp - the DLL's C++ globals: constructors listed by the link, destructors kept in the DLL's own data.
//
// GCC puts a pointer to each object file's initializer in .ctors, which the
// linker gathers between __CTOR_LIST__ (-1, or the count) and a null entry,
// and the initializer registers the destructors of its globals with atexit;
// a function marked as a destructor goes to .dtors, gathered the same way.
// This atexit, found before the C runtime's, keeps them in a table of the
// DLL's zero-initialized data: nothing is allocated, locked or created when
// the DLL loads, and registering cannot fail while the table has room. The
// DLL has two such globals (sharedprocs/SharedState.cpp); a global registered
// beyond the table's room is never destroyed, and its memory stays when the
// DLL is unloaded, which the load and unload cycles test would show.
#include "GlobalObjects.h"

#include <cstddef>

using GlobalFunction = void (*)();

extern "C" {
// The linker's lists: [-1 or count, functions..., null].
extern GlobalFunction __CTOR_LIST__[];
extern GlobalFunction __DTOR_LIST__[];
}

namespace {

constexpr std::size_t kMostDestructors = 16;
GlobalFunction destructors[kMostDestructors];
std::size_t destructorCount = 0;

}  // namespace

extern "C" int __cdecl atexit(GlobalFunction destructor) {
    if (destructorCount == kMostDestructors) return -1;
    destructors[destructorCount++] = destructor;
    return 0;
}

void ConstructGlobals() noexcept {
    std::size_t count = reinterpret_cast<std::size_t>(__CTOR_LIST__[0]);
    if (count == static_cast<std::size_t>(-1)) {
        for (count = 0; __CTOR_LIST__[count + 1] != nullptr; ++count) {}
    }
    for (std::size_t i = count; i >= 1; --i) __CTOR_LIST__[i]();
}

void DestroyGlobals() noexcept {
    for (GlobalFunction* destructor = __DTOR_LIST__ + 1; *destructor != nullptr; ++destructor) (*destructor)();
    while (destructorCount > 0) destructors[--destructorCount]();
}
