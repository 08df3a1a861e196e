#include "features/update/release_info.h"

#include <algorithm>

#include "features/update/update_build_settings.h"

namespace CorvaneEQ {

namespace {

constexpr std::size_t kMaxVersionBytes = 40;
constexpr std::size_t kMaxVersionComponents = 6;
constexpr std::int32_t kMaxVersionComponent = 999999;
constexpr std::size_t kMinUrlBytes = 8;
constexpr std::size_t kMaxUrlBytes = 2000;
constexpr std::size_t kMaxNotesBytes = 300;

// The length of the UTF-8 sequence that `lead` starts, 0 for a byte that
// starts none (a continuation byte or one that never occurs).
std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Removes a sequence that the cut left without all its bytes.
void dropSplitSequence(std::string& text) {
    std::size_t start = text.size();
    std::size_t continuations = 0;
    while (start > 0 && continuations < 4 && isContinuation(static_cast<unsigned char>(text[start - 1]))) {
        --start;
        ++continuations;
    }
    if (start == 0) return;
    const std::size_t lead = start - 1;
    const std::size_t needed = sequenceLength(static_cast<unsigned char>(text[lead]));
    if (needed > 1 && continuations + 1 < needed) text.resize(lead);
}

}  // namespace

bool parseVersion(std::string_view text, std::vector<std::int32_t>& out) {
    if (text.empty() || text.size() > kMaxVersionBytes) return false;
    std::vector<std::int32_t> components;
    std::int32_t value = 0;
    bool inComponent = false;
    for (const char c : text) {
        if (c == '.') {
            if (!inComponent) return false;  // leading or doubled dot
            components.push_back(value);
            value = 0;
            inComponent = false;
        } else if (c >= '0' && c <= '9') {
            // Stops at the first digit past the limit, so no component of
            // 40 digits can overflow.
            value = value * 10 + (c - '0');
            if (value > kMaxVersionComponent) return false;
            inComponent = true;
        } else {
            return false;
        }
    }
    if (!inComponent) return false;  // trailing dot
    components.push_back(value);
    if (components.size() > kMaxVersionComponents) return false;
    out = std::move(components);
    return true;
}

bool isNewerVersion(std::string_view a, std::string_view b) {
    std::vector<std::int32_t> left, right;
    if (!parseVersion(a, left)) return false;
    parseVersion(b, right);
    const std::size_t count = std::max(left.size(), right.size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t x = i < left.size() ? left[i] : 0;
        const std::int32_t y = i < right.size() ? right[i] : 0;
        if (x != y) return x > y;
    }
    return false;
}

std::string sanitizeNotes(std::string_view text, std::size_t maxBytes) {
    std::string out;
    out.reserve(std::min(text.size(), maxBytes));
    bool cut = false;
    for (const char c : text) {
        if (out.size() >= maxBytes) {
            cut = true;
            break;
        }
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\t' || byte == '\n' || byte == '\r') {
            if (!out.empty() && out.back() != ' ') out.push_back(' ');
        } else if (byte < 0x20 || byte == 0x7F) {
            continue;
        } else {
            out.push_back(c);
        }
    }
    if (cut) dropSplitSequence(out);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::string jsonString(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return {};
    const auto member = object.find(key);
    if (member == object.end() || !member->is_string()) return {};
    return member->get<std::string>();
}

bool isUsableReleaseUrl(std::string_view url) {
    if (url.size() < kMinUrlBytes || url.size() > kMaxUrlBytes) return false;
    if (url.substr(0, 8) != "https://") return false;
    // Blanks and control bytes would never pass the link opener, and a
    // quote would end the link wherever the page writes it into markup.
    return std::none_of(url.begin(), url.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F || byte == '"';
    });
}

bool parseReleaseInfo(std::string_view text, ReleaseInfo& out) {
    const nlohmann::json object = nlohmann::json::parse(text, nullptr, false);
    if (!object.is_object()) return false;  // a parse error is a discarded value, never an object
    ReleaseInfo release;
    release.version = jsonString(object, "version");
    std::vector<std::int32_t> components;
    if (!parseVersion(release.version, components)) return false;
    release.url = jsonString(object, "url");
    if (!isUsableReleaseUrl(release.url)) release.url = std::string(updateFallbackPage());
    release.notes = sanitizeNotes(jsonString(object, "notes"), kMaxNotesBytes);
    out = std::move(release);
    return true;
}

}  // namespace CorvaneEQ
