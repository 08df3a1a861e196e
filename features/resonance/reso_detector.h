#pragma once

#include <array>
#include <vector>

#include "engine/spectral_contributor.h"

// Resonance detection on the spectral stage's frames, free of any plug-in
// type: tests and benchmarks feed it frames directly.
namespace CorvaneEQ::Reso {

struct ReductionMeter;

// One detection slot: the global slot (index 0) acts between two limits,
// a band slot (index b + 1) around band b's frequency.
struct ResoSlot {
    bool active = false;
    // Band slots weigh around centreHz; the global slot by lowHz..highHz.
    bool bandMode = false;
    double centreHz = 1000.0;
    double q = 0.707;
    double lowHz = 20.0;
    double highHz = 20000.0;
    double depthDb = 6.0;  // the largest attenuation
    double sharpness = 0.5;  // 0..1: narrows the baseline windows
    // How far above its baseline a bin must stand before it is attenuated.
    double selectivityDb = 3.0;
    double attackMs = 5.0;
    double releaseMs = 120.0;
};

// Per frame: a smoothed level per bin, an envelope per slot, a local
// baseline from two fractional-octave windows on either side of each bin,
// and an attenuation that grows with a bin's excess over that baseline, up
// to the slot's depth. The attenuations of all active slots multiply.
//
// The constructor allocates every array at its full size; nothing else
// allocates, locks or throws, so processFrame runs on the audio thread.
class ResoDetector {
public:
    static constexpr int kSlotCount = 25;
    static constexpr int kBins = 513;

    ResoDetector();

    const ResoSlot& slot(int index) const { return slots_[static_cast<std::size_t>(index)]; }
    // A slot that was inactive and is written active restarts its envelope
    // from the next frame's spectrum. An index outside 0..24 is ignored.
    void setSlot(int index, const ResoSlot& slot) noexcept;

    // Delta: the output carries only what the suppression removes.
    void setDelta(bool delta) noexcept { delta_ = delta; }
    bool delta() const noexcept { return delta_; }

    // Where each frame's reduction goes; not owned, null for none.
    void setMeter(ReductionMeter* meter) noexcept { meter_ = meter; }

    // Every slot restarts its envelope at the next frame, G reads 1 and the
    // meter's values 0; the slots and the meter's active flag stay.
    void reset() noexcept;

    // This frame's detector gains, multiplied into the stage's `gains`
    // (the first min(binCount, 513) of them), or 1 - G of them in delta.
    void processFrame(const EqSpectralFrame& frame, double* gains) noexcept;

    // The last frame's detector gain per bin, and a slot's envelope in dB.
    const double* detectorGains() const noexcept { return gains_.data(); }
    const double* envelope(int index) const noexcept { return states_[static_cast<std::size_t>(index)].envelope.data(); }

private:
    struct SlotState {
        std::vector<double> envelope;  // dB per bin
        bool reset = true;
    };

    void updateSlot(const ResoSlot& slot, SlotState& state, int n, double binWidth, double frameRate) noexcept;

    std::array<ResoSlot, kSlotCount> slots_{};
    std::array<SlotState, kSlotCount> states_{};
    bool delta_ = false;
    ReductionMeter* meter_ = nullptr;
    std::vector<double> smoothed_;   // dB
    std::vector<double> powers_;
    std::vector<double> prefix_;     // kBins + 1
    std::vector<double> baseline1_;
    std::vector<double> baseline2_;
    std::vector<double> clipped_;
    std::vector<double> excess_;
    std::vector<double> gains_;      // G
};

// The octave baseline of a[0..n-1] into out: for each bin the average of
// the means of a lower window (from i * 2^-w2 to i * 2^-w1 bins) and an
// upper one (i * 2^w1 to i * 2^w2), each at least one bin wide and never
// reaching bin 0 or past bin n - 1; a bin where no window fits (bins 0 and
// 1, the top bins) keeps its own value. prefix holds n + 1 values of work.
void octaveBaseline(const double* a, int n, double w1, double w2, double* prefix, double* out) noexcept;

// A slot's weight at frequency f > 0: a raised cosine in log frequency
// around a band slot's centre, reaching 0 at 1 / (2q) natural-log units; 1
// inside the global slot's limits, tapering to 0 over a third of an octave
// outside them.
double slotWeight(const ResoSlot& slot, double f) noexcept;

}  // namespace CorvaneEQ::Reso
