#pragma once

#include <cstddef>

// The engine's one door to FFTW. Nothing else includes fftw3.h: FFTW's
// planner is not thread-safe, so every plan is made and destroyed here, under
// one process-wide lock, and shared between all setups of the same size.
namespace CorvaneEQ {

// Doubles for FFT frames and spectra: 64-byte aligned (a cache line, and at
// least every SIMD width FFTW uses), zero at construction. Move-only.
class AlignedBuffer {
public:
    AlignedBuffer() noexcept = default;
    // Throws std::bad_alloc; allocate before audio runs.
    explicit AlignedBuffer(std::size_t count);
    ~AlignedBuffer();
    AlignedBuffer(AlignedBuffer&& other) noexcept;
    AlignedBuffer& operator=(AlignedBuffer&& other) noexcept;
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;

    double* data() noexcept { return data_; }
    const double* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    double& operator[](std::size_t i) noexcept { return data_[i]; }
    const double& operator[](std::size_t i) const noexcept { return data_[i]; }
    double* begin() noexcept { return data_; }
    double* end() noexcept { return data_ + size_; }
    const double* begin() const noexcept { return data_; }
    const double* end() const noexcept { return data_ + size_; }

    void clear() noexcept;  // every element back to 0

private:
    double* data_ = nullptr;
    std::size_t size_ = 0;
};

struct FftPlans;

// A real transform of one even size N.
//
// Ordered layout, the one callers read and write: element 0 is the real DC
// bin, element 1 the real Nyquist bin (bin N/2), elements 2k and 2k + 1 the
// real and imaginary part of bin k for 1 <= k < N/2.
//
// Internal layout: also N doubles, but only this adapter produces and
// consumes it (forward, inverse, multiplyAccumulate). Convolution keeps its
// spectra in it because the bin-by-bin product vectorises there.
//
// Inverse transforms are unnormalised: inverse(forward(x)) = N x.
//
// Making a setup may plan (under the planner lock) and allocates, so setups
// are made before audio runs; transforms never plan, lock or allocate. A
// setup owns its work buffers, so one setup serves one thread at a time.
// Every transform accepts out == in; arrays need no particular alignment
// (unaligned ones cost one extra copy).
class FftSetup {
public:
    static constexpr int kMaxSize = 1 << 20;
    // Even sizes from 2 to kMaxSize.
    static bool supportsSize(int size) noexcept;

    FftSetup() noexcept = default;  // invalid
    // Invalid (every transform a no-op) when the size is not supported or
    // planning or allocation failed; never throws.
    explicit FftSetup(int size) noexcept;
    FftSetup(FftSetup&& other) noexcept;
    FftSetup& operator=(FftSetup&& other) noexcept;
    FftSetup(const FftSetup&) = delete;
    FftSetup& operator=(const FftSetup&) = delete;

    bool valid() const noexcept { return plans_ != nullptr; }
    int size() const noexcept { return size_; }

    void forwardOrdered(const double* in, double* out) noexcept;
    void inverseOrdered(const double* in, double* out) noexcept;
    void forward(const double* in, double* out) noexcept;  // into the internal layout
    void inverse(const double* in, double* out) noexcept;  // from the internal layout

    // acc += a × b bin by bin (complex products, scale 1), all three in the
    // internal layout. Touches no setup state, so any thread may call it.
    void multiplyAccumulate(const double* a, const double* b, double* acc) const noexcept;
    // acc += (ca a + cb b) × h: a product with a weighted sum of two spectra
    // without storing the sum.
    void multiplyAccumulateMix(const double* a, const double* b, double ca, double cb, const double* h,
                               double* acc) const noexcept;

    // acc += a[0] × b[0] + a[1] × b[1] + ... over `count` pairs, in that
    // order: the bits of `count` calls of multiplyAccumulate, with the
    // accumulator read and written once rather than once per pair (a long
    // head is a dozen pairs per block).
    void multiplyAccumulateSum(const double* const* a, const double* const* b, int count, double* acc) const noexcept;
    // The same for multiplyAccumulateMix: acc += sum of (ca a[i] + cb b[i]) × h[i].
    void multiplyAccumulateMixSum(const double* const* a, const double* const* b, double ca, double cb,
                                  const double* const* h, int count, double* acc) const noexcept;

    // Two sums in one pass. acc0 += sum of a0[i] × h[i] and acc1 += sum of
    // a1[i] × h[i]: two signals through one kernel (a stereo FIR), each
    // kernel bin read once; the bits of the two multiplyAccumulateSum calls.
    // The products commute bit for bit, so two kernels in a0 and a1 and one
    // signal in h give the same for one signal through two kernels.
    void multiplyAccumulateSumPair(const double* const* a0, const double* const* a1, const double* const* h, int count,
                                   double* acc0, double* acc1) const noexcept;

private:
    void executeForward(const double* in) noexcept;  // into work_
    void executeInverse(double* out) noexcept;       // from work_

    const FftPlans* plans_ = nullptr;
    int size_ = 0;
    AlignedBuffer work_;  // N / 2 + 1 interleaved complex bins
    AlignedBuffer real_;  // N samples, for callers' unaligned arrays
};

}  // namespace CorvaneEQ
