// The update server's reply: the version rule and its ordering, the link
// rule and the cleaning of the notes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "features/update/release_info.h"
#include "features/update/update_build_settings.h"

namespace CorvaneEQ {
namespace {

// Feeds literal text to the functions that judge an update reply and compares what comes out, with
// no network, files or shared state. Versions are parsed and ordered first, then notes are
// cleaned, and the last tests pass whole JSON bodies through parseReleaseInfo, where these rules
// meet. Only a bad version refuses a well-formed reply object; a bad link is replaced and missing
// notes become empty. Output arguments are filled with marker values beforehand where a refusal
// must leave them unchanged.
TEST(UpdateVersionTest, TheRuleAcceptsDigitsAndSingleDotsWithinItsLimits) {
    struct Case {
        std::string text;
        bool valid;
        std::vector<std::int32_t> components;
    };
    // The rows sit on both sides of each limit: six components pass and seven fail, 999999 passes
    // and 1000000 fails, 40 bytes pass and 41 fail. Leading zeros use up bytes but add nothing to
    // the value.
    const Case cases[] = {
        {"1.4.0", true, {1, 4, 0}},
        {"007.01", true, {7, 1}},
        {"999999.0", true, {999999, 0}},
        {"1.2.3.4.5.6", true, {1, 2, 3, 4, 5, 6}},
        {std::string(40, '1').replace(5, 1, "."), false, {}},     // a component of 34 digits
        {"1" + std::string(39, '0'), false, {}},                  // 40 digits: stops at the limit, no overflow
        {"0000000000000000000000000000000000000001", true, {1}},  // 40 bytes, value 1
        {"1.2.3.4.5.6.7", false, {}},
        {"1000000", false, {}},
        {"1..2", false, {}},
        {".1", false, {}},
        {"1.", false, {}},
        {"1.a", false, {}},
        {"1.4-beta", false, {}},
        {"", false, {}},
        {"1.2.3.4.5." + std::string(31, '0'), false, {}},  // 41 bytes
        {" 1.4", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The 42 must survive a refused text, and must be gone after an accepted one, which shows
        // that the result replaces the old content and isn't appended to it.
        std::vector<std::int32_t> out{42};
        EXPECT_EQ(parseVersion(c.text, out), c.valid);
        EXPECT_EQ(out, c.valid ? c.components : std::vector<std::int32_t>{42});
    }
}

TEST(UpdateVersionTest, LaterVersionsCompareComponentByComponent) {
    struct Case {
        const char* a;
        const char* b;
        bool newer;
    };
    const Case cases[] = {
        {"1.10.0", "1.9.9", true}, {"1.9.9", "1.10.0", false}, {"1.4.0.0", "1.4", false},  {"1.4", "1.4.0.0", false},
        {"1.4.0.1", "1.4", true},  {"2", "1.999999", true},    {"1.4.1", "1.4.0.0", true}, {"1.4.0", "1.4.0.0", false},
        {"0.1", "abc", true},                                // a b that fails counts as no components
        {"0", "", false},          {"abc", "0", false},      // an a that fails is never newer
        {"1..2", "0", false},      {"1000000", "1", false},  // an invalid a, however large
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(isNewerVersion(c.a, c.b), c.newer);
    }
}

TEST(UpdateNotesTest, BecomeOneLineOfWholeCharacters) {
    const std::string e = "\xC3\xA9";  // é, two bytes
    struct Case {
        const char* what;
        std::string text;
        std::size_t maxBytes;
        std::string expected;
    };
    // A line break or tab turns into a space only when text comes before it and no space does,
    // while spaces already in the text stay doubled. Other control bytes vanish alone, so an
    // escape sequence keeps its "[1m". The cut comes before the trimming: 298 x, a space and a
    // two-byte character make 301 bytes, the character goes, and then the space at the end goes
    // too.
    const Case cases[] = {
        {"carriage return", "two\rwords", 300, "two words"},
        {"line feed", "two\nwords", 300, "two words"},
        {"CR LF", "two\r\nwords", 300, "two words"},
        {"leading tab", "\tword", 300, "word"},
        {"two spaces stay", "a  b", 300, "a  b"},
        {"break after a space", "a \nb", 300, "a b"},
        {"control byte 1",
         "a\x01"
         "b",
         300, "ab"},
        {"escape and DEL", "a\x1b[1m\x7F", 300, "a[1m"},
        {"trailing spaces", "end \n\t  ", 300, "end"},
        {"cut at the limit", std::string(400, 'x'), 300, std::string(300, 'x')},
        {"character across byte 300", std::string(299, 'x') + e + "tail", 300, std::string(299, 'x')},
        {"character ending at byte 300", std::string(298, 'x') + e + "tail", 300, std::string(298, 'x') + e},
        {"four-byte character across the cut", std::string(298, 'x') + "\xF0\x9F\x8E\x9B", 300, std::string(298, 'x')},
        {"space before the split character", std::string(298, 'x') + " " + e, 300, std::string(298, 'x')},
        {"UTF-8 inside", "caf" + e, 300, "caf" + e},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string notes = sanitizeNotes(c.text, c.maxBytes);
        EXPECT_EQ(notes, c.expected);
        // The JSON library throws when it dumps a string that isn't valid UTF-8, so a character
        // cut in half would fail here.
        EXPECT_NO_THROW(nlohmann::json(notes).dump());
    }
}

TEST(UpdateReplyTest, LinksThatCannotOpenGetTheFallbackPage) {
    const std::string fallback(updateFallbackPage());
    const std::string good = "https://www.corvanedsp.com/corvaneeq/1.5.0";
    // The prefix has 8 bytes, so 1992 more make exactly 2000, the longest link that is accepted.
    const std::string at2000 = "https://" + std::string(1992, 'a');
    struct Case {
        const char* what;
        nlohmann::json url;
        std::string expected;
    };
    // The scheme must match in lower case, and a space, quote or control byte anywhere refuses the
    // link. The NUL row passes its length of 11, since a plain literal would end at the NUL and
    // lose the "b".
    const Case cases[] = {
        {"usable", good, good},
        {"2000 bytes", at2000, at2000},
        {"2001 bytes", at2000 + "a", fallback},
        {"http", "http://www.corvanedsp.com/", fallback},
        {"another scheme", "javascript:alert(1)", fallback},
        {"upper-case scheme", "HTTPS://www.corvanedsp.com/", fallback},
        {"too short", "https:/", fallback},
        {"space", "https://a b", fallback},
        {"quote", "https://a\"b", fallback},
        {"tab", "https://a\tb", fallback},
        {"line feed", "https://a\nb", fallback},
        {"carriage return", "https://a\rb", fallback},
        {"NUL", std::string("https://a\0b", 11), fallback},
        {"ESC",
         "https://a\x1b"
         "b",
         fallback},
        {"DEL",
         "https://a\x7F"
         "b",
         fallback},
        {"not a string", 42, fallback},
        {"missing", nullptr, fallback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nlohmann::json reply{{"version", "1.5.0"}, {"notes", "n"}};
        // The null row stands for a reply without the member, so nothing is added for it.
        if (!c.url.is_null()) reply["url"] = c.url;
        ReleaseInfo release;
        ASSERT_TRUE(parseReleaseInfo(reply.dump(), release));
        EXPECT_EQ(release.url, c.expected);
        // A refused link costs only the link; the release itself still counts.
        EXPECT_EQ(release.version, "1.5.0");
    }
}

TEST(UpdateReplyTest, ABodyCountsOnlyAsAnObjectWithAValidVersion) {
    struct Case {
        const char* body;
        bool valid;
    };
    // An unknown member does no harm, whatever it nests. An array or a bare string is valid JSON
    // but no object, and a number isn't accepted as a version.
    const Case cases[] = {
        {R"({"version":"1.5.0"})", true},
        {R"({"version":"1.5.0","extra":[1,2,{"x":null}]})", true},
        {R"({"version":"1.5.0.0.0.0.0"})", false},
        {R"({"version":150})", false},
        {R"({"url":"https://www.corvanedsp.com/"})", false},
        {R"(["1.5.0"])", false},
        {R"("1.5.0")", false},
        {R"({"version":"1.5.0")", false},
        {"", false},
        {"\xFF", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // The old version has to outlast a refused body.
        ReleaseInfo release{"old", "https://old.example/", "old"};
        EXPECT_EQ(parseReleaseInfo(c.body, release), c.valid);
        if (!c.valid) {
            EXPECT_EQ(release.version, "old");
        }
    }
    ReleaseInfo bare;
    ASSERT_TRUE(parseReleaseInfo(R"({"version":"1.5.0"})", bare));
    EXPECT_EQ(bare.url, updateFallbackPage());
    EXPECT_EQ(bare.notes, "");
}

TEST(UpdateReplyTest, JsonStringReadsOnlyStrings) {
    // The inner "s" shows that only the object's own members are looked up.
    const nlohmann::json object{{"s", "text"}, {"n", 1}, {"b", true}, {"o", {{"s", "inner"}}}};
    EXPECT_EQ(jsonString(object, "s"), "text");
    EXPECT_EQ(jsonString(object, "n"), "");
    EXPECT_EQ(jsonString(object, "b"), "");
    EXPECT_EQ(jsonString(object, "o"), "");
    EXPECT_EQ(jsonString(object, "missing"), "");
    // The array holds "s" as an element, not as a key; a value that isn't an object gives an empty
    // string and doesn't throw.
    EXPECT_EQ(jsonString(nlohmann::json::array({"s"}), "s"), "");
}

}  // namespace
}  // namespace CorvaneEQ
