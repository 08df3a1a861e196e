/*
 * Smooths the mean squares of two signals block by block and turns their ratio into a limited
 * gain.
 */
#include "features/gainmatch/loudness_estimate.h"

#include <algorithm>
#include <cmath>

namespace CorvaneEQ {

void LoudnessEstimate::update(std::int64_t n, double drySum, double wetSum, double fs) {
    if (n <= 0) return;
    const double d = drySum / static_cast<double>(n);
    const double w = wetSum / static_cast<double>(n);
    if (d > kGate) {
        const double tau = fastAdaptSamples > 0 ? 0.12 : 1.0;
        // Scaled by the block length, so that settling time does not depend on it: 480 samples at
        // 48 kHz give about 0.01, or 0.08 during fast adaptation.
        const double alpha = 1.0 - std::exp(-static_cast<double>(n) / (tau * fs));
        if (warm) {
            dryPower += (d - dryPower) * alpha;
            wetPower += (w - wetPower) * alpha;
        } else {
            // The first block above the gate sets the powers directly; smoothing up from 0 would
            // take seconds.
            dryPower = d;
            wetPower = w;
            warm = true;
        }
        target = wetPower > 1e-30 ? std::sqrt(dryPower / wetPower) : kMaxGain;
        target = std::clamp(target, kMinGain, kMaxGain);
    }
    // Gated blocks use up fast adaptation too.
    if (fastAdaptSamples > 0) fastAdaptSamples -= n;
}

}  // namespace CorvaneEQ
