#include "engine/fir_convolver.h"
#include "engine/fir_set.h"

#include "tests/support/test_signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace CorvaneEQ {
namespace {

using test::uniformNoise;

// y[n] = sum_k h[k] x[n - k], by its definition.
std::vector<double> directConvolution(const std::vector<double>& h, const std::vector<double>& x) {
    std::vector<double> y(x.size(), 0.0);
    for (std::size_t n = 0; n < x.size(); ++n)
        for (std::size_t k = 0; k < h.size() && k <= n; ++k) y[n] += h[k] * x[n - k];
    return y;
}

double maxAbs(const std::vector<double>& v) {
    double m = 0.0;
    for (double x : v) m = std::max(m, std::fabs(x));
    return m;
}

// Relative to the reference's peak: the partitioned result must agree
// with the direct sum to 1e-9.
void expectClose(const std::vector<double>& actual, const std::vector<double>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    const double scale = std::max(maxAbs(expected), 1e-300);
    double worst = 0.0;
    std::size_t where = 0;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        const double error = std::fabs(actual[i] - expected[i]) / scale;
        if (error > worst) worst = error, where = i;
    }
    EXPECT_LT(worst, 1e-9) << "at sample " << where;
}

// Feeds left and right through the stream block by block and runs `set`
// after each block: the output of block b is samples [128 b, 128 b + 127]
// of the filtered signal, not yet delayed.
struct StereoOut {
    std::vector<double> left, right;
};
StereoOut runSet(const EqLinearFirSet& set, FirStream& stream, const std::vector<double>& left,
                 const std::vector<double>& right) {
    StereoOut out{std::vector<double>(left.size()), std::vector<double>(left.size())};
    for (std::size_t start = 0; start + kFirBlockSize <= left.size(); start += kFirBlockSize) {
        std::copy_n(left.begin() + static_cast<std::ptrdiff_t>(start), kFirBlockSize, stream.blockInput(0));
        std::copy_n(right.begin() + static_cast<std::ptrdiff_t>(start), kFirBlockSize, stream.blockInput(1));
        stream.pushBlock();
        processFirSet(set, stream, out.left.data() + start, out.right.data() + start);
    }
    return out;
}

std::unique_ptr<FirConvolver> convolverOf(const std::vector<double>& taps) {
    FftSetup fft(kFirFrameSize);
    return std::make_unique<FirConvolver>(taps.data(), static_cast<int>(taps.size()), fft);
}

TEST(FirConvolverTest, MatchesDirectConvolutionForEveryPartitioning) {
    // Lengths below, at and just past a partition boundary, and the FIR
    // lengths the engine designs.
    for (int taps : {1, 100, 128, 129, 1000, 2048, 4096}) {
        SCOPED_TRACE(taps);
        const auto hLeft = uniformNoise(taps, 1), hRight = uniformNoise(taps, 2);
        EqLinearFirSet set;
        set.mode = EqLinearFirSet::kLeftRight;
        set.slots[EqLinearFirSet::kSlotLeft] = convolverOf(hLeft);
        set.slots[EqLinearFirSet::kSlotRight] = convolverOf(hRight);
        EXPECT_EQ(set.slots[0]->partitionCount(), (taps + 127) / 128);
        FirStream stream(32);
        const std::size_t samples = static_cast<std::size_t>((taps + 127) / 128 + 20) * kFirBlockSize;
        const auto xLeft = uniformNoise(samples, 3), xRight = uniformNoise(samples, 4);
        const StereoOut out = runSet(set, stream, xLeft, xRight);
        expectClose(out.left, directConvolution(hLeft, xLeft));
        expectClose(out.right, directConvolution(hRight, xRight));
    }
}

TEST(FirConvolverTest, EveryModeMixesTheChannelsAsItsFormulaSays) {
    const int taps = 700;
    std::vector<std::vector<double>> h;
    for (unsigned s = 0; s < EqLinearFirSet::kSlotCount; ++s) h.push_back(uniformNoise(taps, 10 + s));
    const std::size_t samples = 4096;
    const auto xl = uniformNoise(samples, 20), xr = uniformNoise(samples, 21);
    std::vector<double> mid(samples), side(samples);
    for (std::size_t i = 0; i < samples; ++i) mid[i] = (xl[i] + xr[i]) / 2, side[i] = (xl[i] - xr[i]) / 2;

    auto plus = [](std::vector<double> a, const std::vector<double>& b, double sign) {
        for (std::size_t i = 0; i < a.size(); ++i) a[i] += sign * b[i];
        return a;
    };
    using Set = EqLinearFirSet;
    struct Case {
        int mode;
        std::vector<int> slots;
        std::vector<double> left, right;
    };
    const auto m = directConvolution(h[Set::kSlotMid], mid), s = directConvolution(h[Set::kSlotSide], side);
    const Case cases[] = {
        {Set::kStereo, {0, 1}, directConvolution(h[0], xl), directConvolution(h[1], xr)},
        {Set::kLeftRight, {0, 1}, directConvolution(h[0], xl), directConvolution(h[1], xr)},
        {Set::kMidSide, {2, 3}, plus(m, s, 1.0), plus(m, s, -1.0)},
        {Set::kMatrix,
         {4, 5, 6, 7},
         plus(directConvolution(h[4], xl), directConvolution(h[5], xr), 1.0),
         plus(directConvolution(h[6], xl), directConvolution(h[7], xr), 1.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Set set;
        set.mode = c.mode;
        for (int slot : c.slots) set.slots[slot] = convolverOf(h[static_cast<std::size_t>(slot)]);
        FirStream stream(8);
        const StereoOut out = runSet(set, stream, xl, xr);
        expectClose(out.left, c.left);
        expectClose(out.right, c.right);
    }
}

TEST(FirConvolverTest, ResetForgetsEverythingHeardBefore) {
    const auto h = uniformNoise(1500, 30);
    EqLinearFirSet set;
    set.slots[0] = convolverOf(h);
    set.slots[1] = convolverOf(h);
    const auto before = uniformNoise(3000, 31), after = uniformNoise(2560, 32);
    FirStream used(16);
    runSet(set, used, before, before);
    used.reset();
    FirStream fresh(16);
    EXPECT_EQ(runSet(set, used, after, after).left, runSet(set, fresh, after, after).left);
}

TEST(FirConvolverTest, HistoryDeeperThanTheStreamCountsAsSilence) {
    // A FIR longer than the stream remembers uses only the partitions it
    // has history for: the output is that of the FIR cut to the capacity.
    const auto h = uniformNoise(1024, 40);
    const int capacity = 4;
    EqLinearFirSet set;
    set.slots[0] = convolverOf(h);
    set.slots[1] = convolverOf(h);
    FirStream stream(capacity);
    const auto x = uniformNoise(2048, 41);
    const std::vector<double> cut(h.begin(), h.begin() + capacity * kFirBlockSize);
    expectClose(runSet(set, stream, x, x).left, directConvolution(cut, x));
}

}  // namespace
}  // namespace CorvaneEQ
