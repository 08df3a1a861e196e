#pragma once

#include <cstdint>

namespace CorvaneEQ {

class FeatureRegistry;

// The parameters whose value changes the latency the processor reports:
// "Phase Mode", "Linear Latency", every spectral-dynamics enable and the
// feature parameters that carry latencyRelevant. The controller asks the
// host for a latency restart when one is set, and hands the value to the
// processor first, so that the host reads the new latency at that restart.
bool isLatencyParam(const FeatureRegistry& registry, std::uint32_t id);

}  // namespace CorvaneEQ
