/*
 * Checks the conversions between UTF-8 and UTF-16 and the copies into and out of fixed char16_t
 * buffers. Decoding is compared with a table of expected strings, encoding with literal bytes. A
 * round trip over code points at the edges of the encoding lengths then ties the two directions
 * together. The tests share no state, so each can run alone.
 */
#include "vst3/string_convert.h"

#include <gtest/gtest.h>

namespace CorvaneEQ::vst3 {
namespace {

struct Utf8Case {
    const char* name;
    std::string utf8;
    std::u16string utf16;
};

// Well-formed text round-trips exactly; malformed UTF-8 decodes to U+FFFD
// per bad sequence and never throws.
TEST(StringConvertTest, Utf8ToUtf16Table) {
    const Utf8Case cases[] = {
        {"empty", "", u""},
        {"ascii", "Band 1 Freq", u"Band 1 Freq"},
        {"two byte", "\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
        {"three byte", "\xE2\x82\xAC", u"\u20AC"},
        {"four byte becomes a surrogate pair", "\xF0\x9F\x8E\xB5", u"\U0001F3B5"},
        {"stray continuation", "a\x80z", u"a\uFFFDz"},
        {"truncated sequence at end", "a\xE2\x82", u"a\uFFFD"},
        {"overlong slash", "\xC0\xAF", u"\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD"},
        {"invalid lead byte", "\xFF", u"\uFFFD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8ToUtf16(c.utf8), c.utf16) << c.name;
    }
}

TEST(StringConvertTest, Utf16ToUtf8HandlesLoneSurrogates) {
    EXPECT_EQ(utf16ToUtf8(u"\U0001F3B5 x"), "\xF0\x9F\x8E\xB5 x");
    EXPECT_EQ(utf16ToUtf8(std::u16string(1, char16_t(0xD800)) + u"a"),
              "\xEF\xBF\xBD"
              "a");
    EXPECT_EQ(utf16ToUtf8(std::u16string(1, char16_t(0xDC00))), "\xEF\xBF\xBD");
}

TEST(StringConvertTest, RoundTripOfEveryPlaneSample) {
    std::string all;
    // U+0800 is the first three-byte code point, U+10000 the first that needs a surrogate pair and
    // U+10FFFF the last valid one.
    for (char32_t cp : {U'A', U'\u00FF', U'\u0800', U'\uFFFD', U'\U00010000', U'\U0010FFFF'}) {
        std::u16string one;
        if (cp < 0x10000) {
            one.push_back(static_cast<char16_t>(cp));
        } else {
            // For U+10FFFF the offset is 0xFFFFF: its upper ten bits give 0xDBFF here, its lower
            // ten 0xDFFF below.
            one.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            one.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        }
        const std::string utf8 = utf16ToUtf8(one);
        EXPECT_EQ(utf8ToUtf16(utf8), one);
        all += utf8;
    }
    EXPECT_EQ(utf16ToUtf8(utf8ToUtf16(all)), all);
}

// Fixed host buffers are always terminated and never end in half a pair.
TEST(StringConvertTest, FixedBufferTruncatesAtCodePoints) {
    char16_t buffer[4];
    copyToUtf16Buffer("abcdef", buffer, 4);
    EXPECT_EQ(std::u16string(buffer), u"abc");
    // The size counts the terminator, so three units are left. The pair would need units three and
    // four, and is dropped whole.
    copyToUtf16Buffer("ab\xF0\x9F\x8E\xB5", buffer, 4);
    EXPECT_EQ(std::u16string(buffer), u"ab");
    copyToUtf16Buffer("", buffer, 4);
    EXPECT_EQ(buffer[0], 0);

    const char16_t unterminated[3] = {u'x', u'y', u'z'};
    EXPECT_EQ(utf16BufferToUtf8(unterminated, 3), "xyz");
    EXPECT_EQ(utf16BufferToUtf8(nullptr, 3), "");
}

}  // namespace
}  // namespace CorvaneEQ::vst3
