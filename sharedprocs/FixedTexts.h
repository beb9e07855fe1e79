// FixedTexts.h - the fixed texts of the plug-in work: every line it logs, every name it reads on the machine.
//
// The texts are data, in fixed-texts.json, which the build makes into
// fixed-texts.inc and the scripts read as it stands; each table there
// becomes constants here. The plug-in steps log and read them; teskhost's
// dry run reads the outcome lines back, and the tests and the conformance
// run expect them. Each is a pointer to its literal: the library holds the
// text once, as the literal it would hold anyway, and nothing is built at
// run time.
#pragma once

#include "fixed-texts.inc"

// A row of a table of narrow texts, and of one whose texts are UTF-16 (the
// registry's and the file system's names).
#define QLFF_NARROW_TEXT(name, text) inline constexpr const char* name = text;
#define QLFF_UTF16_TEXT(name, text) inline constexpr const char16_t* name = u"" text;

namespace SharedProcs {

// In front of every line of the plug-in work, with the message at once after it.
FIXED_TEXTS_PREFIX(QLFF_NARROW_TEXT)

namespace text {

// What the steps read: the host property, and registry values under HKEY_LOCAL_MACHINE.
FIXED_TEXTS_PROPERTIES(QLFF_NARROW_TEXT)
FIXED_TEXTS_REGISTRY(QLFF_UTF16_TEXT)

// The files: each piece begins with one backslash and follows its folder as it is.
FIXED_TEXTS_FILES(QLFF_UTF16_TEXT)

// The lines after LogPrefix: each step's entry line, then its outcomes; the
// sequences' opening and closing lines.
FIXED_TEXTS_LINES(QLFF_NARROW_TEXT)

}  // namespace text

}  // namespace SharedProcs

#undef QLFF_NARROW_TEXT
#undef QLFF_UTF16_TEXT
