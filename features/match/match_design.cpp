/*
 * Turns the difference between two curves into filter taps and their partition spectra. The
 * difference is levelled, smoothed and limited on the 241-point grid, and can then be read at any
 * frequency as the dB function that the FIR design samples. The taps are finally cut into blocks
 * and transformed for the convolver. The functions share no mutable state.
 */
#include "features/match/match_design.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace CorvaneEQ::Match {
namespace {

constexpr std::uint64_t kHashSeed = 0x14650fb0739d0383ull;
constexpr std::uint64_t kHashPrime = 0x100000001b3ull;

// Points 56 to 215: 100 Hz to 10 kHz, where the two curves are levelled.
constexpr std::size_t kLevelFirst = 56;
constexpr std::size_t kLevelLast = 215;

// Half-widths of the six "Match Smoothing" entries, in octaves.
constexpr std::array<double, 6> kWidthOctaves = {1.0, 1.0 / 2, 1.0 / 3, 1.0 / 6, 1.0 / 12, 1.0 / 24};

}  // namespace

// Each word is xored in and then multiplied with unsigned wrap-around, so the order of the words
// counts. The amount enters by its bits, which makes 0.0 and -0.0 different.
std::uint64_t signatureHash(const Signature& s) noexcept {
    const std::uint64_t words[] = {
        s.curvesVersion,
        std::bit_cast<std::uint32_t>(s.amount),
        static_cast<std::uint64_t>(static_cast<std::int64_t>(s.smoothingIndex)),
        static_cast<std::uint64_t>(static_cast<std::int64_t>(s.kernelLength)),
        static_cast<std::uint64_t>(s.sampleRate),
    };
    std::uint64_t h = kHashSeed;
    for (std::uint64_t w : words) h = (h ^ w) * kHashPrime;
    return h;
}

// Doubling the length with the rate keeps the bin spacing: 48000 / 16384 and 96000 / 32768 are
// both about 2.93 Hz.
std::int32_t kernelLengthFor(double sampleRate) noexcept {
    if (sampleRate <= 50000.0) return 16384;
    if (sampleRate <= 100000.0) return 32768;
    return 65536;
}

std::int32_t smoothingIndexFor(float normalized) noexcept {
    const float scaled = normalized * 5.0f;
    // The negated test sends NaN to 0, and the next one keeps infinity away from lround. An input
    // of 0.5 scales to 2.5 and rounds to 3.
    if (!(scaled > 0.0f)) return 0;
    if (scaled >= 5.0f) return 5;
    return static_cast<std::int32_t>(std::lround(scaled));
}

CorrectionCurve buildCorrectionCurve(const MatchCurves& curves, float amount, std::int32_t smoothingIndex) {
    CorrectionCurve out{};
    if (!curves.hasRef || !curves.hasCur) return out;

    std::array<double, kGridPoints> d{};
    for (std::size_t j = 0; j < kGridPoints; ++j)
        d[j] = static_cast<double>(curves.ref[j]) - static_cast<double>(curves.cur[j]);
    // Removing the mean leaves only the difference in shape: a reference 10 dB louder at every
    // point gives no correction.
    double mean = 0.0;
    for (std::size_t j = kLevelFirst; j <= kLevelLast; ++j) mean += d[j];
    mean /= static_cast<double>(kLevelLast - kLevelFirst + 1);
    for (double& v : d) v -= mean;

    const double width = kWidthOctaves[static_cast<std::size_t>(std::clamp(smoothingIndex, 0, 5))] * 12.0;
    const double a = std::isnan(amount) ? 0.0 : std::clamp(static_cast<double>(amount), 0.0, 1.0);
    const int last = static_cast<int>(kGridPoints) - 1;
    for (int l = 0; l <= last; ++l) {
        // No window narrower than 8 Hz: at the low end a 1/24 octave holds
        // too few cycles of a measurement to trust its detail.
        const double minimum = kGridStepsPerOctave * std::log2(1.0 + 0.4 * std::exp2(-l / kGridStepsPerOctave));
        // At point 0 the minimum is about 11.6 grid steps, wider than every entry but the first,
        // which gives 12. By point 120, 640 Hz, it is down to about 0.43.
        const double s = std::max(minimum, width);
        const int n = static_cast<int>(std::floor(s));
        double sum = 0.0;
        double weights = 0.0;
        // The window is cut off at the grid's ends, so the sum is divided by the weights really
        // used. The centre weight is 1, so that divisor is never zero.
        for (int m = std::max(-n, -l); m <= std::min(n, last - l); ++m) {
            const double w = 0.5 * (1.0 + std::cos(std::numbers::pi * m / (s + 1.0)));
            sum += w * d[static_cast<std::size_t>(l + m)];
            weights += w;
        }
        // The amount scales before the limit applies: 40 dB at 0.5 becomes 20 and is then held at
        // 18.
        out[static_cast<std::size_t>(l)] = std::clamp(a * sum / weights, -kMaxCorrectionDb, kMaxCorrectionDb);
    }
    return out;
}

double correctionDbAt(const CorrectionCurve& curve, double hz) noexcept {
    // Catches 0 Hz, which designMatchFir asks for at bin 0, before the logarithm; NaN lands here
    // too.
    if (!(hz > kGridStartHz)) return curve.front();
    const double t = kGridStepsPerOctave * std::log2(hz / kGridStartHz);
    if (t >= static_cast<double>(kGridPoints - 1)) return curve.back();
    const auto k = static_cast<std::size_t>(t);
    return curve[k] + (curve[k + 1] - curve[k]) * (t - static_cast<double>(k));
}

std::vector<double> designMatchFir(double sampleRate, std::int32_t taps, const std::function<double(double)>& dbAt) {
    std::vector<double> out(static_cast<std::size_t>(std::max(taps, 0)), 0.0);
    FftSetup fft(taps);
    if (!fft.valid()) return out;
    const auto n = static_cast<std::size_t>(taps);
    const std::size_t half = n / 2;
    AlignedBuffer spectrum(n);
    const auto gainAt = [&](std::size_t bin) {
        return std::pow(10.0, dbAt(static_cast<double>(bin) * sampleRate / static_cast<double>(n)) / 20.0);
    };
    // Slot 0 holds bin 0 and slot 1 holds bin n/2; bin i has its real part in slot 2i. Only real
    // parts are written, for zero phase, which relies on a new AlignedBuffer starting at zero.
    spectrum[0] = gainAt(0);
    spectrum[1] = gainAt(half);
    for (std::size_t i = 1; i < half; ++i) spectrum[2 * i] = gainAt(i);
    fft.inverseOrdered(spectrum.data(), spectrum.data());
    const double step = 2.0 * std::numbers::pi / static_cast<double>(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double hann = 0.5 - 0.5 * std::cos(step * static_cast<double>(i));
        // The rotation moves the impulse's centre from sample 0 to n/2, where the Hann window is
        // 1. The filter therefore has linear phase and delays by n/2 samples, 8192 for 16384 taps.
        out[i] = hann * spectrum[(half + i) % n] / static_cast<double>(n);
    }
    return out;
}

std::unique_ptr<Kernel> partitionKernel(const std::vector<double>& taps, FftSetup& fft) {
    if (!fft.valid() || fft.size() != kFrameSize) return nullptr;
    auto kernel = std::make_unique<Kernel>();
    // Rounds up, so 1000 taps need two partitions; no taps still give one, all zero.
    const std::size_t count = std::max<std::size_t>(1, (taps.size() + kBlockSize - 1) / kBlockSize);
    kernel->partitionCount = static_cast<std::int32_t>(count);
    kernel->partitions.reserve(count);
    AlignedBuffer frame(kFrameSize);
    for (std::size_t p = 0; p < count; ++p) {
        frame.clear();
        const std::size_t first = p * kBlockSize;
        // At most kBlockSize taps go into each frame and the rest stays zero, which the
        // convolver's overlap-save needs to keep its second half free of wrap-around.
        const std::size_t end = std::min(taps.size(), first + kBlockSize);
        if (first < end)
            std::copy(taps.begin() + static_cast<std::ptrdiff_t>(first),
                      taps.begin() + static_cast<std::ptrdiff_t>(end), frame.begin());
        AlignedBuffer spectrum(kFrameSize);
        fft.forward(frame.data(), spectrum.data());
        kernel->partitions.push_back(std::move(spectrum));
    }
    return kernel;
}

}  // namespace CorvaneEQ::Match
