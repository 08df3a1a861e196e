/*
 * Turns one feature's parameter values into a component chunk and back. makeComponentChunk
 * collects the values to save and joins them with the part's own bytes; applyComponentChunk finds
 * that chunk again, hands out its values through savedParamValue and returns the bytes meant for
 * the part. Both skip notSaved parameters, so those reach neither getValue nor setValue.
 */
#include "feature/component_chunks.h"

#include <cmath>

#include "feature/feature_registry.h"
#include "params/value_mapping.h"

namespace CorvaneEQ {

double savedParamValue(const ParamDef& def, const std::vector<ParamValuePair>& pairs) {
    // A pair with a non-finite value does not end the search: for id 5, the pairs (5, NaN), (5,
    // 1.5) give 1.0.
    for (const ParamValuePair& pair : pairs)
        if (pair.id == def.id && std::isfinite(pair.value)) return mapping::clampUnit(static_cast<double>(pair.value));
    return effectiveDefault(def);
}

FeatureChunk makeComponentChunk(const FeatureRegistry& registry, int featureIndex,
                                const std::function<float(std::uint32_t)>& getValue, const Bytes& partBytes) {
    const FeatureDescriptor& d = registry.features()[static_cast<std::size_t>(featureIndex)];
    std::vector<ParamValuePair> pairs;
    for (int index : registry.paramIndicesOfFeature(featureIndex)) {
        const ParamDef& def = registry.params()[static_cast<std::size_t>(index)];
        if (!def.notSaved) pairs.push_back({def.id, getValue(def.id)});
    }
    return {d.componentChunkId, d.chunkVersion, writeComponentChunkPayload(pairs, partBytes)};
}

LoadedComponentChunk applyComponentChunk(const FeatureRegistry& registry, int featureIndex,
                                         const FeatureChunkContainer& chunks,
                                         const std::function<void(std::uint32_t, double)>& setValue) {
    const FeatureDescriptor& d = registry.features()[static_cast<std::size_t>(featureIndex)];
    LoadedComponentChunk loaded;
    ComponentChunkPayload payload;
    // Id 0 means no chunk, so it is not looked up; an entry stored with id 0 could otherwise
    // match.
    if (const FeatureChunk* chunk = d.componentChunkId != 0 ? findFeatureChunk(chunks, d.componentChunkId) : nullptr) {
        // A payload that parses only partly still gives the pairs it held.
        loaded.present = readComponentChunkPayload(chunk->bytes, payload);
        loaded.version = chunk->version;
        // Empty after a failed parse; payload.pairs stays behind for the loop below.
        loaded.partBytes = std::move(payload.partBytes);
    }
    for (int index : registry.paramIndicesOfFeature(featureIndex)) {
        const ParamDef& def = registry.params()[static_cast<std::size_t>(index)];
        if (def.notSaved) continue;
        const double value = savedParamValue(def, payload.pairs);
        if (std::isfinite(value)) setValue(def.id, value);
    }
    return loaded;
}

}  // namespace CorvaneEQ
