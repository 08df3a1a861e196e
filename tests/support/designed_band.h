#pragma once

#include "engine/band_design.h"
#include "engine/band_settings.h"

namespace CorvaneEQ::test {

// An enabled band designed for the given values.
inline EqBand designedBand(int shape, double frequency, double gain, double q, int slope, double sampleRate,
                           bool matched = false) {
    EqBand band;
    band.enabled = true;
    band.matched = matched;
    configureBand(band, shape, frequency, gain, q, slope, sampleRate);
    return band;
}

// The settings of an enabled band with these values, the rest default.
inline EqBandSettings enabledBandSettings(int shape, double frequency, double gain, double q, int slope = 0) {
    EqBandSettings s;
    s.enabled = true;
    s.shape = shape;
    s.frequency = frequency;
    s.gain = gain;
    s.q = q;
    s.slope = slope;
    return s;
}

// The settings of an enabled Bell at slope 0.
inline EqBandSettings bellSettings(double frequency, double gain, double q = 0.707) {
    return enabledBandSettings(kShapeBell, frequency, gain, q);
}

}  // namespace CorvaneEQ::test
