// OwnHolds.cpp - this program's own open holds, by the identity of the file or folder held.
#include "windows/OwnHolds.h"

#include <utility>
#include <vector>

#include "windows/FileIdentity.h"
#include "windows/Owned.h"

namespace platform::windows {

namespace {

// Each note pairs the hold with the file's identity as read when noted, so a later path of another
// name, case or link finds it.
struct OwnHold {
    FileIdentity identity;
    FileHold hold;
};

// This program's, noted as the holds are made (teskhost's before the first call).
std::vector<OwnHold>& Noted() {
    static std::vector<OwnHold> holds;
    return holds;
}

}  // namespace

bool NoteOwnOpenHold(const std::u16string& path, const FileHold& hold, FileIdentity* identity) {
    if (!IdentityOf(W(path), identity)) return false;
    Noted().push_back({*identity, hold});
    return true;
}

// Only the first note matching identity, kind, access and sharing is erased: two equal holds need
// two calls, and no match changes nothing.
void ForgetOwnOpenHold(const FileIdentity& identity, const FileHold& hold) {
    std::vector<OwnHold>& noted = Noted();
    for (auto own = noted.begin(); own != noted.end(); ++own) {
        if (own->identity == identity && own->hold.kind == hold.kind && own->hold.access == hold.access &&
            own->hold.sharing == hold.sharing) {
            noted.erase(own);
            return;
        }
    }
}

std::vector<Holder> OwnOpenHoldsOn(const std::u16string& path) {
    std::vector<Holder> holders;
    FileIdentity identity;
    // With no notes, the identity is not read at all.
    if (Noted().empty() || !IdentityOf(W(path), &identity)) return holders;
    for (const OwnHold& own : Noted()) {
        if (!(own.identity == identity)) continue;
        Holder holder = ThisProgramAsHolder();
        holder.hold = own.hold;
        holders.push_back(std::move(holder));
    }
    return holders;
}

Holder ThisProgramAsHolder() {
    Holder holder;
    holder.processId = GetCurrentProcessId();
    wchar_t self[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring name(self, length);
    // Where the name has no slash, npos + 1 wraps to 0 and the whole name is kept.
    name = name.substr(name.find_last_of(L"\\/") + 1);
    // With a length of -1 the size counts the NUL: "teskhost.exe" gives 13, and the string is cut
    // back to 12. The image stays empty where conversion fails or the name is empty.
    const int size = WideCharToMultiByte(CP_UTF8, 0, name.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (size > 1) {
        holder.image.resize(static_cast<std::size_t>(size));
        WideCharToMultiByte(CP_UTF8, 0, name.c_str(), -1, &holder.image[0], size, nullptr, nullptr);
        holder.image.resize(static_cast<std::size_t>(size - 1));
    }
    return holder;
}

}  // namespace platform::windows
