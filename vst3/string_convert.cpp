/*
 * Converts text between UTF-8 and UTF-16 by way of single code points: one side is decoded, with
 * U+FFFD standing in for whatever is malformed, and the result is encoded for the other side. The
 * two buffer functions wrap these conversions for fixed arrays, adding the capacity limit and the
 * handling of the terminating zero.
 */
#include "vst3/string_convert.h"

namespace CorvaneEQ::vst3 {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes one code point starting at `i`, advancing `i` past it. Overlong
// forms, surrogates and values above U+10FFFF count as malformed; a
// malformed sequence consumes its lead byte and whatever valid
// continuation bytes follow, as one replacement.
char32_t decodeUtf8(std::string_view s, std::size_t& i) {
    // The caller makes sure that i lies inside s. At least this one byte is consumed on every
    // path, which is what lets the loop in utf8ToUtf16 come to an end.
    const auto lead = static_cast<unsigned char>(s[i++]);
    if (lead < 0x80) return lead;

    int length = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 1;
        cp = lead & 0x1F;
        // The smallest code point that needs this length. The bytes C0 80 decode to 0, which is
        // below 0x80, so they are rejected as overlong.
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 2;
        cp = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 3;
        cp = lead & 0x07;
        minimum = 0x10000;
    } else {
        return kReplacement;  // stray continuation byte or invalid lead
    }
    for (int n = 0; n < length; ++n) {
        // The byte that breaks the sequence is not consumed, so it is decoded by itself next: E2
        // 41 gives U+FFFD and then the letter A.
        if (i >= s.size() || !isContinuation(static_cast<unsigned char>(s[i]))) return kReplacement;
        cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    }
    // ED A0 80, for example, has the right shape but decodes to 0xD800, a surrogate, and becomes
    // one replacement.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
    return cp;
}

void appendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        // U+1F600 leaves 0xF600 here. Its upper bits, 0x3D, give D83D and its lower ten bits,
        // 0x200, give DE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // U+20AC comes out as E2 82 AC: 4 bits in the lead byte, then two groups of 6.
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

std::u16string utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    // Enough for any input, since no sequence yields more UTF-16 units than it has bytes; four
    // bytes make two units.
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) appendUtf16(out, decodeUtf8(utf8, i));
    return out;
}

std::string utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t unit = utf16[i];
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
                // The reverse of appendUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                unit = 0x10000 + ((unit - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
                ++i;
            } else {
                unit = kReplacement;  // high surrogate without its pair
            }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            unit = kReplacement;  // lone low surrogate
        }
        appendUtf8(out, unit);
    }
    return out;
}

void copyToUtf16Buffer(std::string_view utf8, char16_t* buffer, int capacity) {
    if (buffer == nullptr || capacity <= 0) return;
    const std::u16string wide = utf8ToUtf16(utf8);
    std::size_t count = wide.size();
    // One unit is kept for the terminator. With capacity 3, the letter a followed by U+1F600 makes
    // three units; the cut at 2 would end on D83D, so only the a is copied.
    const auto limit = static_cast<std::size_t>(capacity - 1);
    if (count > limit) {
        count = limit;
        // Never split a surrogate pair at the cut.
        if (count > 0 && wide[count - 1] >= 0xD800 && wide[count - 1] <= 0xDBFF) --count;
    }
    wide.copy(buffer, count);
    buffer[count] = 0;
}

std::string utf16BufferToUtf8(const char16_t* buffer, int capacity) {
    if (buffer == nullptr || capacity <= 0) return {};
    // The scan ends at the capacity, so a buffer filled to its last unit needs no terminator.
    std::size_t length = 0;
    while (length < static_cast<std::size_t>(capacity) && buffer[length] != 0) ++length;
    return utf16ToUtf8(std::u16string_view(buffer, length));
}

}  // namespace CorvaneEQ::vst3
