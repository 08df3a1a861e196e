/*
 * Turns normalised parameter values into designed filter bands and works out the gain that
 * dynamics give each band at the moment. Values come in through the source's getter alone, so the
 * same code serves this controller and another instance. liveBandGains returns its gains in the
 * form buildCurveBands takes as gainOverride, where NaN leaves the parameter's gain in force.
 */
#include "editor/curve_bands.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/band_design.h"
#include "engine/live_data.h"
#include "features/naturalhf/hf_message.h"
#include "params/param_ids.h"
#include "params/value_mapping.h"

namespace CorvaneEQ {

namespace {

double bandValue(const CurveSource& source, int band, int k) { return source.getter(bandParamId(kBandBase, band, k)); }

}  // namespace

CurveBands buildCurveBands(const CurveSource& source, double sampleRate, const CurveGains* gainOverride) {
    CurveBands bands(kBandCount);
    const bool matched = mapping::toggleOn(source.getter(kHfAccuracyId));
    for (int b = 0; b < kBandCount; ++b) {
        EqBand& band = bands[static_cast<std::size_t>(b)];
        band.matched = matched;
        if (!mapping::toggleOn(bandValue(source, b, kBandEnabled))) continue;
        band.enabled = true;
        double gain = mapping::gainDb(bandValue(source, b, kBandGain));
        if (gainOverride != nullptr && !std::isnan((*gainOverride)[static_cast<std::size_t>(b)]))
            gain = (*gainOverride)[static_cast<std::size_t>(b)];
        configureBand(band, mapping::listIndex(bandValue(source, b, kBandShape), kShapeCount),
                      mapping::frequencyHz(bandValue(source, b, kBandFreq)), gain,
                      mapping::q(bandValue(source, b, kBandQ)),
                      mapping::listIndex(bandValue(source, b, kBandSlope), kSlopeCount), sampleRate);
    }
    return bands;
}

LiveBandGains liveBandGains(const CurveSource& own, EqLiveData& liveData) {
    LiveBandGains out;
    // The struct starts with zeros, and a 0 would count as a real override to 0 dB, so each entry
    // must be NaN before the loop.
    out.gains.fill(std::numeric_limits<double>::quiet_NaN());
    auto& reductions = liveData.bandGainReductions();
    for (int b = 0; b < kBandCount; ++b) {
        if (!mapping::toggleOn(bandValue(own, b, kBandEnabled)) ||
            !mapping::toggleOn(bandValue(own, b, kBandDynamicsEnabled)))
            continue;
        const double r = reductions[static_cast<std::size_t>(b)].load(std::memory_order_relaxed);
        // The negated test also skips a NaN reduction, which r <= 0.0 would let through.
        if (!(r > 0.0)) continue;
        const double g = mapping::gainDb(bandValue(own, b, kBandGain));
        // With g = 6 and r = 4 the first branch gives 10 and the second 2; with g = -6 they give
        // -10 and -2. A reduction of 8 stops the second branch at 0.
        double live = 0.0;
        if (mapping::toggleOn(bandValue(own, b, kBandDynamicsDirection)))
            live = g >= 0.0 ? g + r : g - r;
        else
            live = g >= 0.0 ? std::max(g - r, 0.0) : std::min(g + r, 0.0);
        out.gains[static_cast<std::size_t>(b)] = live;
        out.live[static_cast<std::size_t>(b)] = true;
        out.any = true;
    }
    return out;
}

}  // namespace CorvaneEQ
