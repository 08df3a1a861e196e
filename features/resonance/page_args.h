#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

// Reading the page's call arguments, for this feature's page functions
// until the page call bridge brings its shared readers.
namespace CorvaneEQ::Reso {

// Argument i of a call's params array when it is a JSON number (integer,
// unsigned or floating), as a double; otherwise, or beyond the end,
// `fallback`. Never throws.
inline double pageNumberArg(const nlohmann::json& params, std::size_t i, double fallback) {
    if (!params.is_array() || i >= params.size() || !params[i].is_number()) return fallback;
    return params[i].get<double>();
}

// A number as an unsigned 64-bit integer, the fraction dropped, saturating
// at both ends (a plain conversion of 1e300 or a negative number is
// undefined).
inline std::uint64_t saturatingU64(double value) {
    if (!(value > 0.0)) return 0;
    // 2^64 is exact in a double; every double below it converts.
    if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

}  // namespace CorvaneEQ::Reso
