// WindowsNames.h - names as Windows compares and lists them (its upper-case table, NTFS' order), and those it keeps.
//
// One rule for the emulated machine's files and registry, teskhost's payload
// and the dry run, on both platforms. The table is Windows' own kind:
// Unicode's simple upper-case mapping of each UTF-16 unit where it goes both
// ways, so that no unit outside ASCII folds into ASCII (the dotless i U+0131
// and the long s U+017F stay as they are, as do the micro sign, the final
// sigma and the sharp s). It is fixed in the source (UpcaseTable.inc, made by
// scripts/make-upcase-table.py), whatever the C library's locale data say,
// and is the same as Wine 8.0's RtlUpcaseUnicodeChar for all 65,536 units
// (the 32-bit suite checks it).
#pragma once

#include <string>

namespace platform {

// The upper case of one UTF-16 unit; a surrogate is its own.
char16_t UpcaseUnit(char16_t unit);

// Every unit of `name` upper-cased on its own.
std::u16string UpcaseName(std::u16string name);

// Whether two names are the same name to Windows: the same length and the
// same units once upper-cased.
bool SameName(const std::u16string& a, const std::u16string& b);

// NTFS' order of names, as FindFirstFile lists a folder: by the upper-cased
// UTF-16 units (a shorter name before a longer one it begins), names that
// differ only in case (which NTFS never holds together, and Wine's folders
// can) by their own units. True when `a` comes before `b`.
bool ListsBefore(const std::u16string& a, const std::u16string& b);

// A key of the file name `name`, given as UTF-8: the same for two names
// exactly when Windows takes them as one name, and ordered as ListsBefore
// orders names (the upper-cased UTF-16 units, each as two bytes, high byte
// first). A name that is not UTF-8 is no name of Windows': its key is its
// bytes behind two NULs, apart from every name that is.
std::string NameKey(const std::string& name);

// Whether Windows takes the file name `name`, in any folder, for one of its
// devices: CON, PRN, AUX, NUL, COM0 to COM9, LPT0 to LPT9, and COM and LPT
// with a superscript 1, 2 or 3, in any letter case, also with blanks before
// an extension and with an extension ("NUL.txt" and "nul .json" are NUL).
bool IsDeviceName(const std::u16string& name);

// Whether Windows makes a file or folder of exactly the name `name`. It
// takes a device's name for the device (IsDeviceName), and drops the blanks
// and periods at a name's end, so that "a." and "a" would be one file.
bool IsNameWindowsKeeps(const std::u16string& name);

}  // namespace platform
