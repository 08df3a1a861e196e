#pragma once

#include <array>
#include <vector>

#include "editor/curve_source.h"
#include "engine/band.h"
#include "engine/limits.h"

// The 24 bands of a curve, configured from a source's parameter values with
// the processor's band designs. User-interface thread.
namespace CorvaneEQ {

class CorvaneEQController;
class EqLiveData;

// Always kBandCount bands, in band order.
using CurveBands = std::vector<EqBand>;

// Per band a gain in dB that replaces the parameter's, NaN for none.
using CurveGains = std::array<double, kBandCount>;

// The bands a source describes, designed at sampleRate: enabled bands are
// configured with the parameter mappings (a NaN value reads 0), with
// gainOverride's entry instead of the gain where that is not NaN; the
// "HF Accuracy" switch sets every band's matched flag. Channel modes and
// dynamics are not read: curves are single-channel magnitudes.
CurveBands buildCurveBands(const CurveSource& source, double sampleRate, const CurveGains* gainOverride);

// The gains the dynamic bands have right now: for a band with band and
// dynamics enabled and a live gain reduction above 0, its static gain
// moved by that reduction (an expander away from 0 dB, a compressor
// towards it, never across); NaN and no flag for the others.
struct LiveBandGains {
    CurveGains gains{};
    std::array<bool, kBandCount> live{};
    bool any = false;
};

LiveBandGains liveBandGains(const CurveSource& own, EqLiveData& liveData);

}  // namespace CorvaneEQ
