#pragma once

#include "engine/band_settings.h"
#include "engine/lane_plan.h"

#include <array>
#include <cstdint>

namespace CorvaneEQ {

// Auditioning a band: the output crossfades (10 ms) to the dry input,
// delayed by the plug-in's latency so that it lines up with the processed
// signal, through one second-order filter around the band (a low-pass for
// low shelves and low cuts, a high-pass for high shelves and high cuts, a
// 0 dB band-pass otherwise). The dry rings are written on every sample.
// Audio thread only, except prepare.
class EqSoloFilter {
public:
    static constexpr int kRingSize = 16384;
    static constexpr int kMaxDelay = kRingSize - 2;

    struct State {
        double z1 = 0.0;
        double z2 = 0.0;
    };

    // Setup of processing: the rate (48000 when not positive and finite),
    // the mix smoothing, and everything cleared.
    void prepare(double sampleRate) noexcept;

    // on: the target mix becomes 1 and the filter is designed for the band;
    // off: only the target mix becomes 0. States are kept either way.
    void configure(bool on, int shape, double frequency, double q) noexcept;
    // A filter that passes nothing with the target mix 1: the lane fades
    // to silence while another lane's band is auditioned.
    void silence() noexcept;

    // One biquad sample (transposed direct form II) on the states of one
    // channel. A state that blows up (or turns NaN) resets to 0 with a
    // result of 0; one that decays below 1e-25 is flushed.
    double tick(State& state, double x) const noexcept;

    // Per sample, before anything else: the dry input into the rings.
    void writeDry(double left, double right) noexcept {
        dryLeft_[static_cast<std::size_t>(ringIndex_)] = static_cast<float>(left);
        dryRight_[static_cast<std::size_t>(ringIndex_)] = static_cast<float>(right);
        ringIndex_ = (ringIndex_ + 1) & (kRingSize - 1);
    }
    // count samples at once, the same as count calls of writeDry. Only
    // while the filter is not active: an active crossfade reads the ring
    // between the writes of a piece.
    void writeDry(const double* left, const double* right, int count) noexcept;

    bool active() const noexcept { return currentMix_ != 0.0 || targetMix_ != 0.0; }

    // Per sample, after the spectral stage: the crossfade toward the
    // audition of the dry sample `latency` samples old (clamped to
    // 0..16382).
    void crossfade(double& left, double& right, int latency) noexcept {
        if (!active()) return;
        crossfadeActive(left, right, latency);
    }

    double currentMix() const noexcept { return currentMix_; }
    double targetMix() const noexcept { return targetMix_; }
    double mixCoefficient() const noexcept { return mixCoefficient_; }
    double sampleRate() const noexcept { return sampleRate_; }
    // b0, b1, b2, a1, a2, normalised to a0 = 1.
    std::array<double, 5> coefficients() const noexcept { return {b0_, b1_, b2_, a1_, a2_}; }

private:
    void crossfadeActive(double& left, double& right, int latency) noexcept;

    double sampleRate_ = 48000.0;
    double mixCoefficient_ = 0.002;
    double currentMix_ = 0.0;
    double targetMix_ = 0.0;
    double b0_ = 1.0, b1_ = 0.0, b2_ = 0.0, a1_ = 0.0, a2_ = 0.0;
    State left_, right_;
    std::array<float, kRingSize> dryLeft_{};
    std::array<float, kRingSize> dryRight_{};
    std::int32_t ringIndex_ = 0;
};

// The band being auditioned, in physical units, with what decides the
// lanes it acts on. on false releases the solo; the plug-in side fills it
// from the band's parameters.
struct EqSoloBand {
    bool on = false;
    std::int32_t shape = 0;
    double frequency = 0.0;  // Hz
    double q = 0.0;
    std::int32_t target = 0;  // speaker target, 0..23
    std::int32_t channelMode = kChannelStereo;
};

// The stereo path's per-block set-up.
inline void configureSolo(EqSoloFilter& filter, const EqSoloBand& band) noexcept {
    filter.configure(band.on, band.shape, band.frequency, band.q);
}

// The per-block solo set-up of mono and surround layouts:
// filterOf(lane) -> EqSoloFilter& for lanes 0..laneCount-1 (lane 0 the
// processor's own). While a band is auditioned, every lane the band acts on
// auditions it and every other lane fades to silence; otherwise every lane
// releases.
template <class FilterOf>
void updateLaneSolo(const FilterOf& filterOf, int laneCount, const LanePlan& plan, const EqSoloBand& band) {
    for (int lane = 0; lane < laneCount; ++lane) {
        EqSoloFilter& filter = filterOf(lane);
        if (!band.on) {
            filter.configure(false, 0, 0.0, 0.0);
        } else if (bandLaneAssignment(plan, lane, band.target, band.channelMode).applies) {
            configureSolo(filter, band);
        } else {
            filter.silence();
        }
    }
}

}  // namespace CorvaneEQ
