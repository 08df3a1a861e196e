/*
 * Checks the fixed ids first, then the spectral enables, and asks the registry last.
 */
#include "plugin/latency_params.h"

#include "feature/feature_registry.h"
#include "params/param_ids.h"

namespace CorvaneEQ {

bool isLatencyParam(const FeatureRegistry& registry, std::uint32_t id) {
    if (id == kPhaseModeId || id == kLinearLatencyId) return true;
    if (isInBandBlock(id, kSpectralBase) && kOfId(id, kSpectralBase) == kSpectralEnabled) return true;
    const ParamDef* def = registry.findParam(id);
    // An id the registry does not know counts as not affecting latency.
    return def != nullptr && def->latencyRelevant;
}

}  // namespace CorvaneEQ
