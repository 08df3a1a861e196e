#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "feature/feature_chunks.h"
#include "feature/feature_registry.h"
#include "feature/param_def.h"

// The feature-side rules of component chunks, shared by the processor and
// the controller hosts: which values a feature saves, and what a loaded
// state gives each saved parameter.
namespace CorvaneEQ {

// The value of the first pair with the parameter's id whose value is
// finite, clamped to 0..1; else the parameter's effective default.
double savedParamValue(const ParamDef& def, const std::vector<ParamValuePair>& pairs);

// The component chunk of registry feature `featureIndex`: its value pairs
// (the accepted parameters that are not notSaved, from getValue) and the
// bytes its processor part wrote.
FeatureChunk makeComponentChunk(const FeatureRegistry& registry, int featureIndex,
                                const std::function<float(std::uint32_t)>& getValue, const Bytes& partBytes);

// What a loaded state holds for one feature's part.
struct LoadedComponentChunk {
    bool present = false;  // the payload parsed completely
    std::uint32_t version = 0;
    Bytes partBytes;
};

// Hands every saved parameter of the feature its value from the loaded
// chunks (or its effective default when the feature has no usable chunk);
// values that are not finite are skipped. Returns what the feature's part
// should read.
LoadedComponentChunk applyComponentChunk(const FeatureRegistry& registry, int featureIndex,
                                         const FeatureChunkContainer& chunks,
                                         const std::function<void(std::uint32_t, double)>& setValue);

// applyComponentChunk for every feature in registry order, each followed by
// its part's readComponentState (chunk present) or componentStateMissing
// (stateVersion). `parts` holds an owning pointer per registry feature (or
// nothing at all before the parts are made).
template <class Parts>
void readComponentChunksIntoParts(const FeatureRegistry& registry, const Parts& parts,
                                  const FeatureChunkContainer& chunks, std::uint32_t stateVersion,
                                  const std::function<void(std::uint32_t, double)>& setValue) {
    const std::size_t featureCount = registry.features().size();
    for (std::size_t i = 0; i < featureCount; ++i) {
        LoadedComponentChunk loaded = applyComponentChunk(registry, static_cast<int>(i), chunks, setValue);
        if (i >= parts.size() || !parts[i]) continue;
        if (loaded.present) {
            ByteReader reader(loaded.partBytes);
            parts[i]->readComponentState(reader, loaded.version);
        } else {
            parts[i]->componentStateMissing(stateVersion);
        }
    }
}

}  // namespace CorvaneEQ
