#include "features/instances/label_text.h"

#include <cstddef>
#include <cstdint>

namespace CorvaneEQ {

namespace {

constexpr std::size_t kMaxLabelBytes = 64;

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Bytes of the well-formed UTF-8 sequence that starts at text[i] (RFC 3629,
// table 3-7 of the Unicode standard), or 0 when none starts there.
std::size_t wellFormedLength(std::string_view text, std::size_t i) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = at(i);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    if (text.size() - i < length) return 0;
    if (at(i + 1) < low || at(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (!isContinuation(at(i + k))) return 0;
    return length;
}

}  // namespace

std::string cleanLabel(std::string_view text) {
    std::string printable;
    printable.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) printable.push_back(c);
    }

    std::string valid;
    valid.reserve(printable.size());
    for (std::size_t i = 0; i < printable.size();) {
        const std::size_t length = wellFormedLength(printable, i);
        if (length == 0) {
            ++i;
            continue;
        }
        valid.append(printable, i, length);
        i += length;
    }

    if (valid.size() > kMaxLabelBytes) {
        // Back to the lead byte of the character that byte 64 belongs to.
        std::size_t n = kMaxLabelBytes;
        while (n > 0 && isContinuation(static_cast<unsigned char>(valid[n]))) --n;
        valid.resize(n);
    }

    const std::size_t first = valid.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    const std::size_t last = valid.find_last_not_of(' ');
    return valid.substr(first, last - first + 1);
}

}  // namespace CorvaneEQ
