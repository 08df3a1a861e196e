#pragma once

#include <cstddef>

#include <nlohmann/json.hpp>

// Argument i of a page call is element i of its params array; an element
// beyond the end (or params that are not an array) counts as null. Local to
// curve match until the page bridge's shared reads replace it.
namespace CorvaneEQ::Match {

inline const nlohmann::json& pageArgument(const nlohmann::json& params, std::size_t index) {
    static const nlohmann::json null;
    return params.is_array() && index < params.size() ? params[index] : null;
}

}  // namespace CorvaneEQ::Match
