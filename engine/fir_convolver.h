#pragma once

#include "engine/fft.h"

#include <cstddef>

// Uniformly partitioned overlap-save convolution in blocks of 128 samples.
//
// The input side and the filters are separate objects. A `FirStream` keeps
// the spectra of the last blocks of one stereo input; a `FirConvolver` is
// only the partition spectra of one FIR. Any number of convolvers can run
// on one stream, and a convolver made while audio runs produces
// steady-state output from its first block: the input history it needs is
// already there.
namespace CorvaneEQ {

inline constexpr int kFirBlockSize = 128;
inline constexpr int kFirFrameSize = 2 * kFirBlockSize;

// The input of one engine: per block the overlap-save frame (previous block,
// then this block) of left and right is transformed, and the spectra of mid
// (L + R) / 2 and side (L - R) / 2 follow by linearity, so a mid/side FIR
// costs no extra transform.
class FirStream {
public:
    enum Signal : int { kLeft = 0, kRight = 1, kMid = 2, kSide = 3, kSignalCount = 4 };

    // Remembers `capacity` blocks: enough for every FIR of up to
    // capacity × 128 taps. Allocates; throws std::bad_alloc.
    explicit FirStream(int capacity);

    int capacity() const noexcept { return capacity_; }
    // Blocks pushed since construction or reset, at most the capacity. A
    // convolver uses only these partitions of history: older ones count as
    // silence.
    int depth() const noexcept { return depth_; }

    // The 128 samples of the block being collected for channel 0 (left) or
    // 1 (right).
    double* blockInput(int channel) noexcept { return frames_[channel].data() + kFirBlockSize; }

    // Ends the block: its spectra become the newest in the history.
    void pushBlock() noexcept;

    // Spectrum (internal layout, 256 doubles) of `signal`, `age` blocks
    // before the newest; age < depth().
    const double* spectrum(Signal signal, int age) const noexcept {
        int slot = head_ - age;
        if (slot < 0) slot += capacity_;
        return history_[signal].data() + static_cast<std::size_t>(slot) * kFirFrameSize;
    }

    // Two zeroed frames for summing products, channel 0 and 1.
    double* clearedAccumulator(int channel) noexcept;

    // Turns summed products (internal layout, overwritten) into the block's
    // 128 output samples: the inverse transform's second half, scaled by
    // 1 / 256.
    void finishBlock(double* accumulator, double* out) noexcept;

    // Forgets all input, as if just constructed.
    void reset() noexcept;

    const FftSetup& fft() const noexcept { return fft_; }

private:
    FftSetup fft_;
    int capacity_;
    int head_ = 0;
    int depth_ = 0;
    AlignedBuffer frames_[2];              // 256 samples: previous block, current block
    AlignedBuffer history_[kSignalCount];  // capacity spectra of 256 doubles
    AlignedBuffer accumulators_[2];
};

// The partition spectra of one FIR: partition i holds taps
// [128 i, 128 i + 127] zero-padded to 256 and transformed. Immutable once
// made, so a set of them can be read by the audio thread while the builder
// that made it moves on.
class FirConvolver {
public:
    // Made on a builder thread with its own 256-point setup. Allocates;
    // throws std::bad_alloc. No taps give one silent partition.
    FirConvolver(const double* taps, int count, FftSetup& fft);

    int partitionCount() const noexcept { return partitionCount_; }

    // accumulator += sum over partitions i of spectrum(signal, i) × H_i, for
    // the partitions the stream's history covers.
    void accumulate(const FirStream& stream, FirStream::Signal signal, double* accumulator) const noexcept;

private:
    int partitionCount_;
    AlignedBuffer partitions_;  // partitionCount × 256 doubles
};

}  // namespace CorvaneEQ
