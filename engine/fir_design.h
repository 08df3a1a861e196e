#pragma once

#include "engine/fft.h"

#include <functional>
#include <vector>

namespace CorvaneEQ {

// Zero-phase FIR of `taps` (N) taps with the magnitude response m: m is
// sampled at the N/2 + 1 frequencies k × sampleRate / N, inverse
// transformed, centred on tap N/2 and shaped by a four-term
// Blackman-Harris window over N - 1 intervals. No further normalisation,
// so the response follows m to within the window's smoothing. N zeros when
// no N-point transform exists (odd N); nothing for N <= 0. Builder threads
// only: it plans and allocates.
std::vector<double> designFromMagnitude(double sampleRate, int taps, const std::function<double(double hz)>& magnitude);

// The same from the magnitudes already sampled at the N/2 + 1 bins, with
// an N-point setup (N = fft.size()). Lets one evaluation of the bands feed
// several FIRs.
std::vector<double> designFromBinMagnitudes(const double* binMagnitudes, FftSetup& fft);

}  // namespace CorvaneEQ
