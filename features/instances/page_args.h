#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "webview/page_arguments.h"

// This feature's rules for its page arguments, on the bridge's reads: only
// JSON numbers count as numbers here (true is not 1), and a wrong type
// reads as a value no entry or parameter has, so a call never fails on its
// arguments.
namespace CorvaneEQ {

inline const nlohmann::json& instArg(const nlohmann::json& params, std::size_t i) { return webhost::argAt(params, i); }

// A key, a revision or a parameter id: a number with its fraction dropped,
// saturating at 0 and 2^64 - 1; anything else is 0, which names nothing.
inline std::uint64_t instKeyArg(const nlohmann::json& params, std::size_t i) {
    std::uint64_t key = 0;
    webhost::positiveNumberAsUint64(instArg(params, i), key);
    return key;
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
