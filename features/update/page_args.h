#pragma once

#include <cstddef>
#include <optional>

#include <nlohmann/json.hpp>

// Reading the page's call arguments, for this feature's page functions
// until the page call bridge brings its shared readers.
namespace CorvaneEQ {

// Argument i of a call's params array when it is a JSON boolean; nothing
// otherwise (no array, too short, a number, the text "true"). Never throws.
inline std::optional<bool> pageBoolArg(const nlohmann::json& params, std::size_t i) {
    if (!params.is_array() || i >= params.size() || !params[i].is_boolean()) return std::nullopt;
    return params[i].get<bool>();
}

}  // namespace CorvaneEQ
