#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "feature/feature_chunks.h"
#include "params/param_ids.h"

namespace Steinberg {
class IBStream;
}

// The processor's state chunk: the magic "CEQ1", a version, the core
// parameter values as 32-bit floats and, from version 8 on, the feature
// chunk container. The processor writes version 8; every older layout still
// loads, into the processor and into the controller's mirror alike.
namespace CorvaneEQ {

inline constexpr FourCC kProcessorStateMagic = fourcc("CEQ1");
inline constexpr std::int32_t kProcessorStateVersion = 8;

// The core parameter ids a state of `version` holds, in stream order.
// Versions below 2 read as version 1, versions above 8 as version 8.
const std::vector<ParamId>& processorStateLayout(std::int32_t version);
// Whether the feature chunk container follows the core values.
constexpr bool processorStateHasFeatureChunks(std::int32_t version) { return version > 7; }

// Magic, version 8 and the core values in the order of its layout.
Bytes writeProcessorStateCore(const std::function<float(ParamId)>& getValue);
// The core values, then the container, each in one write. False for a null
// stream or a write that failed or fell short.
bool writeProcessorState(Steinberg::IBStream* stream, const std::function<float(ParamId)>& getValue,
                         const FeatureChunkContainer& chunks);

// What a state stream held beyond the core values.
struct LoadedProcessorState {
    std::int32_t version = 0;
    FeatureChunkContainer chunks;  // empty for versions without a container
};

// Reads a state stream: false, with nothing handed out, when the magic is
// missing or not "CEQ1" or the version cannot be read. Otherwise each core
// value of the version's layout is read on its own and, when it could be
// read, handed to setValue in stream order; a value whose read fails is
// skipped (at the end of a truncated stream, all later ones are). Then the
// rest of the stream is read as the feature chunk container when the
// version has one.
bool readProcessorState(Steinberg::IBStream* stream, const std::function<void(ParamId, float)>& setValue,
                        LoadedProcessorState& loaded);

}  // namespace CorvaneEQ
