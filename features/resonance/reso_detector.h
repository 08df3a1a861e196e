#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/spectral_contributor.h"

// Resonance detection on the spectral stage's frames, free of any plug-in
// type: tests and benchmarks feed it frames directly.
namespace CorvaneEQ::Reso {

struct ReductionMeter;

inline constexpr int kDetectorBins = 513;

// The two windows of the octave baseline for every bin of a spectrum of n
// bins, at one pair of widths: they depend on the sharpness and the bin
// only, so they are worked out once per sharpness, not per frame. Bin i
// averages the bins loOuter..loInner below it and hiInner..hiOuter above;
// a bin where no window fits (bins 0 and 1, the top bins) has all four set
// to i and keeps its own value.
struct OctaveWindows {
    int n = 0;
    std::array<std::int16_t, kDetectorBins> loOuter{}, loInner{}, hiInner{}, hiOuter{};
    std::array<bool, kDetectorBins> own{};

    // Windows from i * 2^-w2 to i * 2^-w1 bins and from i * 2^w1 to
    // i * 2^w2, each at least one bin wide and never reaching bin 0 or past
    // bin n - 1 (n at most 513).
    void build(int n, double w1, double w2) noexcept;
    // The bins that the baselines of bins from..to read.
    void reach(int from, int to, int& first, int& last) const noexcept;
};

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
    double depthDb = 6.0;    // the largest attenuation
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
    static constexpr int kBins = kDetectorBins;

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
    const double* envelope(int index) const noexcept {
        return states_[static_cast<std::size_t>(index)].envelope.data();
    }

private:
    struct SlotState {
        std::vector<double> envelope;  // dB per bin
        bool reset = true;
        // The baseline windows of `sharpness` for `bins` bins.
        OctaveWindows windows;
        double sharpness = -1.0;
        // The slot's weight per bin, 0 outside firstBin..lastBin (an empty
        // range when lastBin < firstBin), for the slot's reach as it was
        // at `reach`, `binWidth` and `bins`.
        std::vector<double> weights;
        int firstBin = 1, lastBin = 0;
        ResoSlot reach;
        double binWidth = -1.0;
        int bins = -1;
    };

    // Work that depends on the settings, not the audio: redone only when
    // the slot's sharpness, its frequencies or the frame's bins change.
    static void updateWindows(const ResoSlot& slot, SlotState& state, int n) noexcept;
    static void updateWeights(const ResoSlot& slot, SlotState& state, int n, double binWidth) noexcept;
    void updateSlot(const ResoSlot& slot, SlotState& state, int n, double binWidth, double frameRate) noexcept;

    std::array<ResoSlot, kSlotCount> slots_{};
    // Allocated with the detector: 25 sets of windows and weights.
    std::vector<SlotState> states_;
    bool delta_ = false;
    ReductionMeter* meter_ = nullptr;
    std::vector<double> smoothed_;  // dB
    std::vector<double> powers_;
    std::vector<double> prefix_;  // kBins + 1
    std::vector<double> baseline1_;
    std::vector<double> baseline2_;
    std::vector<double> clipped_;
    std::vector<double> excess_;
    // The attenuation of all slots in dB: slots add in dB, so G takes one
    // exponential per bin and the meter none.
    std::vector<double> reductionDb_;
    std::vector<double> gains_;  // G
};

// The octave baseline of a[] (windows.n values) into out[from..to]: for
// each of those bins the average of the means of its two windows, or its
// own value where it has none. Only the bins the windows reach are read;
// prefix holds windows.n + 1 values of work.
void octaveBaseline(const double* a, const OctaveWindows& windows, int from, int to, double* prefix,
                    double* out) noexcept;

// A slot's weight at frequency f > 0: a raised cosine in log frequency
// around a band slot's centre, reaching 0 at 1 / (2q) natural-log units; 1
// inside the global slot's limits, tapering to 0 over a third of an octave
// outside them.
double slotWeight(const ResoSlot& slot, double f) noexcept;

}  // namespace CorvaneEQ::Reso
