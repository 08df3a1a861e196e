#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

// Reading a processor instance id from a page call's arguments. Local to
// gain match until the page bridge's shared integer read replaces it.
namespace CorvaneEQ {

// True when params[index] is a number above 0; id is then its integer part,
// saturated at the largest 64-bit value (so 1e300 names no instance
// rather than converting out of range).
bool readPositiveInstanceId(const nlohmann::json& params, std::size_t index, std::uint64_t& id);

}  // namespace CorvaneEQ
