#pragma once

#include <cstddef>
#include <optional>

#include <nlohmann/json.hpp>

#include "webview/page_arguments.h"

// This feature's rule for its one argument, on the bridge's argAt: only a
// JSON boolean fits, and anything else leaves the state unchanged rather
// than failing the call.
namespace CorvaneEQ {

// Argument i of a call's params array when it is a JSON boolean; nothing
// otherwise (no array, too short, a number, the text "true"). Never throws.
inline std::optional<bool> pageBoolArg(const nlohmann::json& params, std::size_t i) {
    const nlohmann::json& arg = webhost::argAt(params, i);
    if (!arg.is_boolean()) return std::nullopt;
    return arg.get<bool>();
}

}  // namespace CorvaneEQ
