#include "feature/linkable_params.h"

#include <algorithm>

#include "feature/feature_registry.h"
#include "params/param_ids.h"

namespace CorvaneEQ {

namespace {

std::vector<std::uint32_t> collectLinkableIds() {
    std::vector<std::uint32_t> ids;
    ids.push_back(kPhaseModeId);
    ids.push_back(kLinearLatencyId);
    for (int band = 0; band < kParamBandCount; ++band)
        for (int k = 0; k < kBandParamCount; ++k) ids.push_back(bandParamId(kBandBase, band, k));
    for (int band = 0; band < kParamBandCount; ++band)
        for (int k = 0; k < kSpectralParamCount; ++k) ids.push_back(bandParamId(kSpectralBase, band, k));
    ids.push_back(kOutputGainId);
    // Parameters that are never saved (the MIDI-learn probes) are nobody's
    // settings to show or copy.
    for (const ParamDef& def : FeatureRegistry::instance().params())
        if (!def.notSaved) ids.push_back(def.id);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

}  // namespace

int LinkableParams::indexOf(std::uint32_t id) const {
    const auto it = std::lower_bound(ids_.begin(), ids_.end(), id);
    if (it == ids_.end() || *it != id) return -1;
    return static_cast<int>(it - ids_.begin());
}

const std::shared_ptr<const LinkableParams>& linkableParams() {
    // A function-local static: built once, thread-safe, freed with the
    // module (a pointer that is never freed would leak at every unload).
    static const std::shared_ptr<const LinkableParams> list =
        std::make_shared<const LinkableParams>(collectLinkableIds());
    return list;
}

}  // namespace CorvaneEQ
