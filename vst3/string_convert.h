#pragma once

#include <string>
#include <string_view>

// UTF-8 <-> UTF-16 conversion for the VST3 string types (TChar is char16_t on
// Linux). Malformed input never fails: each bad sequence becomes U+FFFD.
namespace CorvaneEQ::vst3 {

std::u16string utf8ToUtf16(std::string_view utf8);
std::string utf16ToUtf8(std::u16string_view utf16);

// Copies into a fixed VST3 buffer (String128 and friends) of `capacity`
// units, always zero-terminated, truncating at a code point boundary.
void copyToUtf16Buffer(std::string_view utf8, char16_t* buffer, int capacity);

// Reads a zero-terminated UTF-16 buffer of at most `capacity` units.
std::string utf16BufferToUtf8(const char16_t* buffer, int capacity);

}  // namespace CorvaneEQ::vst3
