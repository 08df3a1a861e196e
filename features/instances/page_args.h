#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

// Reading the page's call arguments for this feature's page functions,
// until the page call bridge brings its shared readers. Only JSON numbers
// count as numbers here (true is not 1): a wrong type reads as a value no
// entry or parameter has, so a call never fails on its arguments.
namespace CorvaneEQ {

// Argument i of the params array, or null beyond its end.
inline const nlohmann::json& instArg(const nlohmann::json& params, std::size_t i) {
    static const nlohmann::json none;
    if (!params.is_array() || i >= params.size()) return none;
    return params[i];
}

// A key, a revision or a parameter id: a finite number above 0 with its
// fraction dropped, saturating at 2^64 - 1 (a plain conversion of 1e30 is
// undefined); anything else is 0, which names nothing.
inline std::uint64_t instKeyArg(const nlohmann::json& params, std::size_t i) {
    const nlohmann::json& arg = instArg(params, i);
    if (arg.is_number_unsigned()) return arg.get<std::uint64_t>();
    if (!arg.is_number()) return 0;
    const double value = arg.get<double>();
    if (!(value > 0.0)) return 0;
    // 2^64 is exact in a double; every double below it converts.
    if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

// A parameter value; NaN when the argument is not a number.
inline double instValueArg(const nlohmann::json& params, std::size_t i) {
    const nlohmann::json& arg = instArg(params, i);
    return arg.is_number() ? arg.get<double>() : std::numeric_limits<double>::quiet_NaN();
}

// A phase or a label; the empty text when the argument is not a string.
inline std::string instTextArg(const nlohmann::json& params, std::size_t i) {
    const nlohmann::json& arg = instArg(params, i);
    return arg.is_string() ? arg.get<std::string>() : std::string();
}

}  // namespace CorvaneEQ
