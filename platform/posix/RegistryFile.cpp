// RegistryFile.cpp - a strict reader of regedit's export format.
#include "RegistryFile.h"

#include <optional>
#include <string_view>

#include "Unicode.h"
#include "WindowsNames.h"

namespace platform::posix {

namespace {

// Windows' type numbers for REG_SZ, REG_BINARY and REG_DWORD; hex(N) data keep N itself as their
// type.
constexpr uint32_t kTypeString = 1;
constexpr uint32_t kTypeBinary = 3;
constexpr uint32_t kTypeDword = 4;

// Only space and tab; a CR before LF is dropped by Lines, not here.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view Trim(std::u16string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

bool StartsWith(const std::string& bytes, const char* prefix, std::size_t size) {
    // The explicit size lets a prefix hold NUL bytes, as the BOM checks below need.
    return bytes.size() >= size && bytes.compare(0, size, prefix, size) == 0;
}

// The file's text as UTF-16, whatever its encoding; nothing, with *why, for
// an encoding the reader does not take.
std::optional<std::u16string> DecodeFile(const std::string& bytes, std::string* why) {
    const char* taken = " (it takes UTF-8, or UTF-16LE with its BOM)";
    // The UTF-32LE BOM FF FE 00 00 begins with the UTF-16LE BOM FF FE, so UTF-32 must be ruled out
    // first.
    if (StartsWith(bytes, "\xFF\xFE\0\0", 4) || StartsWith(bytes, "\0\0\xFE\xFF", 4)) {
        *why = std::string("UTF-32, which the reader does not take") + taken;
        return std::nullopt;
    }
    if (StartsWith(bytes, "\xFE\xFF", 2)) {
        *why = std::string("UTF-16BE, which the reader does not take") + taken;
        return std::nullopt;
    }
    if (StartsWith(bytes, "\xFF\xFE", 2)) {
        if (bytes.size() % 2 != 0) {
            *why = "UTF-16LE of an odd number of bytes";
            return std::nullopt;
        }
        std::u16string text;
        text.reserve(bytes.size() / 2);
        // Starts at 2, past the BOM; each unit is its low byte then its high byte. The size was
        // checked even, so bytes[i + 1] always exists.
        for (std::size_t i = 2; i < bytes.size(); i += 2) {
            text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                 (static_cast<unsigned char>(bytes[i + 1]) << 8)));
        }
        return text;
    }
    // UTF-16 without its BOM shows as NUL bytes among the letters of the header.
    if (bytes.size() >= 2 && (bytes[0] == '\0' || bytes[1] == '\0')) {
        *why = std::string("UTF-16 without a BOM, which the reader does not take") + taken;
        return std::nullopt;
    }
    std::size_t start = 0;
    // A UTF-8 BOM is skipped, so it never reaches the header check.
    if (StartsWith(bytes, "\xEF\xBB\xBF", 3)) start = 3;
    return DecodeUtf8(bytes.data() + start, bytes.size() - start);
}

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    // -1 marks a character that is no hex digit; callers stop there.
    return -1;
}

// Reads a run of 1 to `maxDigits` hex digits at `*at`.
std::optional<uint32_t> ReadHex(std::u16string_view text, std::size_t* at, int maxDigits) {
    uint32_t value = 0;
    int digits = 0;
    // Stops at the first non-digit or after maxDigits, leaving *at just past the last digit read:
    // with maxDigits 8, "0000002a" gives 42. On no digits *at is left where it was.
    while (*at < text.size() && digits < maxDigits && HexDigit(text[*at]) >= 0) {
        value = value * 16 + static_cast<uint32_t>(HexDigit(text[(*at)++]));
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    return value;
}

// Reads a quoted text at `*at` (on its opening quote), with \\ and \" escapes.
std::optional<std::u16string> ReadQuoted(std::u16string_view text, std::size_t* at) {
    // *at moves past the closing quote only on success; "a\"b" in quotes gives a"b. Any other
    // backslash escape fails.
    if (*at >= text.size() || text[*at] != u'"') return std::nullopt;
    std::u16string result;
    for (std::size_t i = *at + 1; i < text.size(); ++i) {
        if (text[i] == u'"') {
            *at = i + 1;
            return result;
        }
        if (text[i] == u'\\') {
            if (i + 1 >= text.size() || (text[i + 1] != u'\\' && text[i + 1] != u'"')) return std::nullopt;
            ++i;
        }
        result.push_back(text[i]);
    }
    return std::nullopt;  // no closing quote
}

bool OnlyBlanksFrom(std::u16string_view text, std::size_t at) {
    // True also when `at` is at or past the end.
    for (; at < text.size(); ++at) {
        if (!IsBlank(text[at])) return false;
    }
    return true;
}

// Reads comma-separated hex bytes; the whole list, continuations joined.
std::optional<std::vector<uint8_t>> ReadHexBytes(std::u16string_view list) {
    std::vector<uint8_t> bytes;
    std::size_t at = 0;
    auto skipBlanks = [&] {
        while (at < list.size() && IsBlank(list[at])) ++at;
    };
    skipBlanks();
    // "hex:" with nothing (or only blanks) after it gives an empty value.
    if (at == list.size()) return bytes;
    for (;;) {
        skipBlanks();
        // Each byte is one or two hex digits, so "1,02" gives 01 02; "abc" reads "ab" and then
        // fails at 'c', which is no comma.
        const auto byte = ReadHex(list, &at, 2);
        if (!byte) return std::nullopt;
        bytes.push_back(static_cast<uint8_t>(*byte));
        skipBlanks();
        if (at == list.size()) return bytes;
        if (list[at] != u',') return std::nullopt;
        ++at;
        skipBlanks();
        if (at == list.size()) return bytes;  // a trailing comma, as regedit writes before a line break
    }
}

std::vector<uint8_t> Utf16LeWithTerminator(const std::u16string& text) {
    std::vector<uint8_t> bytes;
    // "ab" becomes 61 00 62 00 00 00: two bytes a unit plus the two-byte terminator.
    bytes.reserve((text.size() + 1) * 2);
    for (char16_t unit : text) {
        bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

// The text's lines, one at a time, without their line ends and blanks around.
class Lines {
public:
    explicit Lines(const std::u16string& text) : text_(text) {}

    bool Next(std::u16string_view* line) {
        // The test is '>' rather than '>=', so a text ending in '\n' yields one last empty line
        // and an empty text yields one empty line; at_ passes the size only after the last line.
        if (at_ > text_.size()) return false;
        std::size_t end = text_.find(u'\n', at_);
        if (end == std::u16string::npos) end = text_.size();
        std::u16string_view raw(text_.data() + at_, end - at_);
        if (!raw.empty() && raw.back() == u'\r') raw.remove_suffix(1);
        // number_ counts from 1, so it names the line as a text editor would.
        at_ = end + 1;
        ++number_;
        *line = Trim(raw);
        return true;
    }

    std::size_t number() const { return number_; }

private:
    // A reference: the text must outlive the Lines reading it.
    const std::u16string& text_;
    std::size_t at_ = 0;
    std::size_t number_ = 0;
};

class Parser {
public:
    // The target is folded once, so every comparison with a folded section path is exact.
    explicit Parser(const std::u16string& target) : target_(UpcaseName(target)) {}

    bool Parse(const std::u16string& text) {
        Lines lines(text);
        std::u16string_view line;
        // The header is compared after Lines trims it and after DecodeFile drops any BOM.
        if (!lines.Next(&line) || (line != u"Windows Registry Editor Version 5.00" && line != u"REGEDIT4")) {
            return Fail(1, "the first line is not \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\"");
        }
        std::u16string joined;
        while (lines.Next(&line)) {
            const std::size_t number = lines.number();
            if (line.empty() || line[0] == u';') continue;
            // Hex data ending in '\' goes on in the next line; nothing else does.
            if (line.back() == u'\\' && IsHexValue(line)) {
                // Lines trims each continuation, so blanks that lead a continuation line never
                // reach the hex list; a continuation that is blank or empty ends the value.
                joined.assign(line.substr(0, line.size() - 1));
                std::u16string_view next;
                bool more = true;
                while (more && lines.Next(&next)) {
                    more = !next.empty() && next.back() == u'\\';
                    joined.append(more ? next.substr(0, next.size() - 1) : next);
                }
                // The error names the line where the value began.
                if (more) return Fail(number, "hex data go on past the end of the file");
                // `line` now views `joined`, which lives outside the loop so the view stays valid
                // while the value is parsed.
                line = joined;
            }
            // The caller skipped empty lines, so line[0] exists here and in the parsers.
            const bool parsed = line[0] == u'[' ? ParseSection(line, number) : ParseValue(line, number);
            if (!parsed) return false;
        }
        return true;
    }

    std::optional<RegistryValues> TakeKey() {
        // Nothing both when no section made the key and when a [-KEY] removed it after.
        if (!exists_) return std::nullopt;
        return std::move(values_);
    }

    RegistryFileError TakeError() { return std::move(error_); }

private:
    // Returns false so that callers can write `return Fail(...)`; parsing stops at the first
    // failure, so the error kept is the first.
    bool Fail(std::size_t line, std::string reason) {
        error_ = {line, std::move(reason)};
        return false;
    }

    // "Name"=hex... or @=hex..., in any case.
    static bool IsHexValue(std::u16string_view line) {
        std::size_t at = 0;
        // A malformed name yields false: the line is then no continuation, and ParseValue refuses
        // it.
        if (line[0] == u'@') {
            at = 1;
        } else if (!ReadQuoted(line, &at)) {
            return false;
        }
        while (at < line.size() && IsBlank(line[at])) ++at;
        if (at >= line.size() || line[at] != u'=') return false;
        ++at;
        while (at < line.size() && IsBlank(line[at])) ++at;
        // substr may give fewer than 3 units near the end, and then never equals "HEX".
        return UpcaseName(std::u16string(line.substr(at, 3))) == u"HEX";
    }

    // The folded path below HKEY_LOCAL_MACHINE of a section's key, or nothing
    // for another root; false when the name is malformed.
    bool KeyBelowLocalMachine(std::u16string_view fullPath, std::size_t number, std::optional<std::u16string>* below) {
        const std::size_t slash = fullPath.find(u'\\');
        // "HKEY_LOCAL_MACHINE\Software\Foo" gives root "HKEY_LOCAL_MACHINE" and, once the parts
        // pass the checks, below "SOFTWARE\FOO".
        const std::u16string root = UpcaseName(std::u16string(fullPath.substr(0, slash)));
        if (root.empty()) return Fail(number, "a section without a root key");
        below->reset();
        if (root != u"HKEY_LOCAL_MACHINE" && root != u"HKLM") return true;
        if (slash == std::u16string_view::npos) {
            *below = std::u16string();
            return true;
        }
        std::size_t depth = 0;
        for (std::size_t begin = slash + 1;;) {
            std::size_t end = fullPath.find(u'\\', begin);
            if (end == std::u16string_view::npos) end = fullPath.size();
            // A doubled or trailing backslash names no key.
            if (end == begin) return Fail(number, "a key name with an empty part");
            // The limit counts UTF-16 units of one part, before folding.
            if (end - begin > kMaxRegistryKeyName) return Fail(number, "a key name longer than 255 characters");
            if (++depth > kMaxRegistryDepth) return Fail(number, "a key more than 512 levels deep");
            if (end == fullPath.size()) break;
            begin = end + 1;
        }
        *below = UpcaseName(std::u16string(fullPath.substr(slash + 1)));
        return true;
    }

    // Whether `path` is `ancestor` or lies below it.
    static bool IsAtOrBelow(const std::u16string& path, const std::u16string& ancestor) {
        // The empty path is the root, so everything lies at or below it; the backslash test keeps
        // "SOFTWAREX" from counting as below "SOFTWARE".
        if (ancestor.empty() || path == ancestor) return true;
        return path.size() > ancestor.size() && path[ancestor.size()] == u'\\' &&
               path.compare(0, ancestor.size(), ancestor) == 0;
    }

    bool ParseSection(std::u16string_view line, std::size_t number) {
        if (line.back() != u']') return Fail(number, "a section without its closing ']'");
        std::u16string_view name = line.substr(1, line.size() - 2);
        const bool remove = !name.empty() && name[0] == u'-';
        if (remove) name.remove_prefix(1);
        std::optional<std::u16string> path;
        if (!KeyBelowLocalMachine(name, number, &path)) return false;
        // Set for every root, so values in other roots' sections are still parsed and checked,
        // only not kept.
        inSection_ = true;
        inTarget_ = false;
        if (!path) return true;  // another root: its values are skipped
        if (remove) {
            // The key goes with everything below it.
            if (IsAtOrBelow(target_, *path)) {
                // Removing the target or any key above it drops the key and all its values; a
                // later [KEY] section can make it anew, empty.
                exists_ = false;
                values_.clear();
            }
        } else {
            // A key brings its parents with it.
            if (IsAtOrBelow(*path, target_)) exists_ = true;
            // Only a section naming the target exactly has its values kept; sections below it just
            // make it exist.
            inTarget_ = *path == target_;
        }
        return true;
    }

    bool ParseValue(std::u16string_view line, std::size_t number) {
        // A "-" that removes a key's value still needs a section above it.
        if (!inSection_) return Fail(number, "a value before any section");
        std::size_t at = 0;
        std::u16string name;
        if (line[0] == u'@') {
            at = 1;
        } else {
            auto quoted = ReadQuoted(line, &at);
            if (!quoted) return Fail(number, "a value whose name is not a closed, quoted text");
            name = std::move(*quoted);
        }
        while (at < line.size() && IsBlank(line[at])) ++at;
        if (at >= line.size() || line[at] != u'=') return Fail(number, "a value without '='");
        ++at;
        while (at < line.size() && IsBlank(line[at])) ++at;

        std::optional<RegistryValue> value;
        bool remove = false;
        if (!ReadData(line.substr(at), &value, &remove)) return Fail(number, "a value whose data are malformed");
        // Data are checked before this test, so malformed data in any section refuse the whole
        // file.
        if (!inTarget_) return true;
        if (remove) {
            // @=- removes the default value, whose folded name is "".
            values_.erase(UpcaseName(name));
        } else {
            // NOLINTNEXTLINE(bugprone-unchecked-optional-access): ReadData gives a value where it gives no removal
            values_[UpcaseName(name)] = std::move(*value);
        }
        return true;
    }

    static bool ReadData(std::u16string_view data, std::optional<RegistryValue>* value, bool* remove) {
        if (data == u"-") {
            *remove = true;
            return true;
        }
        RegistryValue result;
        // substr is safe on shorter data; the first six units, folded, tell "dword:" from the
        // rest.
        const std::u16string kind = UpcaseName(std::u16string(data.substr(0, 6)));
        if (!data.empty() && data[0] == u'"') {
            std::size_t end = 0;
            const auto text = ReadQuoted(data, &end);
            // Only blanks may follow the closing quote.
            if (!text || !OnlyBlanksFrom(data, end)) return false;
            result.type = kTypeString;
            result.data = Utf16LeWithTerminator(*text);
        } else if (kind == u"DWORD:") {
            std::size_t end = 6;
            // At most 8 digits: a ninth is left unread and fails the blank check.
            const auto number = ReadHex(data, &end, 8);
            if (!number || !OnlyBlanksFrom(data, end)) return false;
            result.type = kTypeDword;
            // Little-endian, as Windows stores a DWORD: dword:0000012c (300) gives 2c 01 00 00.
            for (int shift = 0; shift < 32; shift += 8) result.data.push_back(static_cast<uint8_t>(*number >> shift));
        } else if (kind.compare(0, 3, u"HEX") == 0) {
            std::size_t end = 3;
            result.type = kTypeBinary;
            if (end < data.size() && data[end] == u'(') {
                ++end;
                const auto type = ReadHex(data, &end, 8);
                if (!type || end >= data.size() || data[end] != u')') return false;
                // hex(7):... keeps type 7 with the bytes exactly as listed; they are not
                // re-encoded.
                result.type = *type;
                ++end;
            }
            // "hex" must be followed by ':', directly or after "(N)".
            if (end >= data.size() || data[end] != u':') return false;
            auto bytes = ReadHexBytes(data.substr(end + 1));
            if (!bytes) return false;
            result.data = std::move(*bytes);
        } else {
            return false;
        }
        *value = std::move(result);
        return true;
    }

    const std::u16string target_;
    bool exists_ = false;
    RegistryValues values_;
    bool inSection_ = false;
    bool inTarget_ = false;
    RegistryFileError error_;
};

}  // namespace

bool ReadRegistryKey(const std::string& bytes, const std::u16string& path, std::optional<RegistryValues>* key,
                     RegistryFileError* error) {
    // Reset first, so *key is nothing on every failure.
    key->reset();
    std::string why;
    const auto text = DecodeFile(bytes, &why);
    if (!text) {
        if (error != nullptr) *error = {0, why};
        return false;
    }
    Parser parser(path);
    if (!parser.Parse(*text)) {
        if (error != nullptr) *error = parser.TakeError();
        return false;
    }
    *key = parser.TakeKey();
    return true;
}

}  // namespace platform::posix
