#pragma once

#include <cmath>

namespace CorvaneEQ {

// The smoothed output gain: a one-pole ramp toward the target with a 10 ms
// time constant, snapped onto the target once within 1e-9, so a settled
// gain is exactly the target (and exactly 1 at 0 dB, which keeps a flat
// chain bit-transparent).
struct EqOutputGain {
    double current = 1.0;
    double target = 1.0;
    double coefficient = 1.0;  // 1 jumps at once

    // Setup of processing: no ramp is in progress afterwards.
    void prepare(double sampleRate) noexcept {
        current = target;
        coefficient = 1.0 - std::exp(-100.0 / sampleRate);
    }

    bool settled() const noexcept { return current == target; }

    // The gain for the next sample.
    double next() noexcept {
        if (target != current) {
            current += (target - current) * coefficient;
            if (std::fabs(target - current) < 1e-9) current = target;
        }
        return current;
    }

    // The gain over a piece of a stereo signal: the same products as next()
    // per sample, bit for bit. Once settled it is a constant, and nothing
    // at all at exactly 1.
    void apply(double* left, double* right, int count) noexcept {
        int i = 0;
        for (; i < count && !settled(); ++i) {
            const double g = next();
            left[i] *= g;
            right[i] *= g;
        }
        if (i == count || current == 1.0) return;
        const double g = current;
        for (; i < count; ++i) {
            left[i] *= g;
            right[i] *= g;
        }
    }
};

}  // namespace CorvaneEQ
