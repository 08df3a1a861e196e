/*
 * Turns free tag texts into the stored normal form. Both normalizeTags overloads run one template,
 * which normalises the texts in order and filters the results; splitTags cuts at commas first and
 * sends its pieces down the same path.
 */
#include "presets/preset_tags.h"

#include <algorithm>

namespace CorvaneEQ {

namespace {

bool isSeparator(unsigned char c) {
    return c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::string normalizeTag(std::string_view text) {
    std::string tag;
    bool blankDue = false;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (isSeparator(byte)) {
            // Leading separators leave no blank, and a trailing one is never written because it
            // waits for the next character: " Warm,  Pad " becomes "warm pad".
            blankDue = !tag.empty();
            continue;
        }
        if (blankDue) tag += ' ';
        blankDue = false;
        tag += (byte >= 'A' && byte <= 'Z') ? static_cast<char>(byte - 'A' + 'a') : c;
    }
    if (tag.size() > kMaxTagBytes) {
        // The stored tags must stay UTF-8: the JSON writer refuses anything
        // else, and the metadata file could then not be written at all.
        std::size_t cut = kMaxTagBytes;
        while (cut > 0 && isContinuationByte(tag[cut])) --cut;
        // A two-byte character at bytes 31 and 32 moves the cut to 31.
        tag.resize(cut);
    }
    return tag;
}

template <class Texts>
std::vector<std::string> normalizeEach(const Texts& texts) {
    std::vector<std::string> tags;
    for (const auto& text : texts) {
        std::string tag = normalizeTag(text);
        // Comparing after normalisation makes "Bass" and "BASS" one tag.
        if (tag.empty() || std::find(tags.begin(), tags.end(), tag) != tags.end()) continue;
        tags.push_back(std::move(tag));
        if (tags.size() == kMaxTagsPerPreset) break;
    }
    return tags;
}

}  // namespace

std::vector<std::string> normalizeTags(const std::vector<std::string>& texts) { return normalizeEach(texts); }

std::vector<std::string> normalizeTags(std::span<const std::string_view> texts) { return normalizeEach(texts); }

std::vector<std::string> splitTags(std::string_view text) {
    std::vector<std::string> pieces;
    for (;;) {
        const std::size_t comma = text.find(',');
        // Without a comma, npos takes the whole rest, so an empty text yields one empty piece,
        // which normalizeTags drops.
        pieces.emplace_back(text.substr(0, comma));
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return normalizeTags(pieces);
}

}  // namespace CorvaneEQ
