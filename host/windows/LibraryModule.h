// LibraryModule.h - the loaded hook library's module on Windows, found by its phase entry point.
#pragma once

#include <windows.h>

#include "HostSystem.h"

// The module that holds the library's phase entry point, or null.
HMODULE LibraryModule(const HookEntryPoints& entryPoints);
