#pragma once

#include <cstdint>

// Gain match's running estimate: the K-weighted mean squares of the dry and
// the processed signal, smoothed block by block, and the gain that makes
// the processed signal as loud as the dry one.
namespace CorvaneEQ {

struct LoudnessEstimate {
    // -70 LUFS as a K-weighted mean square (-0.691 + 10 log10 d).
    static constexpr double kGate = 1.1724653045822964e-7;
    static constexpr double kMaxGain = 15.848931924611133;   // +24 dB
    static constexpr double kMinGain = 0.06309573444801933;  // -24 dB

    double dryPower = 0.0;
    double wetPower = 0.0;
    double target = 1.0;
    bool warm = false;
    std::int64_t fastAdaptSamples = 0;

    // One block of n samples with sums of squares dry and wet (both
    // channels), at sample rate fs: a 1 s time constant, 0.12 s while fast
    // adaptation lasts. Blocks below the gate leave the estimate alone.
    // The caller skips blocks whose sums are not finite.
    void update(std::int64_t n, double drySum, double wetSum, double fs);
};

}  // namespace CorvaneEQ
