#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

// A value that is not a number, or infinite, reads as 0, so that it can
// never poison a filter state, an envelope or a design. Both forms give the
// same value for the same input.
namespace CorvaneEQ {

inline double finiteOrZero(double x) { return std::isfinite(x) ? x : 0.0; }

// On the bits, integer operations only, so that a loop over a block of
// float samples vectorises.
inline float finiteOrZero(float x) {
    const auto bits = std::bit_cast<std::uint32_t>(x);
    const std::uint32_t keep = (bits & 0x7f800000u) == 0x7f800000u ? 0u : ~0u;
    return std::bit_cast<float>(bits & keep);
}

}  // namespace CorvaneEQ
