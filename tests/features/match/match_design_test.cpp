// Curve match's filter design: the correction curve against its definition
// evaluated afresh, the FIR against a naive DTFT.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>

#include "features/match/match_design.h"

namespace CorvaneEQ::Match {
namespace {

// Builds curves whose reference minus current is the given function of the grid point. The current
// curve stays 0, so the difference is just the reference, rounded to float.
MatchCurves curvesWithDifference(const std::function<double(std::size_t)>& difference) {
    MatchCurves c;
    c.hasRef = c.hasCur = true;
    for (std::size_t j = 0; j < kGridPoints; ++j) {
        c.cur[j] = 0.0f;
        c.ref[j] = static_cast<float>(difference(j));
    }
    return c;
}

// 3 dB per octave, exact in float32.
double tiltDb(std::size_t j) { return 3.0 * static_cast<double>(j) / 24.0; }

// The tilt less its mean over points 56..215 (100 Hz to 10 kHz).
double levelledTiltDb(std::size_t j) {
    // The mean falls at point 135.5, which is 16.9375 dB. Point 120 therefore comes out at 15 -
    // 16.9375 = -1.9375 dB.
    double mean = 0.0;
    for (std::size_t k = 56; k <= 215; ++k) mean += tiltDb(k);
    return tiltDb(j) - mean / 160.0;
}

TEST(MatchDesignTest, KernelLengthsAndSmoothingIndices) {
    // The length doubles above 50000 Hz and again above 100000 Hz, each limit belonging to the
    // shorter length. 50000.5 shows that the rate is not cut to a whole number before it is
    // compared.
    EXPECT_EQ(kernelLengthFor(44100.0), 16384);
    EXPECT_EQ(kernelLengthFor(50000.0), 16384);
    EXPECT_EQ(kernelLengthFor(50000.5), 32768);
    EXPECT_EQ(kernelLengthFor(96000.0), 32768);
    EXPECT_EQ(kernelLengthFor(100000.0), 32768);
    EXPECT_EQ(kernelLengthFor(192000.0), 65536);
    // The index is the nearest to five times the value, halves going up, kept within 0 to 5; NaN
    // gives 0. The 0.7 case is delicate: 5 * 0.7f rounds to exactly 3.5 in float but stays just
    // below it in double, which would give 3.
    const std::pair<float, int> indices[] = {{0.0f, 0}, {0.1f, 1},  {0.09f, 0}, {0.4f, 2}, {0.7f, 4},
                                             {1.0f, 5}, {-1.0f, 0}, {2.0f, 5},  {NAN, 0}};
    for (auto [normalized, index] : indices) EXPECT_EQ(smoothingIndexFor(normalized), index) << normalized;
}

TEST(MatchDesignTest, FlatCorrections) {
    // A correction needs both curves. With one flag off, the tilt still present in the values must
    // have no effect.
    MatchCurves onlyRef = curvesWithDifference(tiltDb);
    onlyRef.hasCur = false;
    MatchCurves onlyCur = curvesWithDifference(tiltDb);
    onlyCur.hasRef = false;
    // A plain difference in level is not corrected: the mean over the levelling range is the same
    // 7 dB and takes all of it away.
    const MatchCurves offset = curvesWithDifference([](std::size_t) { return 7.0; });
    struct Case {
        const char* name;
        MatchCurves curves;
        float amount;
    } const cases[] = {
        {"only a reference", onlyRef, 1.0f},
        {"only a current curve", onlyCur, 1.0f},
        {"no curves", MatchCurves{}, 1.0f},
        {"amount 0", curvesWithDifference(tiltDb), 0.0f},
        {"amount NaN", curvesWithDifference(tiltDb), NAN},
        {"reference = current + 7 dB", offset, 1.0f},
    };
    for (const Case& c : cases)
        for (int index = 0; index <= 5; ++index)
            for (double v : buildCorrectionCurve(c.curves, c.amount, index)) ASSERT_NEAR(v, 0.0, 1e-12) << c.name;
}

TEST(MatchDesignTest, TiltLosesItsMeanAndSurvivesEverySmoothing) {
    // Levelled, the tilt runs from -16.9375 to 13.0625 dB, within the 18 dB limit, so the limit
    // does not bend the line.
    const MatchCurves curves = curvesWithDifference(tiltDb);
    for (int index = 0; index <= 5; ++index) {
        const CorrectionCurve c = buildCorrectionCurve(curves, 1.0f, index);
        // A symmetric window leaves a straight line alone wherever it does
        // not reach past the ends (the widest reach is 12 points).
        for (std::size_t j = 12; j <= 228; ++j) ASSERT_NEAR(c[j], levelledTiltDb(j), 1e-9) << index << " " << j;
    }
    // The amount scales the levelled curve: at point 120 half of -1.9375 is -0.96875 dB.
    const CorrectionCurve half = buildCorrectionCurve(curves, 0.5f, 2);
    EXPECT_NEAR(half[120], 0.5 * levelledTiltDb(120), 1e-9);
}

TEST(MatchDesignTest, LargeDifferencesAreLimitedTo18Db) {
    // Of the 160 levelling points 64 are at 30 and 96 at -30, a mean of -6. The two sides become
    // 36 and -24 dB, both beyond the limit.
    const MatchCurves curves = curvesWithDifference([](std::size_t j) { return j < 120 ? 30.0 : -30.0; });
    for (int index = 0; index <= 5; ++index) {
        const CorrectionCurve c = buildCorrectionCurve(curves, 1.0f, index);
        for (double v : c) ASSERT_LE(std::fabs(v), 18.0);
        // Points 20 and 220 are too far from the step at 120 for any of the windows to reach it,
        // so they must sit exactly on the limit.
        EXPECT_EQ(c[20], 18.0);
        EXPECT_EQ(c[220], -18.0);
    }
}

// The smoothing window computed here from its definition: raised cosine
// over ±floor(s) points, s the larger of the entry's half-width and the
// 8 Hz minimum, normalised over the points inside the grid.
TEST(MatchDesignTest, OnePointStepGivesTheNormalisedRaisedCosine) {
    constexpr std::size_t kStep = 230;  // outside the levelling range, so its mean is 0
    // With a single point at 1 dB, the result at each point l is simply the weight that its window
    // gives to that point, so the window's shape can be read off directly.
    const MatchCurves curves = curvesWithDifference([](std::size_t j) { return j == kStep ? 1.0 : 0.0; });
    // Half-widths in grid points for smoothing indices 0 to 5. At 24 points per octave, 12 is half
    // an octave.
    const double widths[] = {12, 6, 4, 2, 1, 0.5};
    for (int index = 0; index <= 5; ++index) {
        const CorrectionCurve c = buildCorrectionCurve(curves, 1.0f, index);
        for (int l = 0; l < 241; ++l) {
            // How many grid points 8 Hz span above the frequency of point l: 8 Hz over 20 Hz is
            // the 0.4, and it shrinks as the frequency rises. At point 0 this is about 11.65
            // points, so there it outweighs every entry but the widest.
            const double o = 24.0 * std::log2(1.0 + 0.4 * std::pow(2.0, -l / 24.0));
            const double s = std::max(o, widths[index]);
            // Whole points only. With s below 1 this is 0, the window is the point itself and
            // nothing is smoothed.
            const int n = static_cast<int>(s);
            // Only points inside the grid count, so a window cut off at an end still has weights
            // that add up to 1. Without that the correction would sag towards the ends.
            double norm = 0.0;
            for (int m = -n; m <= n; ++m)
                if (l + m >= 0 && l + m <= 240) norm += (1.0 + std::cos(std::numbers::pi * m / (s + 1.0))) / 2.0;
            // The distance from the window's centre to the raised point; beyond n the window does
            // not see it.
            const int m = static_cast<int>(kStep) - l;
            const double expected =
                std::abs(m) <= n ? (1.0 + std::cos(std::numbers::pi * m / (s + 1.0))) / 2.0 / norm : 0.0;
            ASSERT_NEAR(c[static_cast<std::size_t>(l)], expected, 1e-12) << index << " " << l;
        }
    }
}

TEST(MatchDesignTest, FinestSmoothingLeavesEverythingFromPoint91Alone) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> level(-6.0, 6.0);
    std::array<double, kGridPoints> d{};
    // Rounded to float and back, so that these are the very values the curves will hold.
    for (double& v : d) v = static_cast<double>(static_cast<float>(level(random)));
    const MatchCurves curves = curvesWithDifference([&](std::size_t j) { return d[j]; });
    // Taken over the same points as the levelling. Values within 6 dB either way less their mean
    // stay below 12 dB, so the limit plays no part.
    double mean = 0.0;
    for (std::size_t j = 56; j <= 215; ++j) mean += static_cast<double>(curves.ref[j]) - curves.cur[j];
    mean /= 160.0;
    const CorrectionCurve c = buildCorrectionCurve(curves, 1.0f, 5);
    for (std::size_t j = 91; j < kGridPoints; ++j)
        ASSERT_NEAR(c[j], static_cast<double>(curves.ref[j]) - curves.cur[j] - mean, 1e-9) << j;
    // Point 90 is the last the 8 Hz minimum still smooths.
    EXPECT_GT(std::fabs(c[90] - (static_cast<double>(curves.ref[90]) - curves.cur[90] - mean)), 1e-6);
}

TEST(MatchDesignTest, CorrectionBetweenAndBeyondTheGridPoints) {
    CorrectionCurve c{};
    // Each value tells its place on the grid: 2.4 is point 24 and 10.05 is halfway between points
    // 100 and 101.
    for (std::size_t j = 0; j < kGridPoints; ++j) c[j] = 0.1 * static_cast<double>(j);
    EXPECT_EQ(correctionDbAt(c, 5.0), 0.0);
    EXPECT_EQ(correctionDbAt(c, NAN), 0.0);
    // The grid ends at 20480 Hz, ten octaves above 20 Hz; beyond it the last value holds.
    EXPECT_EQ(correctionDbAt(c, 30000.0), 24.0);
    EXPECT_NEAR(correctionDbAt(c, 40.0), 2.4, 1e-12);
    // Halfway between two points in log frequency, not in Hz, gives the mean of their values.
    EXPECT_NEAR(correctionDbAt(c, 20.0 * std::pow(2.0, 100.5 / 24.0)), 10.05, 1e-9);
}

TEST(MatchDesignTest, FlatCorrectionIsAnImpulseAtTheCentre) {
    constexpr int kTaps = 16384;
    // No correction must leave the signal as it is, only later: a single 1 at tap 8192, a delay of
    // half the kernel.
    const std::vector<double> taps = designMatchFir(48000.0, kTaps, [](double) { return 0.0; });
    ASSERT_EQ(taps.size(), static_cast<std::size_t>(kTaps));
    for (int n = 0; n < kTaps; ++n)
        ASSERT_NEAR(taps[static_cast<std::size_t>(n)], n == kTaps / 2 ? 1.0 : 0.0, 1e-12) << n;
}

TEST(MatchDesignTest, TiltFirFollowsTheCorrection) {
    constexpr int kTaps = 16384;
    constexpr double kRate = 48000.0;
    const CorrectionCurve c = buildCorrectionCurve(curvesWithDifference(tiltDb), 1.0f, 2);
    const std::vector<double> taps = designMatchFir(kRate, kTaps, [&](double hz) { return correctionDbAt(c, hz); });
    // Symmetry about the centre tap is what keeps the phase linear. Tap n pairs with kTaps - n,
    // and the modulo pairs tap 0, which has no partner, with itself.
    for (int n = 0; n < kTaps; ++n)
        ASSERT_NEAR(taps[static_cast<std::size_t>(n)], taps[static_cast<std::size_t>((kTaps - n) % kTaps)], 1e-12);
    for (double hz = 100.0; hz <= 10000.0; hz *= 1.25) {
        // The response at one frequency, summed from its definition without an FFT. Only its
        // magnitude is compared, so the delay of half the kernel does not matter.
        std::complex<double> sum = 0.0;
        for (int n = 0; n < kTaps; ++n)
            sum += taps[static_cast<std::size_t>(n)] * std::polar(1.0, -2.0 * std::numbers::pi * hz * n / kRate);
        EXPECT_NEAR(20.0 * std::log10(std::abs(sum)), correctionDbAt(c, hz), 0.1) << hz;
    }
}

TEST(MatchDesignTest, PartitionsArePaddedBlocks) {
    FftSetup fft(kFrameSize);
    // 1100 taps are two full blocks of 512 and 76 more, so the third partition is mostly padding.
    std::vector<double> taps(1100);
    // Starting at 1 and rising, so that no tap looks like padding and each shows which position it
    // came from.
    for (std::size_t i = 0; i < taps.size(); ++i) taps[i] = 1.0 + static_cast<double>(i);
    const std::unique_ptr<Kernel> kernel = partitionKernel(taps, fft);
    ASSERT_TRUE(kernel);
    ASSERT_EQ(kernel->partitionCount, 3);
    ASSERT_EQ(kernel->partitions.size(), 3u);
    for (std::size_t p = 0; p < 3; ++p) {
        AlignedBuffer back(kFrameSize);
        // The inverse does not scale, hence the division by kFrameSize in the comparison.
        fft.inverse(kernel->partitions[p].data(), back.data());
        for (std::size_t i = 0; i < kFrameSize; ++i) {
            const std::size_t t = 512 * p + i;
            // The second half of each frame must be zero. That room keeps the circular convolution
            // of the FFT from wrapping into the samples that are kept.
            const double expected = i < 512 && t < taps.size() ? taps[t] : 0.0;
            ASSERT_NEAR(back[i] / kFrameSize, expected, 1e-9) << p << " " << i;
        }
    }
    // Even an empty kernel has one partition, so there is no kernel with a count of 0.
    EXPECT_EQ(partitionKernel({}, fft)->partitionCount, 1);
    // An FFT of another size than the frame is answered with null rather than a wrong kernel.
    FftSetup wrong(256);
    EXPECT_FALSE(partitionKernel(taps, wrong));
}

TEST(MatchDesignTest, SignatureHashFollowsTheDefinition) {
    // The values show how each field becomes a 64-bit word: the amount by its float bits, -1
    // extended to all ones, and the rate cut from 44100.9 to 44100. Rates that differ only after
    // the point therefore hash alike.
    const Signature s{
        .curvesVersion = 3, .amount = 0.5f, .smoothingIndex = -1, .kernelLength = 16384, .sampleRate = 44100.9};
    std::uint64_t h = 0x14650fb0739d0383ull;
    // The words go in by the order of the fields. As each is mixed in before a multiplication that
    // wraps at 64 bits, another order would give another hash.
    for (std::uint64_t w :
         {std::uint64_t{3}, std::uint64_t{0x3f000000}, ~std::uint64_t{0}, std::uint64_t{16384}, std::uint64_t{44100}})
        h = (h ^ w) * 0x100000001b3ull;
    EXPECT_EQ(signatureHash(s), h);
}

}  // namespace
}  // namespace CorvaneEQ::Match
