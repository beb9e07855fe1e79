// GlobalObjects.h - the constructors and destructors of the DLL's C++ globals, run by the DLL's entry point.
#pragma once

// Runs the constructors the link gathered (.ctors), in the order GCC's start-up
// runs them. A global with a destructor registers it (atexit) as it is made.
void ConstructGlobals() noexcept;

// Runs the registered destructors, the last registered first, and what the
// link gathered in .dtors.
void DestroyGlobals() noexcept;
