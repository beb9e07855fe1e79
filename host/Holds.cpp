// Holds.cpp - teskhost's holds for its run, made through the platform's holds in the order Windows needs.
#include "Holds.h"

#include "HeldFiles.h"
#include "Unicode.h"

namespace {

// Whether the hold keeps no handle open: a library loaded, a file mapped.
bool KeepsNoHandle(const HeldFile& held) {
    return held.hold.kind == platform::FileHold::Kind::kLoadedLibrary ||
           held.hold.kind == platform::FileHold::Kind::kMapped;
}

}  // namespace

bool HoldFiles(const std::vector<HeldFile>& holds, std::string* error) {
    if (holds.empty()) return true;
    // teskhost's own, for the rest of its run: they end with this static,
    // as main returns, before the exit status is known.
    static platform::HeldFiles held(platform::HoldsOf::kThisProgram);
    // Those that keep no handle first, as made before the others: the open
    // each needs is closed at once, and no later open sees it, so a file
    // can be mapped that another hold keeps open without sharing reading.
    for (const bool noHandle : {true, false}) {
        for (const HeldFile& one : holds) {
            if (KeepsNoHandle(one) != noHandle) continue;
            platform::HoldRefusal refusal;
            if (!held.Hold(platform::DecodeUtf8(one.path.data(), one.path.size()), one.hold, &refusal)) {
                *error = std::string(HoldOption(one.hold.kind)) + " '" + one.path + "' " + refusal.why;
                return false;
            }
        }
    }
    return true;
}
