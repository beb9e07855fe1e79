// JournalLines.cpp - the journal's plain form of a file call: numbers, and texts as hexadecimal code units.
#include "posix/JournalLines.h"

#include <cstdint>
#include <sstream>

namespace platform::posix {

namespace {

// The form of the lines written here; a line of another form is not read.
constexpr char kForm[] = "q1";

// Only lowercase digits are written, and DigitValue reads only lowercase, so a line written here
// reads back unchanged.
constexpr char kDigits[] = "0123456789abcdef";

// A text as 'u' and four hexadecimal digits a UTF-16 unit, or 'b' and two a byte.
std::string UnitsWord(const std::u16string& text) {
    // An empty text becomes "u" alone, which ReadUnits takes back as empty, because no units leave
    // (1 - 1) % 4 == 0.
    std::string word = "u";
    for (const char16_t unit : text) {
        // The shifts 12, 8, 4 and 0 give four digits, the highest first. For example, u"é" (unit
        // 0x00E9) gives "u00e9". Lone surrogates are written like any other unit.
        for (int shift = 12; shift >= 0; shift -= 4) word += kDigits[(unit >> shift) & 0xF];
    }
    return word;
}

std::string BytesWord(const std::string& text) {
    std::string word = "b";
    for (const char byte : text) {
        // Without the cast to unsigned char, a byte above 0x7F would be negative where char is
        // signed, and its shifted value would not index kDigits. For example, byte 0xC3 gives
        // "c3".
        const auto value = static_cast<unsigned char>(byte);
        word += kDigits[value >> 4];
        word += kDigits[value & 0xF];
    }
    return word;
}

int DigitValue(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    // Uppercase digits are refused, as is any other character.
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    return -1;
}

// The value of `count` hexadecimal digits of `word` at `at`; -1 where one is none.
long HexAt(const std::string& word, std::size_t at, std::size_t count) {
    long value = 0;
    // The caller must keep at + count within the word, since there is no bounds check here.
    // ReadUnits and ReadBytes ensure this through their length checks.
    for (std::size_t i = at; i < at + count; ++i) {
        const int digit = DigitValue(word[i]);
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

bool ReadUnits(const std::string& word, std::u16string* text) {
    // A word whose digits do not split into whole units is refused, which keeps every HexAt read
    // inside the word.
    if (word.empty() || word[0] != 'u' || (word.size() - 1) % 4 != 0) return false;
    text->clear();
    for (std::size_t at = 1; at < word.size(); at += 4) {
        const long unit = HexAt(word, at, 4);
        if (unit < 0) return false;
        // Four hexadecimal digits are at most 0xFFFF, so the unit always fits a char16_t.
        text->push_back(static_cast<char16_t>(unit));
    }
    return true;
}

bool ReadBytes(const std::string& word, std::string* text) {
    if (word.empty() || word[0] != 'b' || (word.size() - 1) % 2 != 0) return false;
    text->clear();
    for (std::size_t at = 1; at < word.size(); at += 2) {
        const long byte = HexAt(word, at, 2);
        if (byte < 0) return false;
        text->push_back(static_cast<char>(byte));
    }
    return true;
}

// Reads one whole number of the words; false where the next word is none.
template <typename Number>
bool ReadNumber(std::istringstream& words, Number* number) {
    std::string word;
    // The >> operator skips blanks, so runs of blanks between words are read as single separators.
    if (!(words >> word) || word.empty()) return false;
    uint64_t value = 0;
    bool negative = false;
    std::size_t at = 0;
    if (word[0] == '-') {
        negative = true;
        at = 1;
    }
    // A lone "-" has no digits and is refused.
    if (at == word.size()) return false;
    for (; at < word.size(); ++at) {
        // The check comes before each multiplication, so value is at most 0xFFFFFFFF * 10 + 9 and
        // never overflows uint64_t.
        if (word[at] < '0' || word[at] > '9' || value > UINT32_MAX) return false;
        value = value * 10 + static_cast<uint64_t>(word[at] - '0');
    }
    // This catches the last digit. For example, "4294967296" passes the loop but is refused here.
    if (value > UINT32_MAX) return false;
    *number = negative ? static_cast<Number>(-static_cast<int64_t>(value)) : static_cast<Number>(value);
    return true;
}

// A kind read as its number, where it is one of `count` kinds.
template <typename Kind>
bool ReadKind(std::istringstream& words, int count, Kind* kind) {
    int value = 0;
    // The number must lie in [0, count). With count 5, for example, "4" is taken and "5" or "-1"
    // is refused.
    if (!ReadNumber(words, &value) || value < 0 || value >= count) return false;
    *kind = static_cast<Kind>(value);
    return true;
}

bool ReadWord(std::istringstream& words, std::string* word) { return static_cast<bool>(words >> *word); }

}  // namespace

std::string JournalLine(const FileCallRecord& record) {
    std::ostringstream line;
    // The order of the words here must match the order of the reads in ReadJournalLine. Each list
    // is preceded by its size, so the reader knows how many items follow.
    line << kForm << ' ' << static_cast<int>(record.function) << ' ' << record.returned << ' ' << record.error << ' '
         << (record.withAttributes ? 1 : 0) << ' ' << record.attributes << ' ' << record.paths.size();
    for (const std::u16string& path : record.paths) line << ' ' << UnitsWord(path);
    line << ' ' << record.changes.size();
    for (const FileChange& change : record.changes) {
        // Each change is five words: kind, folder flag, attributes before, attributes after, and
        // path.
        line << ' ' << static_cast<int>(change.kind) << ' ' << (change.folder ? 1 : 0) << ' ' << change.attributesBefore
             << ' ' << change.attributesAfter << ' ' << UnitsWord(change.path);
    }
    line << ' ' << record.holders.size();
    for (const Holder& holder : record.holders) {
        // The image is a byte string, so it is written with 'b' words, unlike the paths' 'u'
        // words.
        line << ' ' << static_cast<int>(holder.hold.kind) << ' ' << holder.hold.access << ' ' << holder.hold.sharing
             << ' ' << holder.processId << ' ' << BytesWord(holder.image);
    }
    line << '\n';
    return line.str();
}

bool ReadJournalLine(const std::string& line, FileCallRecord* record) {
    std::istringstream words(line);
    std::string word;
    // The form word is checked first, so a line of any other form is refused before anything else
    // is read.
    if (!ReadWord(words, &word) || word != kForm) return false;
    // Fields are read into a local record, so *record is left untouched when any read fails.
    FileCallRecord read;
    int withAttributes = 0;
    std::size_t count = 0;
    if (!ReadKind(words, 5, &read.function) || !ReadNumber(words, &read.returned) || !ReadNumber(words, &read.error) ||
        !ReadNumber(words, &withAttributes) || !ReadNumber(words, &read.attributes) || !ReadNumber(words, &count)) {
        return false;
    }
    read.withAttributes = withAttributes != 0;
    // The count comes from the line itself. A count larger than the words present makes a read
    // fail, and the line is refused.
    for (std::size_t i = 0; i < count; ++i) {
        std::u16string path;
        if (!ReadWord(words, &word) || !ReadUnits(word, &path)) return false;
        read.paths.push_back(std::move(path));
    }
    if (!ReadNumber(words, &count)) return false;
    for (std::size_t i = 0; i < count; ++i) {
        FileChange change;
        int folder = 0;
        if (!ReadKind(words, 5, &change.kind) || !ReadNumber(words, &folder) ||
            !ReadNumber(words, &change.attributesBefore) || !ReadNumber(words, &change.attributesAfter) ||
            !ReadWord(words, &word) || !ReadUnits(word, &change.path)) {
            return false;
        }
        change.folder = folder != 0;
        read.changes.push_back(std::move(change));
    }
    if (!ReadNumber(words, &count)) return false;
    for (std::size_t i = 0; i < count; ++i) {
        Holder holder;
        // A hold kind must be one of 4 kinds, whereas functions and changes allow 5.
        if (!ReadKind(words, 4, &holder.hold.kind) || !ReadNumber(words, &holder.hold.access) ||
            !ReadNumber(words, &holder.hold.sharing) || !ReadNumber(words, &holder.processId) ||
            !ReadWord(words, &word) || !ReadBytes(word, &holder.image)) {
            return false;
        }
        read.holders.push_back(std::move(holder));
    }
    // A word left over after the last holder means the line is refused as a whole.
    if (words >> word) return false;  // more than a call
    *record = std::move(read);
    return true;
}

}  // namespace platform::posix
