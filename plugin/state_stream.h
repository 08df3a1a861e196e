#pragma once

#include <cstdint>

#include "feature/byte_codec.h"

namespace Steinberg {
class IBStream;
}

// Little-endian values on a host's state stream. Every read and write
// reports a failed or short transfer; a null stream fails.
namespace CorvaneEQ {

// Exactly `size` bytes.
bool readStreamBytes(Steinberg::IBStream* stream, std::uint8_t* data, std::int32_t size);
bool readStreamI32(Steinberg::IBStream* stream, std::int32_t& value);
bool readStreamF32(Steinberg::IBStream* stream, float& value);
// Reads and drops n bytes in pieces, so that a huge n costs no memory;
// false when the stream ended first.
bool skipStreamBytes(Steinberg::IBStream* stream, std::uint64_t n);

// All bytes in one write; false when the write failed or fell short, or
// when there are more bytes than one write can carry.
bool writeStreamBytes(Steinberg::IBStream* stream, const Bytes& bytes);

}  // namespace CorvaneEQ
