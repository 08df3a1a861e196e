#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/fft.h"
#include "features/match/match_design.h"

// Curve match's stereo convolver: uniformly partitioned overlap-save with
// 512-sample blocks. Each output block is played during the 512 samples
// after the block it was computed from, so the convolver adds 512 samples
// to the kernel's own delay. A new kernel takes over through one block that
// crossfades from the old kernel's output with a raised cosine.
//
// The products of every partition but the first use input frames that are
// complete before the block starts, so they are summed a few per sample
// while the block is collected; the block step itself costs one forward
// transform, one product and one inverse per channel and kernel. Without
// that spread, a host calling in 32-sample blocks at 192 kHz would see one
// call in sixteen take longer than its samples last.
//
// Threads: prepare and reset with processing off; process and the kernel
// slots on the audio thread only, where nothing allocates or frees.
namespace CorvaneEQ::Match {

class MatchConvolver {
public:
    MatchConvolver() = default;
    MatchConvolver(const MatchConvolver&) = delete;
    MatchConvolver& operator=(const MatchConvolver&) = delete;

    // New buffers for kernels of `partitionCount` partitions; every kernel
    // is dropped. False (and nothing to play) when out of memory or without
    // an FFT setup. Never throws.
    bool prepare(std::int32_t partitionCount) noexcept;
    // Silence in every history, input and output; the kernels stay.
    void reset() noexcept;

    std::int32_t partitionCount() const noexcept { return partitionCount_; }
    bool ready() const noexcept { return partitionCount_ > 0; }

    // The kernel that plays from the first block, without a crossfade
    // (from prepare; processing off).
    void setCurrent(std::unique_ptr<Kernel> kernel) noexcept { current_ = std::move(kernel); }

    // Audio thread. A kernel may come in only while both incoming and
    // retiring are empty, so that no swap ever has to free one here.
    bool canTakeIncoming() const noexcept { return !incoming_ && !retiring_; }
    // Joins the block being collected while none of its products are
    // summed yet (so a host with 512-sample blocks swaps at once), else the
    // next one; its fade block is the output of the block step after that.
    void setIncoming(std::unique_ptr<Kernel> kernel) noexcept {
        incoming_ = std::move(kernel);
        armed_ = incoming_ != nullptr && nextPartition_ == 1;
    }
    bool hasRetiring() const noexcept { return retiring_ != nullptr; }
    std::unique_ptr<Kernel> takeRetiring() noexcept { return std::move(retiring_); }

    // One stereo sample in, one out.
    void process(double& left, double& right) noexcept {
        input_[0][kBlockSize + position_] = left;
        input_[1][kBlockSize + position_] = right;
        left = output_[0][position_];
        right = output_[1][position_];
        ++position_;
        // Partitions 1 .. P - 1 spread evenly over the 512 samples (512 = 2^9).
        const std::int32_t due = 1 + ((position_ * (partitionCount_ - 1)) >> 9);
        if (due > nextPartition_) accumulateUpTo(due);
        if (position_ == kBlockSize) {
            position_ = 0;
            blockStep();
        }
    }

private:
    void accumulateUpTo(std::int32_t end) noexcept;
    void blockStep() noexcept;
    // Adds the newest frame's product to `acc` and transforms it back.
    void finish(const Kernel& kernel, const AlignedBuffer& newest, AlignedBuffer& acc, double* out) noexcept;

    FftSetup fft_;  // audio thread alone transforms with it
    std::int32_t partitionCount_ = 0;
    std::array<std::vector<AlignedBuffer>, 2> history_;  // input spectra, a ring
    std::array<AlignedBuffer, 2> input_;                 // previous block, then the block being collected
    std::array<std::array<double, kBlockSize>, 2> output_{};
    // Per channel, the summed products of partitions 1 .. nextPartition_ - 1
    // for the current kernel and for the one fading in.
    std::array<AlignedBuffer, 2> currentSum_;
    std::array<AlignedBuffer, 2> incomingSum_;
    AlignedBuffer inverse_;
    std::array<double, kBlockSize> crossfadeBlock_{};
    std::unique_ptr<Kernel> current_;
    std::unique_ptr<Kernel> incoming_;
    std::unique_ptr<Kernel> retiring_;
    std::int32_t position_ = 0;
    std::int32_t historyIndex_ = 0;  // the slot of the frame being collected
    std::int32_t nextPartition_ = 1;
    bool armed_ = false;  // incoming_ fades in at the next block step
};

}  // namespace CorvaneEQ::Match
