#pragma once

// Processor to controller: the processor's sample rate in the float
// attribute "sampleRate", sent at every setup and activation by the
// processor's own path.
namespace CorvaneEQ {

inline constexpr const char* kHfSampleRateMessage = "CorvaneEQ.naturalHf.sampleRate";
inline constexpr const char* kHfSampleRateAttribute = "sampleRate";
inline constexpr unsigned kHfAccuracyId = 1750;

}  // namespace CorvaneEQ
