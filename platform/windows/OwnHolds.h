// OwnHolds.h - the files and folders that this program holds open, so that a prediction names it as their holder.
//
// A hold that keeps a handle open shows in what opens refuse, but not who
// holds it: Windows XP documents no way to name the program that holds a
// file open (Wine neither). Where the holder is this program itself
// (teskhost --in-use, --folder-in-use), it knows so: HeldFiles.h notes each
// such hold here as it makes it, and forgets it as it lets go. A library loaded, and a file mapped as data, are
// found in the programs' memory instead (MappedViews.h).
#pragma once

#include <string>
#include <vector>

#include "FileHold.h"
#include "windows/FileIdentity.h"

namespace platform::windows {

// Notes that this program holds the file or folder `path` open with `hold`
// (kOpen or kOpenFolder), until ForgetOwnOpenHold. False where the file's
// identity cannot be read: nothing is noted. *identity is the identity noted.
bool NoteOwnOpenHold(const std::u16string& path, const FileHold& hold, FileIdentity* identity);

// Forgets one note of `hold` on the file or folder of `identity`: this
// program has let go of it (whatever names the file now, if any).
void ForgetOwnOpenHold(const FileIdentity& identity, const FileHold& hold);

// This program's noted holds on the file or folder that `path` names, by its
// identity (FileIdentity.h), each with this program as the holder.
std::vector<Holder> OwnOpenHoldsOn(const std::u16string& path);

// This program as a holder: its process id and its program file's name
// ("teskhost.exe").
Holder ThisProgramAsHolder();

}  // namespace platform::windows
