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

// The controller tells the processor a latency parameter's new value
// (integer "id", float "value") before it asks for the restart.
inline constexpr const char* kLatencyValueMessage = "CorvaneEQ.LatencyValue";
// The processor's answer when that value changed its latency; a controller
// that hears it after its restart (a connection that delivers later) asks
// for another one.
inline constexpr const char* kLatencyChangedMessage = "CorvaneEQ.LatencyChanged";

}  // namespace CorvaneEQ
