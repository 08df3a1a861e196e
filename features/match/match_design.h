#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/fft.h"
#include "features/match/match_curves.h"

// Curve match's filter design: from the two curves to a smoothed correction
// curve, from that to a long linear-phase FIR, and from the FIR to the
// frequency-domain partitions the convolver multiplies. Plain numbers only;
// runs on the kernel builder thread (and once in prepare).
namespace CorvaneEQ::Match {

inline constexpr int kBlockSize = 512;
inline constexpr int kFrameSize = 2 * kBlockSize;

using CorrectionCurve = std::array<double, kGridPoints>;

// The inputs of one kernel build. Only its hash is kept, to notice changes.
struct Signature {
    std::uint64_t curvesVersion = 0;
    float amount = 0.0f;  // normalised "Match Amount"
    std::int32_t smoothingIndex = 0;
    std::int32_t kernelLength = 0;
    double sampleRate = 0.0;
};

// FNV-1a-style over the five fields; the sample rate must be finite and
// not negative (the part guarantees it), as it is truncated to 64 bits.
std::uint64_t signatureHash(const Signature& s) noexcept;

// The partitioned filter: each partition is the forward transform (the
// adapter's internal layout) of 512 taps followed by 512 zeros.
struct Kernel {
    std::uint32_t blockSize = kBlockSize;
    std::int32_t partitionCount = 0;
    std::vector<AlignedBuffer> partitions;
    std::uint64_t signatureHash = 0;
};

// 16384 taps up to 50 kHz, 32768 up to 100 kHz, 65536 above.
std::int32_t kernelLengthFor(double sampleRate) noexcept;

// The index of "Match Smoothing" for its normalised value (0 = 1 oct ...
// 5 = 1/24 oct).
std::int32_t smoothingIndexFor(float normalized) noexcept;

// ref - cur, aligned to 0 dB mean over 100 Hz to 10 kHz, smoothed with a
// raised-cosine window at least 8 Hz wide, scaled by the amount and limited
// to ±18 dB. Flat (all 0) unless both curves are there.
CorrectionCurve buildCorrectionCurve(const MatchCurves& curves, float amount, std::int32_t smoothingIndex);

// The correction at f Hz, interpolated linearly in log frequency; the end
// values hold beyond the grid.
double correctionDbAt(const CorrectionCurve& curve, double hz) noexcept;

// A zero-phase magnitude spectrum sampled on N/2 + 1 bins, rotated to the
// centre and Hann-windowed (the frequency-sampling method): N taps
// symmetric about tap N/2. All zeros when no N-point transform can be made.
std::vector<double> designMatchFir(double sampleRate, std::int32_t taps, const std::function<double(double)>& dbAt);

// The taps in 512-tap partitions, transformed with `fft` (a 1024-point
// setup that the caller's thread alone uses). Null when the setup is not
// valid. Throws std::bad_alloc.
std::unique_ptr<Kernel> partitionKernel(const std::vector<double>& taps, FftSetup& fft);

}  // namespace CorvaneEQ::Match
