// WineDeviations.h - where 32-bit Wine 8.0 answers otherwise than Windows documents: wine-deviations.json's rows.
//
// The emulation and the predictions follow Windows. Each deviation is one
// row of data, named here as a constant (platform::wine::kOverwritesHiddenFile),
// so that a note or a test that meets one names its row, and the
// conformance run finds the same row by its cause.
#pragma once

#include "wine-deviations.inc"

namespace platform {

struct WineDeviation {
    const char* name;     // the row's name, as below
    const char* cause;    // as the conformance run names it
    const char* calls;    // the Win32 calls it touches
    const char* windows;  // what Windows documents
    const char* wine;     // what Wine answers instead
    bool asRootOnly;      // shown only where Wine runs as root
};

#define QLFF_WINE_DEVIATION(name, cause, calls, windows, wine, asRootOnly) \
    inline constexpr WineDeviation name{#name, cause, calls, windows, wine, asRootOnly};

namespace wine {

WINE_DEVIATIONS_KNOWN(QLFF_WINE_DEVIATION)

}  // namespace wine

#undef QLFF_WINE_DEVIATION

}  // namespace platform
