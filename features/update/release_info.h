#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// What the update server says about the latest release, validated and
// cleaned before anything keeps or shows it.
namespace CorvaneEQ {

struct ReleaseInfo {
    std::string version;
    std::string url;    // always an https address without blanks, quotes or control bytes
    std::string notes;  // at most 300 bytes of whole UTF-8 sequences, one line
};

// The version rule: 1 to 40 bytes of digits and single dots, at most 6
// components, each at most 999999 (leading zeros allowed). The list of
// component values on success; `out` is left alone on failure.
bool parseVersion(std::string_view text, std::vector<std::int32_t>& out);

// True when `a` is a later version than `b`: false when `a` fails the rule,
// a `b` that fails counts as no components, missing components count as 0
// (1.4 equals 1.4.0).
bool isNewerVersion(std::string_view a, std::string_view b);

// One line of at most `maxBytes` bytes: tabs and line breaks become one
// space (none at the start or after a space), other control bytes and DEL
// are dropped, trailing spaces removed. A UTF-8 sequence that the cut would
// split is dropped whole, so the result serialises as JSON.
std::string sanitizeNotes(std::string_view text, std::size_t maxBytes);

// The member's text when `object` is a JSON object with `key` holding a
// string; "" otherwise.
std::string jsonString(const nlohmann::json& object, const char* key);

// A reply body: a JSON object whose "version" passes the rule. Its "url"
// falls back to updateFallbackPage() when unusable and its "notes" are
// cleaned; other members are ignored. `out` is written only on success.
bool parseReleaseInfo(std::string_view text, ReleaseInfo& out);

// The release link rule alone: true when `url` may be kept.
bool isUsableReleaseUrl(std::string_view url);

}  // namespace CorvaneEQ
