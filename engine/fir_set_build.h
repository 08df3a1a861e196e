#pragma once

#include "engine/band.h"
#include "engine/fir_set.h"

#include <memory>
#include <span>

namespace CorvaneEQ {

// The set's mode for these bands: over the enabled ones, stereo (0) when
// all are Stereo, left/right (1) when some are Left or Right, mid/side (2)
// when some are Mid or Side, matrix (3) when both.
int firSetModeFor(std::span<const EqBandDesign, kBandCount> bands) noexcept;

// Designs the set of `firLength` taps for the bands at `sampleRate`: every
// FIR from the bands' magnitudes sampled on the FFT grid, then partitioned
// for convolution. Builder thread: plans and allocates (std::bad_alloc).
std::unique_ptr<EqLinearFirSet> buildFirSet(std::span<const EqBandDesign, kBandCount> bands, double sampleRate,
                                            int firLength);

}  // namespace CorvaneEQ
