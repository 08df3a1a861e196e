#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "feature/byte_codec.h"

// The per-feature chunks inside the processor and controller state streams:
// a container of (id, version, bytes) entries, and the payload of a
// feature's component chunk (its saved parameter values plus the bytes its
// processor part wrote).
namespace CorvaneEQ {

// A four-character code: stored as a little-endian 32-bit value whose most
// significant byte is the first character of its text.
using FourCC = std::uint32_t;

constexpr FourCC fourcc(const char (&text)[5]) {
    return static_cast<FourCC>(static_cast<unsigned char>(text[0])) << 24 |
           static_cast<FourCC>(static_cast<unsigned char>(text[1])) << 16 |
           static_cast<FourCC>(static_cast<unsigned char>(text[2])) << 8 |
           static_cast<FourCC>(static_cast<unsigned char>(text[3]));
}

// Four characters, most significant byte first; a byte outside 0x20..0x7E
// shows as '?'.
std::string fourccText(FourCC code);

inline constexpr FourCC kFeatureChunkContainerMagic = fourcc("CEQX");
// Whatever count a container claims, no more entries than this are read.
inline constexpr std::uint32_t kMaxFeatureChunkEntries = 4096;
// A component payload claiming more value pairs than this is refused.
inline constexpr std::uint32_t kMaxComponentChunkPairs = 65536;

struct FeatureChunk {
    FourCC id = 0;
    std::uint32_t version = 0;
    Bytes bytes;

    bool operator==(const FeatureChunk&) const = default;
};

// The chunk list of one state stream, in stream order.
using FeatureChunkContainer = std::vector<FeatureChunk>;

Bytes writeFeatureChunkContainer(const FeatureChunkContainer& chunks);

// False (and no chunks) when the bytes do not begin with the magic. A
// truncated or damaged entry ends the list: the entries before it are kept
// and reading still succeeds.
bool readFeatureChunkContainer(const std::uint8_t* data, std::size_t size, FeatureChunkContainer& chunks);
inline bool readFeatureChunkContainer(const Bytes& bytes, FeatureChunkContainer& chunks) {
    return readFeatureChunkContainer(bytes.data(), bytes.size(), chunks);
}

// The first chunk with that id, or null.
const FeatureChunk* findFeatureChunk(const FeatureChunkContainer& chunks, FourCC id);

struct ParamValuePair {
    std::uint32_t id = 0;
    float value = 0.0f;  // normalised

    bool operator==(const ParamValuePair& other) const {
        // Bitwise, so that stored NaNs compare as what they are.
        return id == other.id && std::bit_cast<std::uint32_t>(value) == std::bit_cast<std::uint32_t>(other.value);
    }
};

struct ComponentChunkPayload {
    std::vector<ParamValuePair> pairs;
    Bytes partBytes;
};

Bytes writeComponentChunkPayload(const std::vector<ParamValuePair>& pairs, const Bytes& partBytes);

// On failure the pairs read before the damage stay in payload.pairs (they
// still give their values) and partBytes stays empty.
bool readComponentChunkPayload(const std::uint8_t* data, std::size_t size, ComponentChunkPayload& payload);
inline bool readComponentChunkPayload(const Bytes& bytes, ComponentChunkPayload& payload) {
    return readComponentChunkPayload(bytes.data(), bytes.size(), payload);
}

}  // namespace CorvaneEQ
