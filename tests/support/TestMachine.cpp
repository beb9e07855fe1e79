// TestMachine.cpp - what the test machines of both platforms share.
#include "TestMachine.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "HeldFiles.h"
#include "Process.h"

// Every kind of hold passes through here; a refused hold throws std::runtime_error with the path
// in UTF-8 and the refusal's reason, so the test stops at its setup.
void TestMachine::Hold(const std::u16string& path, const platform::FileHold& hold) {
    platform::HoldRefusal refusal;
    if (!holds_->Hold(path, hold, &refusal)) throw std::runtime_error(Utf8Of(path) + " " + refusal.why);
}

// Only access and sharing are set; the hold's kind stays at FileHold's default.
void TestMachine::HoldOpen(const std::u16string& path, uint32_t access, uint32_t sharing) {
    platform::FileHold hold;
    hold.access = access;
    hold.sharing = sharing;
    Hold(path, hold);
}

void TestMachine::HoldFolderOpen(const std::u16string& path, uint32_t sharing) {
    platform::FileHold hold;
    hold.kind = platform::FileHold::Kind::kOpenFolder;
    hold.sharing = sharing;
    Hold(path, hold);
}

// Only the kind is set; access and sharing stay at FileHold's defaults.
void TestMachine::LoadAsLibrary(const std::u16string& path) {
    platform::FileHold hold;
    hold.kind = platform::FileHold::Kind::kLoadedLibrary;
    Hold(path, hold);
}

void TestMachine::MapIntoMemory(const std::u16string& path) {
    platform::FileHold hold;
    hold.kind = platform::FileHold::Kind::kMapped;
    Hold(path, hold);
}

void TestMachine::CloseHeldFiles() { holds_->LetGo(); }

// A missing or unreadable module reads as no bytes, which is turned into an exception rather than
// writing an empty file as the library.
void TestMachine::WriteLibrary(const std::u16string& path) {
    // A module of this build, one that teskhost's tests already load: a DLL on Windows.
    std::ifstream in(FileBesideTest("hookless.module"), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.empty()) throw std::runtime_error("no hookless.module beside the test");
    WriteFile(path, bytes);
}

// The same little-endian layout as recording::SetText; u"A" gives 41 00 00 00, or 41 00 where
// terminated is false.
std::vector<uint8_t> Utf16Bytes(const std::u16string& text, bool terminated) {
    std::vector<uint8_t> bytes;
    for (char16_t unit : text) {
        bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    if (terminated) bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

std::string Utf8Of(const std::u16string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A high surrogate is joined with the unit after it: D83D DE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = 0x1F600, written below as F0 9F 98 80. A high surrogate at the very end is
        // encoded alone, as three bytes.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

bool WineDeviates(const platform::WineDeviation& deviation) {
    // asRootOnly chooses which check applies, and only a deviation that shows here is printed, so
    // the test's output names each known difference met.
    if (!(deviation.asRootOnly ? WineAsRoot() : UnderWine())) return false;
    std::printf("known difference %s: Windows: %s; Wine: %s\n", deviation.name, deviation.windows, deviation.wine);
    return true;
}
