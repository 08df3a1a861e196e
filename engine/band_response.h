#pragma once

#include "engine/band.h"

#include <complex>

namespace CorvaneEQ {

// The complex response of a band at frequency (Hz) and sampleRate (Hz),
// worked out from its design values, not from its running sections: always
// with the static gain, at any rate (a rate other than the band's redesigns
// its sections there). A disabled band answers 1. Above the Nyquist frequency
// it answers the periodic continuation. A rate that is not a positive finite
// number counts as 48 kHz, as in the design.
std::complex<double> bandResponse(const EqBandDesign& band, double frequency, double sampleRate);

// |bandResponse|.
double bandMagnitude(const EqBandDesign& band, double frequency, double sampleRate);

// How a band maps the left and right input to the left and right output in
// magnitude, for its channel mode: out.left = ll * in.left + lr * in.right,
// out.right = rl * in.left + rr * in.right.
struct EqMagnitudeMatrix {
    double ll = 1.0, lr = 0.0, rl = 0.0, rr = 1.0;
};

EqMagnitudeMatrix bandMagnitudeMatrix(const EqBandDesign& band, double frequency, double sampleRate);

}  // namespace CorvaneEQ
