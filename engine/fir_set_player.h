#pragma once

#include "engine/fir_convolver.h"
#include "engine/fir_set.h"

#include <array>
#include <memory>

namespace CorvaneEQ {

// Plays FIR sets on a stereo stream, sample by sample, and crossfades from
// one set to the next. Audio thread only (construction aside).
//
// Every set runs on the player's one input history, so a set installed
// while audio runs, and the set it fades from, both give their full,
// steady-state output from the first sample. Sets the player stops using
// are retired, never freed here: the owner collects them with takeRetired
// and frees them elsewhere.
//
// Written at every sample and made on the heap beside whatever another
// instance made, so on cache-line pairs of its own.
class alignas(128) FirSetPlayer {
public:
    static constexpr int kRetiredCapacity = 4;

    // History for FIRs of up to maxFirLength taps. Allocates; throws
    // std::bad_alloc.
    explicit FirSetPlayer(int maxFirLength);

    // 15 ms in whole samples, or 1 below 2 samples.
    static int crossfadeSamples(double sampleRate) noexcept;

    // Takes `set` and returns true, or leaves it with the caller when the
    // retired list lacks room (takeRetired empties it). A set of the current
    // set's length crossfades from the current one over
    // crossfadeSamples(sampleRate), ending a crossfade in progress; any other
    // set replaces the sets at once.
    bool install(std::unique_ptr<EqLinearFirSet>& set, double sampleRate) noexcept;
    bool canInstall() const noexcept { return retiredCount_ + 3 <= kRetiredCapacity; }

    // One sample through the current set (through the crossfade while one
    // runs). Passes the sample unchanged while no set is installed; the
    // history fills either way.
    void process(double& left, double& right) noexcept {
        inputLeft_[position_] = left;
        inputRight_[position_] = right;
        if (current_) {
            double l = output_[0][position_];
            double r = output_[1][position_];
            if (countdown_ > 0) {
                const double t = 1.0 - countdown_ * inverseCrossfadeLength_;
                const double fadeL = fadingOutput_[0][position_];
                const double fadeR = fadingOutput_[1][position_];
                l = fadeL + (l - fadeL) * t;
                r = fadeR + (r - fadeR) * t;
                if (--countdown_ == 0) retire(std::move(fading_));
            }
            left = l;
            right = r;
        }
        if (++position_ == kFirBlockSize)
            endBlock();
        else if (position_ % kLevelStep == 0)
            levelsAt(position_);
    }

    // The same, over `count` samples in place: the loops between the
    // block's work points only copy (and fade), so a host block costs no
    // call and no check per sample.
    void process(double* left, double* right, int count) noexcept;

    // Forgets the input heard so far (history, block, output blocks), keeps
    // the sets: after it the output is what a fresh start would give.
    void reset() noexcept;

    const EqLinearFirSet* current() const noexcept { return current_.get(); }
    const EqLinearFirSet* fading() const noexcept { return fading_.get(); }
    int crossfadeLength() const noexcept { return crossfadeLength_; }
    int crossfadeCountdown() const noexcept { return countdown_; }

    int retiredCount() const noexcept { return retiredCount_; }
    // The oldest retired set, or none.
    std::unique_ptr<EqLinearFirSet> takeRetired() noexcept;

private:
    void endBlock() noexcept;
    // Each level's work comes at its own point of the block after the
    // head's, so that a host block of 32 samples carries one of them: the
    // longest level (the most work) first, the other at three quarters.
    static constexpr int kLevelStep = kFirBlockSize / 4;
    static constexpr int kLevelPosition[kFirLevelCount] = {3 * kLevelStep, kLevelStep};
    static_assert(kFirLevelCount == 2, "a point of the block for every level");
    static unsigned levelsDueBy(int position) noexcept;
    void levelsAt(int position) noexcept;
    void retire(std::unique_ptr<EqLinearFirSet> set) noexcept;
    unsigned levelsInUse() const noexcept;

    FirStream stream_;
    double* inputLeft_;
    double* inputRight_;
    int position_ = 0;

    std::unique_ptr<EqLinearFirSet> current_;
    std::unique_ptr<EqLinearFirSet> fading_;
    int crossfadeLength_ = 1;
    double inverseCrossfadeLength_ = 1.0;
    int countdown_ = 0;
    int currentLane_ = 0;  // the stream lane of the current set; the fading set plays in the other

    AlignedBuffer outputBlocks_[4];
    double* output_[2];        // current set's block, left and right
    double* fadingOutput_[2];  // fading set's block

    std::array<std::unique_ptr<EqLinearFirSet>, kRetiredCapacity> retired_;
    int retiredCount_ = 0;
};

}  // namespace CorvaneEQ
