// TestMachine.h - a private machine for one test: registry values and files that it removes afterwards.
//
// Natively it is a fresh machine folder named by TESKHOOK_ROOT; under Wine it
// is keys in the private prefix's registry and a fresh folder on its drive C.
// Paths are Windows paths; keys are paths below HKEY_LOCAL_MACHINE.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FileHold.h"
#include "WineDeviations.h"

namespace platform {
class HeldFiles;
}  // namespace platform

class TestMachine {
public:
    TestMachine();
    ~TestMachine();
    TestMachine(const TestMachine&) = delete;
    TestMachine& operator=(const TestMachine&) = delete;

    // A folder of this test's own, such as "C:\users\x\Temp\qlff-123".
    std::u16string Folder() const;

    // Sets a value with exactly these bytes and this type, creating the key.
    void SetValue(const std::u16string& key, const std::u16string& name, uint32_t type,
                  const std::vector<uint8_t>& bytes);
    // Sets a REG_SZ value: the text as UTF-16LE with its NUL, as regedit stores it.
    void SetString(const std::u16string& key, const std::u16string& name, const std::u16string& text);
    // Creates a key without values.
    void CreateKey(const std::u16string& key);
    // Removes a value, leaving its key (put back after the test on Windows, as SetValue's are).
    void DeleteValue(const std::u16string& key, const std::u16string& name);

    void CreateFolder(const std::u16string& path);
    void WriteFile(const std::u16string& path, const std::string& bytes);
    // Writes the bytes of a real library (a DLL of this build on Windows), one
    // that Windows can load.
    void WriteLibrary(const std::u16string& path);
    void SetReadOnly(const std::u16string& path);
    // Marks the file hidden; false where the file system cannot keep it so
    // (natively, one without user extended attributes).
    bool SetHidden(const std::u16string& path);
    // The holds of other running programs on this machine's files, each made
    // through platform/HeldFiles.h (its program unnamed), until
    // CloseHeldFiles() or the machine's end; a hold that cannot be made
    // throws, with the path and why. On Windows they are real (Win32 handles
    // and views of this test program); natively the machine's in-use.txt
    // lists them.
    //
    // Holds the file open as another running program would (an editor, a
    // virus scanner): with `access` (kHoldReading, kHoldWriting) and
    // `sharing` (kShare* of FileHold.h).
    void HoldOpen(const std::u16string& path, uint32_t access = 1, uint32_t sharing = 1);
    // Holds the folder open for listing as another running program would (a
    // directory watcher), sharing `sharing`: on Windows CreateFileW with
    // FILE_FLAG_BACKUP_SEMANTICS.
    void HoldFolderOpen(const std::u16string& path, uint32_t sharing);
    // Loads the library as a running program loads it (a running Firefox its
    // plug-in): on Windows mapped as the loader maps it (an image section),
    // without running its code.
    void LoadAsLibrary(const std::u16string& path);
    // Maps the file into memory as data, as a virus scanner or a resource
    // reader maps it: on Windows a view of it (CreateFileMappingW and
    // MapViewOfFile), its handles closed at once.
    void MapIntoMemory(const std::u16string& path);
    // Lets go of every hold: a name deleted while held goes now. Natively
    // the holds that a test wrote into in-use.txt itself end too.
    void CloseHeldFiles();
    // The file's bytes, or nothing when there is no such file.
    std::optional<std::string> ReadFile(const std::u16string& path) const;
    bool IsFolder(const std::u16string& path) const;
    bool Exists(const std::u16string& path) const;
    // Where a Windows path of this machine lies for the programs of this
    // platform, in UTF-8: inside the machine folder natively, itself on Windows.
    std::string HostPathOf(const std::u16string& path) const;
    // Everything of this machine that a phase could change, as text: every
    // file and folder of the test's own with its bytes, mode or attributes
    // and time, and the registry keys the hook reads. Equal snapshots: an
    // unchanged machine.
    std::string Snapshot() const;
    // The names in a folder, sorted.
    std::vector<std::u16string> List(const std::u16string& path) const;

    struct State;

private:
    void Hold(const std::u16string& path, const platform::FileHold& hold);

    State* state_;
    std::unique_ptr<platform::HeldFiles> holds_;
};

// True where the tests run under Wine as root, which overwrites a read-only
// copy target that Windows refuses; false natively and on Windows.
bool WineAsRoot();

// True where the tests run under Wine, which differs from Windows where the
// tests say so; false natively and on Windows.
bool UnderWine();

// Whether Wine's known deviation `deviation` shows here: under Wine (as root,
// for one that shows only so), never natively or on Windows. Where it does,
// says so on standard output, by the row's name, with both answers.
bool WineDeviates(const platform::WineDeviation& deviation);

// `text` as UTF-8 (surrogate pairs joined), for the tests' own use.
std::string Utf8Of(const std::u16string& text);

// UTF-16LE bytes of `text` followed by a NUL unit.
std::vector<uint8_t> Utf16Bytes(const std::u16string& text, bool terminated = true);
