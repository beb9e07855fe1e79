// Unicode.cpp - UTF-8 decoding with Windows' replacement rules, UTF-8 encoding, case folding.
#include "Unicode.h"

namespace platform {

namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The number of continuation bytes that a lead byte announces; 0 for a byte
// that cannot begin a sequence (a continuation byte, C0, C1, F5 to FF).
int ContinuationCount(unsigned char lead) {
    // A lead from C2 to DF announces one continuation byte; C0 and C1 could only begin overlong
    // two-byte forms, so they fall through to 0, as do F5 and above.
    if (lead >= 0xC2 && lead <= 0xDF) return 1;
    if (lead >= 0xE0 && lead <= 0xEF) return 2;
    if (lead >= 0xF0 && lead <= 0xF4) return 3;
    return 0;
}

// The range the first continuation byte must lie in, so that the sequence is
// neither overlong, nor a surrogate, nor above U+10FFFF.
void FirstContinuationRange(unsigned char lead, unsigned char* low, unsigned char* high) {
    *low = 0x80;
    *high = 0xBF;
    // Each narrowing rejects a sequence at its second byte: E0 with 80 to 9F would be overlong, ED
    // with A0 to BF a surrogate, F0 with 80 to 8F overlong, and F4 with 90 to BF above U+10FFFF.
    if (lead == 0xE0) *low = 0xA0;
    if (lead == 0xED) *high = 0x9F;
    if (lead == 0xF0) *low = 0x90;
    if (lead == 0xF4) *high = 0x8F;
}

void AppendCodePoint(char32_t codePoint, std::u16string* output) {
    if (codePoint < 0x10000) {
        output->push_back(static_cast<char16_t>(codePoint));
        return;
    }
    // Example: U+1F600 minus 0x10000 is 0xF600; its top ten bits, 0x3D, give 0xD83D, and its low
    // ten, 0x200, give 0xDE00.
    codePoint -= 0x10000;
    output->push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
    output->push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
}

}  // namespace

std::u16string DecodeUtf8(const char* input, std::size_t bytes) {
    const auto* in = reinterpret_cast<const unsigned char*>(input);
    std::u16string output;
    output.reserve(bytes);
    std::size_t i = 0;
    while (i < bytes) {
        const unsigned char lead = in[i++];
        if (lead < 0x80) {
            output.push_back(lead);
            continue;
        }
        const int count = ContinuationCount(lead);
        if (count == 0) {
            output.push_back(kReplacementCharacter);
            continue;
        }
        // The lead keeps 0x3F >> count bits: five for a two-byte lead, four for three, three for
        // four. For example, E2 keeps 0x2.
        char32_t codePoint = lead & (0x3F >> count);
        unsigned char low = 0;
        unsigned char high = 0;
        FirstContinuationRange(lead, &low, &high);
        // The byte that is not a continuation is left unread, so the next round decodes it as a
        // new lead.
        if (i >= bytes || !IsContinuation(in[i])) {
            output.push_back(kReplacementCharacter);  // only the lead is spent
            continue;
        }
        if (in[i] < low || in[i] > high) {
            ++i;  // the lead and its first continuation make one replacement
            output.push_back(kReplacementCharacter);
            continue;
        }
        codePoint = (codePoint << 6) | (in[i++] & 0x3F);
        int remaining = count - 1;
        // The loop stops at a non-continuation without consuming it. A truncated sequence
        // therefore spends only the bytes it read, and the interrupting byte is decoded anew.
        while (remaining > 0 && i < bytes && IsContinuation(in[i])) {
            codePoint = (codePoint << 6) | (in[i++] & 0x3F);
            --remaining;
        }
        if (remaining > 0) {
            output.push_back(kReplacementCharacter);  // cut short: what was read makes one
            continue;
        }
        AppendCodePoint(codePoint, &output);
    }
    return output;
}

bool EncodeUtf8(const char16_t* input, std::size_t units, std::string* output) {
    output->clear();
    output->reserve(units);
    for (std::size_t i = 0; i < units; ++i) {
        char32_t c = input[i];
        // A high surrogate must be directly followed by a low one. The pair combines, so D83D DE00
        // gives 0x1F600, and i then skips the low unit.
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= units || input[i + 1] < 0xDC00 || input[i + 1] > 0xDFFF) return false;
            c = 0x10000 + ((c - 0xD800) << 10) + (input[++i] - 0xDC00);
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
        // The byte count follows the code point: below 0x80 one byte, below 0x800 two, below
        // 0x10000 three, otherwise four. For example, U+20AC becomes E2 82 AC.
        if (c < 0x80) {
            output->push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            output->push_back(static_cast<char>(0xC0 | (c >> 6)));
            output->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            output->push_back(static_cast<char>(0xE0 | (c >> 12)));
            output->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            output->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            output->push_back(static_cast<char>(0xF0 | (c >> 18)));
            output->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            output->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            output->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return true;
}

std::string EncodeUtf8Replacing(const char16_t* input, std::size_t units) {
    std::string output;
    std::string character;
    for (std::size_t i = 0; i < units; ++i) {
        // A pair is taken whole only when a high surrogate is directly followed by a low one. Any
        // other surrogate goes alone, EncodeUtf8 refuses it, and the three bytes of U+FFFD are
        // appended in its place.
        const bool pair = input[i] >= 0xD800 && input[i] <= 0xDBFF && i + 1 < units && input[i + 1] >= 0xDC00 &&
                          input[i + 1] <= 0xDFFF;
        const std::size_t length = pair ? 2 : 1;
        const char16_t replacement = kReplacementCharacter;
        if (!EncodeUtf8(input + i, length, &character)) (void)EncodeUtf8(&replacement, 1, &character);
        output += character;
        // This moves past the low unit of a pair; the loop's own increment steps past the rest.
        i += length - 1;
    }
    return output;
}

}  // namespace platform
