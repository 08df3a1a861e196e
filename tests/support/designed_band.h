#pragma once

#include "engine/band_design.h"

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

}  // namespace CorvaneEQ::test
