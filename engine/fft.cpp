#include "engine/fft.h"

#include "engine/cpu_dispatch.h"

#include <fftw3.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <utility>

namespace CorvaneEQ {

namespace {

constexpr std::align_val_t kAlignment{64};

}  // namespace

// ---------------------------------------------------------------- AlignedBuffer

AlignedBuffer::AlignedBuffer(std::size_t count) {
    if (count == 0) return;
    data_ = static_cast<double*>(::operator new(count * sizeof(double), kAlignment));
    size_ = count;
    clear();
}

AlignedBuffer::~AlignedBuffer() {
    if (data_ != nullptr) ::operator delete(data_, kAlignment);
}

AlignedBuffer::AlignedBuffer(AlignedBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

AlignedBuffer& AlignedBuffer::operator=(AlignedBuffer&& other) noexcept {
    if (this != &other) {
        if (data_ != nullptr) ::operator delete(data_, kAlignment);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void AlignedBuffer::clear() noexcept {
    if (size_ != 0) std::memset(data_, 0, size_ * sizeof(double));
}

// ---------------------------------------------------------------- plan cache

// Planned on 64-byte aligned arrays, so they may only run on arrays of the
// same alignment. Plans for unaligned arrays (FFTW_UNALIGNED) would do, but
// from 2048 points on FFTW makes them buffered and they allocate at every
// execution; the setup copies through an aligned buffer instead.
struct FftPlans {
    fftw_plan forward = nullptr;  // r2c
    fftw_plan inverse = nullptr;  // c2r, destroys its input (the work buffer)

    void destroy() {
        for (fftw_plan* p : {&forward, &inverse}) {
            if (*p != nullptr) fftw_destroy_plan(*p);
            *p = nullptr;
        }
    }
};

namespace {

// Plans live as long as the process: the sizes in use are a handful, and
// keeping them spares every later setup of the size a trip through the
// planner. FFTW_ESTIMATE plans quickly and identically on every run.
class PlanCache {
public:
    static PlanCache& instance() {
        static PlanCache cache;
        return cache;
    }

    ~PlanCache() {
        std::lock_guard lock(mutex_);
        for (auto& [size, plans] : plans_) plans.destroy();
    }

    // Null when FFTW could not plan the size. May throw std::bad_alloc.
    const FftPlans* plansFor(int size) {
        std::lock_guard lock(mutex_);
        if (auto found = plans_.find(size); found != plans_.end()) return &found->second;

        AlignedBuffer real(static_cast<std::size_t>(size));
        AlignedBuffer complex(static_cast<std::size_t>(size) + 2);
        auto* bins = reinterpret_cast<fftw_complex*>(complex.data());
        FftPlans plans;
        plans.forward = fftw_plan_dft_r2c_1d(size, real.data(), bins, FFTW_ESTIMATE);
        plans.inverse = fftw_plan_dft_c2r_1d(size, bins, real.data(), FFTW_ESTIMATE);
        if (plans.forward == nullptr || plans.inverse == nullptr) {
            plans.destroy();
            return nullptr;
        }
        return &plans_.emplace(size, plans).first->second;
    }

private:
    PlanCache() = default;
    std::mutex mutex_;
    std::map<int, FftPlans> plans_;
};

bool aligned(const double* p) { return fftw_alignment_of(const_cast<double*>(p)) == 0; }

}  // namespace

// ---------------------------------------------------------------- FftSetup

bool FftSetup::supportsSize(int size) noexcept { return size >= 2 && size <= kMaxSize && size % 2 == 0; }

FftSetup::FftSetup(int size) noexcept {
    if (!supportsSize(size)) return;
    try {
        AlignedBuffer work(static_cast<std::size_t>(size) + 2);
        AlignedBuffer real(static_cast<std::size_t>(size));
        const FftPlans* plans = PlanCache::instance().plansFor(size);
        if (plans == nullptr) return;
        work_ = std::move(work);
        real_ = std::move(real);
        plans_ = plans;
        size_ = size;
    } catch (...) {
        // Out of memory: stay invalid; callers check valid().
    }
}

FftSetup::FftSetup(FftSetup&& other) noexcept
    : plans_(std::exchange(other.plans_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      work_(std::move(other.work_)),
      real_(std::move(other.real_)) {}

FftSetup& FftSetup::operator=(FftSetup&& other) noexcept {
    if (this != &other) {
        plans_ = std::exchange(other.plans_, nullptr);
        size_ = std::exchange(other.size_, 0);
        work_ = std::move(other.work_);
        real_ = std::move(other.real_);
    }
    return *this;
}

void FftSetup::executeForward(const double* in) noexcept {
    if (!aligned(in)) {
        std::memcpy(real_.data(), in, static_cast<std::size_t>(size_) * sizeof(double));
        in = real_.data();
    }
    fftw_execute_dft_r2c(plans_->forward, const_cast<double*>(in), reinterpret_cast<fftw_complex*>(work_.data()));
}

void FftSetup::executeInverse(double* out) noexcept {
    double* target = aligned(out) ? out : real_.data();
    fftw_execute_dft_c2r(plans_->inverse, reinterpret_cast<fftw_complex*>(work_.data()), target);
    if (target != out) std::memcpy(out, target, static_cast<std::size_t>(size_) * sizeof(double));
}

// The work buffer holds FFTW's r2c output, bins 0..N/2 as interleaved
// (re, im); the imaginary parts of bins 0 and N/2 are zero. The internal
// layout is [re 0 .. re N/2-1 | re N/2, im 1 .. im N/2-1]: real and
// imaginary parts in two contiguous runs, so the product of two spectra is
// plain element-wise arithmetic.

namespace {
// Between FFTW's interleaved bins and the internal layout, bins 1 .. half - 1
// (defined with the products, below).
void splitBins(int half, const double* w, double* out) noexcept;
void joinBins(int half, const double* in, double* w) noexcept;
}  // namespace

void FftSetup::forward(const double* in, double* out) noexcept {
    if (plans_ == nullptr) return;
    executeForward(in);
    const double* w = work_.data();
    const int half = size_ / 2;
    out[0] = w[0];
    out[half] = w[2 * half];
    splitBins(half, w, out);
}

void FftSetup::inverse(const double* in, double* out) noexcept {
    if (plans_ == nullptr) return;
    double* w = work_.data();
    const int half = size_ / 2;
    w[0] = in[0];
    w[1] = 0.0;
    w[2 * half] = in[half];
    w[2 * half + 1] = 0.0;
    joinBins(half, in, w);
    executeInverse(out);
}

void FftSetup::forwardOrdered(const double* in, double* out) noexcept {
    if (plans_ == nullptr) return;
    executeForward(in);
    const double* w = work_.data();
    out[0] = w[0];
    out[1] = w[size_];
    std::memcpy(out + 2, w + 2, static_cast<std::size_t>(size_ - 2) * sizeof(double));
}

void FftSetup::inverseOrdered(const double* in, double* out) noexcept {
    if (plans_ == nullptr) return;
    double* w = work_.data();
    w[0] = in[0];
    w[1] = 0.0;
    w[size_] = in[1];
    w[size_ + 1] = 0.0;
    std::memcpy(w + 2, in + 2, static_cast<std::size_t>(size_ - 2) * sizeof(double));
    executeInverse(out);
}

namespace {

// The products are most of a long convolution's cost. Their loops are built
// for x86-64-v3 with fused multiply-add and for the baseline
// (engine/cpu_dispatch.h). Fusing the real part's terms saves a
// quarter of a product's arithmetic; it rounds once per term where the
// baseline rounds twice, so the two builds
// differ in the last bits, as FFTW's own SIMD and scalar codelets already
// do. Every loop of one build accumulates each bin through the same
// sequence of operations, so a sum over pairs, a paired sum and one call
// per pair give the same bits within a build.
template <bool kFused>
[[gnu::always_inline]] inline void addProduct(double& r, double& m, double ar, double ai, double br,
                                              double bi) noexcept {
    if constexpr (kFused) {
        r = __builtin_fma(ar, br, r);
        r = __builtin_fma(-ai, bi, r);
        // Summed before it meets the accumulator, so that the result stays
        // symmetric in the two spectra: a matrix set passes its kernels
        // where the paired sum takes signals.
        m += ar * bi + ai * br;
    } else {
        r += ar * br - ai * bi;
        m += ar * bi + ai * br;
    }
}

template <bool kFused>
[[gnu::always_inline]] inline void productLoop(int half, const double* __restrict ar, const double* __restrict ai,
                                               const double* __restrict br, const double* __restrict bi,
                                               double* __restrict cr, double* __restrict ci) noexcept {
    for (int k = 1; k < half; ++k) {
        addProduct<kFused>(cr[k], ci[k], ar[k], ai[k], br[k], bi[k]);
    }
}

template <bool kFused>
[[gnu::always_inline]] inline void mixProductLoop(int half, double ca, double cb, const double* __restrict ar,
                                                  const double* __restrict ai, const double* __restrict br,
                                                  const double* __restrict bi, const double* __restrict hr,
                                                  const double* __restrict hi, double* __restrict cr,
                                                  double* __restrict ci) noexcept {
    for (int k = 1; k < half; ++k) {
        const double xr = ca * ar[k] + cb * br[k];
        const double xi = ca * ai[k] + cb * bi[k];
        addProduct<kFused>(cr[k], ci[k], xr, xi, hr[k], hi[k]);
    }
}

// The sums run over bins 0 .. half - 1 in chunks whose sums stay in
// registers across the pairs; bin 0 holds the DC and Nyquist parts, which
// the callers put right afterwards.
constexpr int kSumChunk = 16;

template <bool kFused>
[[gnu::always_inline]] inline void productSumLoop(int half, int count, const double* const* a, const double* const* b,
                                                  double* __restrict cr, double* __restrict ci) noexcept {
    for (int k0 = 0; k0 < half; k0 += kSumChunk) {
        double r[kSumChunk], m[kSumChunk];
        for (int j = 0; j < kSumChunk; ++j) r[j] = cr[k0 + j], m[j] = ci[k0 + j];
        for (int p = 0; p < count; ++p) {
            const double* __restrict ar = a[p] + k0;
            const double* __restrict ai = a[p] + half + k0;
            const double* __restrict br = b[p] + k0;
            const double* __restrict bi = b[p] + half + k0;
            for (int j = 0; j < kSumChunk; ++j) {
                addProduct<kFused>(r[j], m[j], ar[j], ai[j], br[j], bi[j]);
            }
        }
        for (int j = 0; j < kSumChunk; ++j) cr[k0 + j] = r[j], ci[k0 + j] = m[j];
    }
}

template <bool kFused>
[[gnu::always_inline]] inline void mixProductSumLoop(int half, int count, double ca, double cb, const double* const* a,
                                                     const double* const* b, const double* const* h,
                                                     double* __restrict cr, double* __restrict ci) noexcept {
    for (int k0 = 0; k0 < half; k0 += kSumChunk) {
        double r[kSumChunk], m[kSumChunk];
        for (int j = 0; j < kSumChunk; ++j) r[j] = cr[k0 + j], m[j] = ci[k0 + j];
        for (int p = 0; p < count; ++p) {
            const double* __restrict ar = a[p] + k0;
            const double* __restrict ai = a[p] + half + k0;
            const double* __restrict br = b[p] + k0;
            const double* __restrict bi = b[p] + half + k0;
            const double* __restrict hr = h[p] + k0;
            const double* __restrict hi = h[p] + half + k0;
            for (int j = 0; j < kSumChunk; ++j) {
                const double xr = ca * ar[j] + cb * br[j];
                const double xi = ca * ai[j] + cb * bi[j];
                addProduct<kFused>(r[j], m[j], xr, xi, hr[j], hi[j]);
            }
        }
        for (int j = 0; j < kSumChunk; ++j) cr[k0 + j] = r[j], ci[k0 + j] = m[j];
    }
}

// Two sums at once hold twice the registers, so half the chunk.
constexpr int kPairChunk = kSumChunk / 2;

// Two signals through one kernel: each kernel bin is read once for both.
template <bool kFused>
[[gnu::always_inline]] inline void productSumPairLoop(int half, int count, const double* const* a0,
                                                      const double* const* a1, const double* const* h,
                                                      double* __restrict cr0, double* __restrict ci0,
                                                      double* __restrict cr1, double* __restrict ci1) noexcept {
    for (int k0 = 0; k0 < half; k0 += kPairChunk) {
        double r0[kPairChunk], m0[kPairChunk], r1[kPairChunk], m1[kPairChunk];
        for (int j = 0; j < kPairChunk; ++j) {
            r0[j] = cr0[k0 + j], m0[j] = ci0[k0 + j];
            r1[j] = cr1[k0 + j], m1[j] = ci1[k0 + j];
        }
        for (int p = 0; p < count; ++p) {
            const double* __restrict xr = a0[p] + k0;
            const double* __restrict xi = a0[p] + half + k0;
            const double* __restrict yr = a1[p] + k0;
            const double* __restrict yi = a1[p] + half + k0;
            const double* __restrict hr = h[p] + k0;
            const double* __restrict hi = h[p] + half + k0;
            for (int j = 0; j < kPairChunk; ++j) {
                addProduct<kFused>(r0[j], m0[j], xr[j], xi[j], hr[j], hi[j]);
                addProduct<kFused>(r1[j], m1[j], yr[j], yi[j], hr[j], hi[j]);
            }
        }
        for (int j = 0; j < kPairChunk; ++j) {
            cr0[k0 + j] = r0[j], ci0[k0 + j] = m0[j];
            cr1[k0 + j] = r1[j], ci1[k0 + j] = m1[j];
        }
    }
}

[[gnu::target("arch=x86-64-v3")]] void productSumPairV3(int half, int count, const double* const* a0,
                                                        const double* const* a1, const double* const* h, double* cr0,
                                                        double* ci0, double* cr1, double* ci1) noexcept {
    productSumPairLoop<true>(half, count, a0, a1, h, cr0, ci0, cr1, ci1);
}
void productSumPairBase(int half, int count, const double* const* a0, const double* const* a1, const double* const* h,
                        double* cr0, double* ci0, double* cr1, double* ci1) noexcept {
    productSumPairLoop<false>(half, count, a0, a1, h, cr0, ci0, cr1, ci1);
}
[[gnu::target("arch=x86-64-v3")]] void productSumV3(int half, int count, const double* const* a, const double* const* b,
                                                    double* cr, double* ci) noexcept {
    productSumLoop<true>(half, count, a, b, cr, ci);
}
void productSumBase(int half, int count, const double* const* a, const double* const* b, double* cr,
                    double* ci) noexcept {
    productSumLoop<false>(half, count, a, b, cr, ci);
}
[[gnu::target("arch=x86-64-v3")]] void mixProductSumV3(int half, int count, double ca, double cb,
                                                       const double* const* a, const double* const* b,
                                                       const double* const* h, double* cr, double* ci) noexcept {
    mixProductSumLoop<true>(half, count, ca, cb, a, b, h, cr, ci);
}
void mixProductSumBase(int half, int count, double ca, double cb, const double* const* a, const double* const* b,
                       const double* const* h, double* cr, double* ci) noexcept {
    mixProductSumLoop<false>(half, count, ca, cb, a, b, h, cr, ci);
}

[[gnu::target("arch=x86-64-v3")]] void productV3(int half, const double* ar, const double* ai, const double* br,
                                                 const double* bi, double* cr, double* ci) noexcept {
    productLoop<true>(half, ar, ai, br, bi, cr, ci);
}
void productBase(int half, const double* ar, const double* ai, const double* br, const double* bi, double* cr,
                 double* ci) noexcept {
    productLoop<false>(half, ar, ai, br, bi, cr, ci);
}
[[gnu::target("arch=x86-64-v3")]] void mixProductV3(int half, double ca, double cb, const double* ar, const double* ai,
                                                    const double* br, const double* bi, const double* hr,
                                                    const double* hi, double* cr, double* ci) noexcept {
    mixProductLoop<true>(half, ca, cb, ar, ai, br, bi, hr, hi, cr, ci);
}
void mixProductBase(int half, double ca, double cb, const double* ar, const double* ai, const double* br,
                    const double* bi, const double* hr, const double* hi, double* cr, double* ci) noexcept {
    mixProductLoop<false>(half, ca, cb, ar, ai, br, bi, hr, hi, cr, ci);
}

// Each kernel call takes the build for the processor it runs on.
template <auto kV3, auto kBase>
struct Dispatch {
    template <class... Args>
    void operator()(Args... args) const noexcept {
        cpuHasX86_64V3() ? kV3(args...) : kBase(args...);
    }
};
constexpr Dispatch<productV3, productBase> product;
constexpr Dispatch<mixProductV3, mixProductBase> mixProduct;
constexpr Dispatch<productSumV3, productSumBase> productSum;
constexpr Dispatch<mixProductSumV3, mixProductSumBase> mixProductSum;
constexpr Dispatch<productSumPairV3, productSumPairBase> productSumPair;

// The head moves four spectra between the layouts in every block; plain
// copies, so both builds give the same bits.
[[gnu::always_inline]] inline void splitLoop(int half, const double* __restrict w, double* __restrict out) noexcept {
    for (int k = 1; k < half; ++k) {
        out[k] = w[2 * k];
        out[half + k] = w[2 * k + 1];
    }
}
[[gnu::always_inline]] inline void joinLoop(int half, const double* __restrict in, double* __restrict w) noexcept {
    for (int k = 1; k < half; ++k) {
        w[2 * k] = in[k];
        w[2 * k + 1] = in[half + k];
    }
}
[[gnu::target("arch=x86-64-v3")]] void splitV3(int half, const double* w, double* out) noexcept {
    splitLoop(half, w, out);
}
void splitBase(int half, const double* w, double* out) noexcept { splitLoop(half, w, out); }
[[gnu::target("arch=x86-64-v3")]] void joinV3(int half, const double* in, double* w) noexcept { joinLoop(half, in, w); }
void joinBase(int half, const double* in, double* w) noexcept { joinLoop(half, in, w); }

void splitBins(int half, const double* w, double* out) noexcept {
    cpuHasX86_64V3() ? splitV3(half, w, out) : splitBase(half, w, out);
}
void joinBins(int half, const double* in, double* w) noexcept {
    cpuHasX86_64V3() ? joinV3(half, in, w) : joinBase(half, in, w);
}

}  // namespace

void FftSetup::multiplyAccumulate(const double* a, const double* b, double* acc) const noexcept {
    if (plans_ == nullptr) return;
    const int half = size_ / 2;
    acc[0] += a[0] * b[0];
    acc[half] += a[half] * b[half];
    product(half, a, a + half, b, b + half, acc, acc + half);
}

void FftSetup::multiplyAccumulateMix(const double* a, const double* b, double ca, double cb, const double* h,
                                     double* acc) const noexcept {
    if (plans_ == nullptr) return;
    const int half = size_ / 2;
    acc[0] += (ca * a[0] + cb * b[0]) * h[0];
    acc[half] += (ca * a[half] + cb * b[half]) * h[half];
    mixProduct(half, ca, cb, a, a + half, b, b + half, h, h + half, acc, acc + half);
}

void FftSetup::multiplyAccumulateSum(const double* const* a, const double* const* b, int count,
                                     double* acc) const noexcept {
    if (plans_ == nullptr || count <= 0) return;
    const int half = size_ / 2;
    if (half % kSumChunk != 0) {
        for (int p = 0; p < count; ++p) multiplyAccumulate(a[p], b[p], acc);
        return;
    }
    double dc = acc[0], nyquist = acc[half];
    for (int p = 0; p < count; ++p) {
        dc += a[p][0] * b[p][0];
        nyquist += a[p][half] * b[p][half];
    }
    productSum(half, count, a, b, acc, acc + half);
    acc[0] = dc;
    acc[half] = nyquist;
}

void FftSetup::multiplyAccumulateMixSum(const double* const* a, const double* const* b, double ca, double cb,
                                        const double* const* h, int count, double* acc) const noexcept {
    if (plans_ == nullptr || count <= 0) return;
    const int half = size_ / 2;
    if (half % kSumChunk != 0) {
        for (int p = 0; p < count; ++p) multiplyAccumulateMix(a[p], b[p], ca, cb, h[p], acc);
        return;
    }
    double dc = acc[0], nyquist = acc[half];
    for (int p = 0; p < count; ++p) {
        dc += (ca * a[p][0] + cb * b[p][0]) * h[p][0];
        nyquist += (ca * a[p][half] + cb * b[p][half]) * h[p][half];
    }
    mixProductSum(half, count, ca, cb, a, b, h, acc, acc + half);
    acc[0] = dc;
    acc[half] = nyquist;
}

void FftSetup::multiplyAccumulateSumPair(const double* const* a0, const double* const* a1, const double* const* h,
                                         int count, double* acc0, double* acc1) const noexcept {
    if (plans_ == nullptr || count <= 0) return;
    const int half = size_ / 2;
    if (half % kPairChunk != 0) {
        multiplyAccumulateSum(a0, h, count, acc0);
        multiplyAccumulateSum(a1, h, count, acc1);
        return;
    }
    double dc0 = acc0[0], nyquist0 = acc0[half], dc1 = acc1[0], nyquist1 = acc1[half];
    for (int p = 0; p < count; ++p) {
        dc0 += a0[p][0] * h[p][0];
        nyquist0 += a0[p][half] * h[p][half];
        dc1 += a1[p][0] * h[p][0];
        nyquist1 += a1[p][half] * h[p][half];
    }
    productSumPair(half, count, a0, a1, h, acc0, acc0 + half, acc1, acc1 + half);
    acc0[0] = dc0;
    acc0[half] = nyquist0;
    acc1[0] = dc1;
    acc1[half] = nyquist1;
}

}  // namespace CorvaneEQ
