#pragma once

#include "engine/live_data.h"

#include <array>

namespace CorvaneEQ {

// One meter's samples for a block; nullptr is a block of silence.
struct EqMeterInput {
    int index;  // 0..19, as in EqLiveData
    const float* samples;
};

// A processor's twenty level meters: dB levels held as doubles, instant
// rise and an exponential fall with a 0.3 s time constant, each published
// to the live data as a float. Audio thread only.
class EqLevelMeters {
public:
    static constexpr int kCount = EqLiveData::kMeterCount;
    static constexpr double kFallSeconds = 0.3;

    explicit EqLevelMeters(EqLiveData& target = EqLiveData::instance()) noexcept;

    // Setup of processing. Before the first one the fall coefficient is 0:
    // a meter then follows the level.
    void setSampleRate(double rate) noexcept;
    double fallCoefficient() const noexcept { return fall_; }

    double meter(int index) const noexcept { return meters_[static_cast<std::size_t>(index)]; }

    // Every meter at the floor, published: a new run of audio must not
    // fall from the level of the last one. Not while a block is metered.
    void reset() noexcept;

    // One sample, published at once: level = 20 log10(max(|x|, 1e-6)) dB
    // of x as a float, then meter <- level when the level is above it,
    // else level + (meter - level) x fall coefficient.
    void updateMeter(int index, double x) noexcept;

    // A block for several meters at once, published after the last sample:
    // bit for bit the meter values of sampleCount calls of updateMeter per
    // meter. The levels of a block are taken in one vectorised pass and up
    // to four meters then run side by side, so a meter costs a few
    // arithmetic operations per sample; an absent input is silence, and a
    // meter already at the floor costs nothing then. Indices outside 0..19
    // are ignored.
    void updateMeters(const EqMeterInput* inputs, int inputCount, int sampleCount) noexcept;

private:
    void publish(int index) noexcept;

    EqLiveData* target_;
    std::array<double, kCount> meters_;
    double fall_ = 0.0;
};

}  // namespace CorvaneEQ
