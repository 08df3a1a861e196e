#pragma once

#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

// Reading MIDI learn's page-call arguments, on the bridge's reads. Numbers
// follow the saturating integer rule:
// the fraction is dropped and values beyond the target's range give its
// nearest end, because a plain conversion of -1.5 to unsigned or of 1e12 to
// a 32-bit integer is undefined, and wrapping would turn 4294967299 into 3.
// Never throw.
namespace CorvaneEQ::midilearn {

// params[index] as an unsigned 32-bit integer; anything but a number (or a
// missing argument) gives all 32 bits set.
std::uint32_t pageParamIdArg(const nlohmann::json& params, std::size_t index);
// params[index] as a signed 32-bit integer; anything but a number gives -1.
std::int32_t pageInt32Arg(const nlohmann::json& params, std::size_t index);
// params[index] when it is a boolean; anything else gives false.
bool pageBoolArg(const nlohmann::json& params, std::size_t index);

}  // namespace CorvaneEQ::midilearn
