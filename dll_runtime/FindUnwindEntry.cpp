// FindUnwindEntry.cpp - the unwinder finds the DLL's code in the DLL's own unwind tables, read where they lie.
//
// For each return address it unwinds through, libgcc's unwinder asks
// _Unwind_Find_FDE for the address's frame description entry (FDE). libgcc's
// own answer comes from a registry of tables that MinGW's start-up files
// (crtbegin.o, crtend.o) fill when a DLL loads: that registry creates a
// semaphore at every load and never closes it, sorts the tables into memory
// it allocates, and stays empty when the host has MinGW's shared
// libgcc_s_dw2-1.dll loaded, because the start-up files then register the
// tables with that one instead. This definition, found before libgcc's, walks
// the DLL's own .eh_frame section in place: nothing registered, locked,
// allocated or created, and the same answer in every host; the DLL links
// without those start-up files (dll_runtime/CMakeLists.txt). No exception leaves a
// phase call, so an exception raised in the DLL only ever unwinds through the
// DLL's own code.
#include <cstdint>
#include <cstring>

#include "windows/WindowsSupport.h"

extern "C" {
// Where the DLL's unwind tables begin (UnwindTablesBegin.cpp), and the DLL's
// own image, as the linker provides it.
extern const unsigned char qlffUnwindTablesBegin[];
extern const IMAGE_DOS_HEADER __ImageBase;

// What the unwinder learns with an FDE, as libgcc declares it.
struct dwarf_eh_bases {
    void* tbase;
    void* dbase;
    void* func;
};
}

namespace {

// DWARF pointer encodings (DW_EH_PE_*) that GCC writes into .eh_frame.
constexpr uint8_t kAbsPtr = 0x00;
constexpr uint8_t kUleb128 = 0x01;
constexpr uint8_t kUdata2 = 0x02;
constexpr uint8_t kUdata4 = 0x03;
constexpr uint8_t kUdata8 = 0x04;
constexpr uint8_t kSleb128 = 0x09;
constexpr uint8_t kSdata2 = 0x0a;
constexpr uint8_t kSdata4 = 0x0b;
constexpr uint8_t kSdata8 = 0x0c;
constexpr uint8_t kPcRelative = 0x10;
constexpr uint8_t kIndirect = 0x80;
constexpr uint8_t kUnknownEncoding = 0xff;

// Bytes of the tables between `at` and `end`, read without reading past `end`.
struct Reader {
    const uint8_t* at;
    const uint8_t* end;

    bool Has(std::size_t bytes) const { return static_cast<std::size_t>(end - at) >= bytes; }

    bool Fixed(std::size_t bytes, uint64_t* value) {
        if (!Has(bytes)) return false;
        uint64_t read = 0;
        std::memcpy(&read, at, bytes);  // little-endian, as the tables are
        at += bytes;
        *value = read;
        return true;
    }

    bool Leb128(bool isSigned, uint64_t* value) {
        uint64_t read = 0;
        unsigned shift = 0;
        uint8_t byte = 0;
        do {
            if (!Has(1) || shift >= 64) return false;
            byte = *at++;
            read |= static_cast<uint64_t>(byte & 0x7f) << shift;
            shift += 7;
        } while ((byte & 0x80) != 0);
        if (isSigned && shift < 64 && (byte & 0x40) != 0) read |= ~uint64_t{0} << shift;
        *value = read;
        return true;
    }

    // A value in one of the encodings above, relative to where it is stored
    // if its encoding says so; an indirect value is not followed. False for an
    // encoding that GCC does not write here.
    bool Encoded(uint8_t encoding, uintptr_t* value) {
        const uint8_t* const start = at;
        uint64_t raw = 0;
        bool read = false;
        switch (encoding & 0x0f) {
            case kAbsPtr:
            case kUdata4:
            case kSdata4:
                read = Fixed(4, &raw);
                break;
            case kUdata2:
                read = Fixed(2, &raw);
                break;
            case kSdata2:
                read = Fixed(2, &raw);
                raw = static_cast<uint64_t>(static_cast<int16_t>(raw));
                break;
            case kUdata8:
            case kSdata8:
                read = Fixed(8, &raw);
                break;
            case kUleb128:
                read = Leb128(false, &raw);
                break;
            case kSleb128:
                read = Leb128(true, &raw);
                break;
            default:
                return false;
        }
        if (!read) return false;
        uintptr_t result = static_cast<uintptr_t>(raw);
        switch (encoding & 0x70) {
            case 0:
                break;
            case kPcRelative:
                result += reinterpret_cast<uintptr_t>(start);
                break;
            default:
                return false;
        }
        *value = result;
        return true;
    }

    bool Skip(std::size_t bytes) {
        if (!Has(bytes)) return false;
        at += bytes;
        return true;
    }
};

// The image section that holds the tables: they end at its end at the latest.
bool FindTables(const uint8_t** begin, const uint8_t** end) {
    const auto* const image = reinterpret_cast<const uint8_t*>(&__ImageBase);
    const auto* const headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + __ImageBase.e_lfanew);
    const uintptr_t tables = reinterpret_cast<uintptr_t>(qlffUnwindTablesBegin) - reinterpret_cast<uintptr_t>(image);
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(headers);
    for (WORD i = 0; i < headers->FileHeader.NumberOfSections; ++i, ++section) {
        if (tables >= section->VirtualAddress && tables - section->VirtualAddress < section->Misc.VirtualSize) {
            *begin = image + tables;
            *end = image + section->VirtualAddress + section->Misc.VirtualSize;
            return true;
        }
    }
    return false;
}

// How the FDEs of the common information entry (CIE) whose body (after its
// length) is `body` encode their addresses: what its "R" augmentation says,
// an absolute pointer without one, as libgcc reads it.
uint8_t FdeEncoding(Reader body) {
    uint64_t unused = 0;
    uint8_t version = 0;
    if (!body.Skip(4) || !body.Has(1)) return kUnknownEncoding;  // the CIE id
    version = *body.at++;
    const char* const augmentation = reinterpret_cast<const char*>(body.at);
    while (body.Has(1) && *body.at != 0) ++body.at;
    if (!body.Skip(1)) return kUnknownEncoding;
    if (version >= 4 && !body.Skip(2)) return kUnknownEncoding;  // address and segment sizes
    if (augmentation[0] != 'z') return kAbsPtr;
    if (!body.Leb128(false, &unused) || !body.Leb128(true, &unused)) return kUnknownEncoding;   // alignments
    if (!(version == 1 ? body.Skip(1) : body.Leb128(false, &unused))) return kUnknownEncoding;  // return column
    if (!body.Leb128(false, &unused)) return kUnknownEncoding;  // the augmentation data's length
    for (const char* letter = augmentation + 1;; ++letter) {
        uintptr_t personality = 0;
        switch (*letter) {
            case 'R':
                return body.Has(1) ? *body.at : kUnknownEncoding;
            case 'P': {
                if (!body.Has(1)) return kUnknownEncoding;
                const uint8_t personalityEncoding = *body.at++;
                if (!body.Encoded(static_cast<uint8_t>(personalityEncoding & ~kIndirect), &personality)) {
                    return kUnknownEncoding;
                }
                break;
            }
            case 'L':
            case 'B':
                if (!body.Skip(1)) return kUnknownEncoding;
                break;
            default:
                return kAbsPtr;
        }
    }
}

}  // namespace

extern "C" const void* _Unwind_Find_FDE(void* pc, dwarf_eh_bases* bases) {
    const uint8_t* tables = nullptr;
    const uint8_t* end = nullptr;
    if (!FindTables(&tables, &end)) return nullptr;
    const uintptr_t address = reinterpret_cast<uintptr_t>(pc);
    for (Reader entry{tables, end};;) {
        const uint8_t* const start = entry.at;
        uint64_t length = 0;
        // A zero length ends the tables; 64-bit DWARF never occurs in a 32-bit DLL.
        if (!entry.Fixed(4, &length) || length == 0 || length == 0xffffffff ||
            !entry.Has(static_cast<std::size_t>(length))) {
            return nullptr;
        }
        Reader body{entry.at, entry.at + static_cast<std::size_t>(length)};
        entry.at += static_cast<std::size_t>(length);
        uint64_t cieOffset = 0;
        if (!body.Fixed(4, &cieOffset) || cieOffset == 0) continue;  // a CIE
        // An FDE: its CIE lies cieOffset bytes before that field, and before this entry.
        const uint8_t* const field = body.at - 4;
        if (cieOffset > static_cast<uint64_t>(start - tables) + 4) continue;
        const uint8_t* const cie = field - static_cast<std::size_t>(cieOffset);
        uint64_t cieLength = 0;
        Reader cieReader{cie, end};
        if (cie >= start || !cieReader.Fixed(4, &cieLength) || !cieReader.Has(static_cast<std::size_t>(cieLength))) {
            continue;
        }
        const uint8_t encoding = FdeEncoding(Reader{cieReader.at, cieReader.at + static_cast<std::size_t>(cieLength)});
        uintptr_t begin = 0;
        uintptr_t range = 0;
        if (encoding == kUnknownEncoding || !body.Encoded(encoding, &begin) || !body.Encoded(encoding & 0x0f, &range)) {
            continue;
        }
        // A function the link left out has its entry at address 0.
        if (begin != 0 && address - begin < range) {
            bases->tbase = nullptr;
            bases->dbase = nullptr;
            bases->func = reinterpret_cast<void*>(begin);
            return start;
        }
    }
}
