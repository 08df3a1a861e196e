#pragma once

#include <string>
#include <string_view>

namespace CorvaneEQ {

// An instance label as it may be stored and published: bytes below 0x20
// and 0x7F dropped, then every byte that does not belong to a well-formed
// UTF-8 sequence (stray continuation bytes, overlong forms, surrogates,
// code points above U+10FFFF, cut-off sequences), then cut to at most 64
// bytes without splitting a character and trimmed of spaces (0x20) at
// both ends. Invalid text is dropped because every instance's page lists
// the labels as JSON, which refuses it.
std::string cleanLabel(std::string_view text);

}  // namespace CorvaneEQ
