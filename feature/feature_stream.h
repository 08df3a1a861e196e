#pragma once

#include "feature/feature_chunks.h"

namespace Steinberg {
class IBStream;
}

// The feature chunk container at the end of a VST3 state stream.
namespace CorvaneEQ {

// The most a state stream's container may hold; reading stops beyond it.
inline constexpr std::size_t kMaxFeatureChunkStreamBytes = 64u * 1024u * 1024u;

// Reads the rest of the stream in pieces of 4096 bytes until a read fails
// or returns nothing, or more than kMaxFeatureChunkStreamBytes are held,
// and parses what it read as a container; empty when nothing parses.
FeatureChunkContainer readFeatureChunks(Steinberg::IBStream* stream);

// Writes the container in one write. False for a null stream or a write
// that failed or fell short.
bool writeFeatureChunks(Steinberg::IBStream* stream, const FeatureChunkContainer& chunks);

}  // namespace CorvaneEQ
