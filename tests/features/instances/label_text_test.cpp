// Cleaning instance labels: what is dropped, where long text is cut, and
// that whatever comes out serialises as JSON.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "features/instances/label_text.h"

namespace CorvaneEQ {
namespace {

// A count of zero gives an empty string.
std::string repeat(const std::string& piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += piece;
    return text;
}

TEST(CleanLabelTest, Table) {
    const std::string e2 = "\xC3\xA9";          // é, two bytes
    const std::string e3 = "\xE2\x82\xAC";      // €, three bytes
    const std::string e4 = "\xF0\x9F\x8E\xB5";  // U+1F3B5, four bytes
    // The limit is 64 bytes, not characters, and a character is never split: after 63 letters a
    // two-byte one would need bytes 64 and 65, so it goes entirely, while twenty four-byte ones
    // keep 16. Controls and invalid bytes are dropped before counting, and spaces are trimmed
    // after the cut: 63 letters, two spaces and "z" are cut to 63 letters and one space, and then
    // lose that space. Literals are split after some hex escapes because a following "a" or "b"
    // would be read as another digit.
    struct Case {
        const char* what;
        std::string in, out;
    } const cases[] = {
        {"70 letters keep their first 64", repeat("a", 70), repeat("a", 64)},
        {"exactly 64 bytes stay", repeat("a", 64), repeat("a", 64)},
        {"a 2-byte character over bytes 64 and 65 goes", repeat("a", 63) + e2 + "b", repeat("a", 63)},
        {"a 2-byte character ending at byte 64 stays", repeat("a", 62) + e2 + "b", repeat("a", 62) + e2},
        {"a 3-byte character across byte 64", repeat("a", 62) + e3 + "b", repeat("a", 62)},
        {"a 3-byte character starting at byte 64", repeat("a", 64) + e3, repeat("a", 64)},
        {"a 4-byte character across byte 64", repeat("a", 61) + e4 + "b", repeat("a", 61)},
        {"a 4-byte character ending at byte 64", repeat("a", 60) + e4 + "b", repeat("a", 60) + e4},
        {"only 4-byte characters", repeat(e4, 20), repeat(e4, 16)},
        {"a line feed inside is dropped", "Lead\nVocal", "LeadVocal"},
        {"controls and DEL",
         std::string("\x01T\x1F"
                     "a\x7Fp\te",
                     8),
         "Tape"},
        {"a NUL byte", std::string("Dr\0ums", 6), "Drums"},
        {"two spaces either side", "  Bass  ", "Bass"},
        {"inner spaces stay", " Lead  Vox ", "Lead  Vox"},
        {"only spaces", "     ", ""},
        {"tabs are controls, not spaces", "\tBass\t", "Bass"},
        {"trimmed after the cut", repeat("a", 63) + "  z", repeat("a", 63)},
        {"controls dropped before counting", repeat("\n", 10) + repeat("a", 64), repeat("a", 64)},
        {"100 continuation bytes", repeat("\x80", 100), ""},
        {"a stray continuation byte", "Ba\xBFss", "Bass"},
        {"an overlong slash",
         "a\xC0\xAF"
         "b",
         "ab"},
        {"an overlong three-byte form",
         "a\xE0\x80\xAF"
         "b",
         "ab"},
        {"a surrogate",
         "a\xED\xA0\x80"
         "b",
         "ab"},
        {"above U+10FFFF",
         "a\xF4\x90\x80\x80"
         "b",
         "ab"},
        {"a cut-off sequence at the end", "Bass\xE2\x82", "Bass"},
        {"a cut-off sequence inside", "Ba\xE2\x82ss", "Bass"},
        {"bytes F5 to FF",
         "a\xF5\xFF"
         "b",
         "ab"},
        {"valid text of every length", "A" + e2 + e3 + e4, "A" + e2 + e3 + e4},
        {"invalid bytes do not count toward 64", repeat("\xFF", 10) + repeat("a", 64), repeat("a", 64)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(cleanLabel(c.in), c.out);
    }
}

TEST(CleanLabelTest, RandomBytesGiveAtMost64BytesThatSerialise) {
    // The fixed seed makes a failing round come back on the next run.
    std::mt19937 random(1234);
    // Lengths up to 200 go well past the limit of 64 and include the empty string.
    std::uniform_int_distribution<int> byte(0, 255), length(0, 200);
    // Even rounds replace every byte with one from 0x80 to 0xFF, so those 10000 texts contain no
    // ASCII at all; odd rounds keep the full range.
    for (int round = 0; round < 20000; ++round) {
        std::string text(static_cast<std::size_t>(length(random)), '\0');
        for (char& c : text) c = static_cast<char>(byte(random));
        // Favour bytes of multi-byte sequences, where the faults are.
        if (round % 2 == 0)
            for (char& c : text) c = static_cast<char>(0x80 | (byte(random) & 0x7F));
        const std::string cleaned = cleanLabel(text);
        ASSERT_LE(cleaned.size(), 64u);
        // By default dump() throws on invalid UTF-8, so this proves that the cleaned text is well
        // formed.
        ASSERT_NO_THROW((void)nlohmann::json(cleaned).dump());
        // Cleaning twice must change nothing, since a label that was cleaned and saved is cleaned
        // again when a state is loaded.
        ASSERT_EQ(cleanLabel(cleaned), cleaned);
    }
}

}  // namespace
}  // namespace CorvaneEQ
