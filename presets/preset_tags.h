#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

// Tags of presets in their one normal form: lower-case ASCII, single blanks
// between words, 1 to 32 bytes, at most 12 per preset, no repeats.
namespace CorvaneEQ {

inline constexpr std::size_t kMaxTagBytes = 32;
inline constexpr std::size_t kMaxTagsPerPreset = 12;

// Each text normalised in order: commas and white space separate words,
// ASCII capitals become small, a tag longer than 32 bytes is cut (back to
// the start of a UTF-8 character the cut would split); empty tags and
// repeats are dropped, and the list stops at 12.
std::vector<std::string> normalizeTags(const std::vector<std::string>& texts);
std::vector<std::string> normalizeTags(std::span<const std::string_view> texts);

// The text split at every comma, then normalised.
std::vector<std::string> splitTags(std::string_view text);

}  // namespace CorvaneEQ
