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

TEST(FirConvolverTest, EveryLayoutKeepsItsPartitionsInReachOfTheirInput) {
    // A level's window is computed over the period before it is due, from
    // input that ends N samples before it: its partitions may start no
    // earlier than tap 2 N - 128, and the layout must cover every tap.
    // A FIR on both channels keeps the uniform head longer; a stream made
    // for the other layouts has every level partition it uses.
    for (bool bothChannels : {false, true}) {
        const int uniformUpTo = bothChannels ? 4096 : 2048;
        for (int taps = 1; taps <= 20000; ++taps) {
            const FirLayout layout = firLayoutFor(taps, bothChannels);
            int covered = layout.head * kFirBlockSize;
            for (int l = 0; l < kFirLevelCount; ++l) {
                if (layout.partitions[l] == 0) continue;
                ASSERT_GE(layout.levelStart(l), 2 * kFirLevelSizes[l] - kFirBlockSize) << taps << " level " << l;
                ASSERT_LE(layout.partitions[l], firLayoutFor(taps).partitions[l]) << taps << " level " << l;
                covered = layout.levelStart(l) + layout.partitions[l] * kFirLevelSizes[l];
            }
            ASSERT_GE(covered, taps) << taps;
            ASSERT_LT(covered - taps, taps <= uniformUpTo ? kFirBlockSize : kFirLevelSizes[kFirLevelCount - 1]) << taps;
        }
    }
}

// The direct sum for any mode, as processFirSet's formulas say.
StereoOut directSet(int mode, const std::vector<std::vector<double>>& h, const std::vector<double>& xl,
                    const std::vector<double>& xr) {
    using Set = EqLinearFirSet;
    const std::size_t n = xl.size();
    StereoOut out{std::vector<double>(n), std::vector<double>(n)};
    auto add = [&](std::vector<double>& to, const std::vector<double>& y, double sign) {
        for (std::size_t i = 0; i < n; ++i) to[i] += sign * y[i];
    };
    if (mode == Set::kMidSide) {
        std::vector<double> mid(n), side(n);
        for (std::size_t i = 0; i < n; ++i) mid[i] = (xl[i] + xr[i]) / 2, side[i] = (xl[i] - xr[i]) / 2;
        const auto m = directConvolution(h[Set::kSlotMid], mid), s = directConvolution(h[Set::kSlotSide], side);
        add(out.left, m, 1.0), add(out.left, s, 1.0), add(out.right, m, 1.0), add(out.right, s, -1.0);
    } else if (mode == Set::kMatrix) {
        add(out.left, directConvolution(h[Set::kSlotLeftToLeft], xl), 1.0);
        add(out.left, directConvolution(h[Set::kSlotRightToLeft], xr), 1.0);
        add(out.right, directConvolution(h[Set::kSlotLeftToRight], xl), 1.0);
        add(out.right, directConvolution(h[Set::kSlotRightToRight], xr), 1.0);
    } else {
        out.left = directConvolution(h[Set::kSlotLeft], xl);
        out.right = directConvolution(h[Set::kSlotRight], xr);
    }
    return out;
}

std::vector<int> slotsOf(int mode) {
    using Set = EqLinearFirSet;
    if (mode == Set::kMidSide) return {Set::kSlotMid, Set::kSlotSide};
    if (mode == Set::kMatrix)
        return {Set::kSlotLeftToLeft, Set::kSlotRightToLeft, Set::kSlotLeftToRight, Set::kSlotRightToRight};
    return {Set::kSlotLeft, Set::kSlotRight};
}

TEST(FirConvolverTest, LongFirsMatchDirectConvolutionInEveryLayout) {
    // Lengths inside the first level, at its end, into the second level,
    // the engine's longest and one past it; streams that remember exactly
    // the FIR and more; the uniform layout as a check on the oracle.
    using Set = EqLinearFirSet;
    struct Case {
        int taps;
        int capacity;
        int mode;
        bool uniform;
    };
    for (const Case c : {Case{2049, 17, Set::kLeftRight, false}, Case{3000, 24, Set::kMidSide, false},
                         Case{8192, 64, Set::kMatrix, false}, Case{8193, 128, Set::kLeftRight, false},
                         Case{12000, 96, Set::kMidSide, false}, Case{16384, 128, Set::kMatrix, false},
                         Case{20000, 160, Set::kLeftRight, false}, Case{5000, 64, Set::kLeftRight, true}}) {
        SCOPED_TRACE(::testing::Message() << c.taps << " taps, mode " << c.mode);
        std::vector<std::vector<double>> h(Set::kSlotCount);
        Set set;
        set.mode = c.mode;
        FftSetup fft(kFirFrameSize);
        for (int slot : slotsOf(c.mode)) {
            h[static_cast<std::size_t>(slot)] = uniformNoise(c.taps, 60 + static_cast<unsigned>(slot));
            const auto& taps = h[static_cast<std::size_t>(slot)];
            set.slots[slot] = std::make_unique<FirConvolver>(
                taps.data(), c.taps, fft, c.uniform ? firUniformLayout(c.taps) : firLayoutFor(c.taps));
        }
        FirStream stream(c.capacity);
        const std::size_t samples = (static_cast<std::size_t>(c.taps) / kFirBlockSize + 40) * kFirBlockSize;
        const auto xl = uniformNoise(samples, 70), xr = uniformNoise(samples, 71);
        const StereoOut expected = directSet(c.mode, h, xl, xr);
        const StereoOut out = runSet(set, stream, xl, xr);
        expectClose(out.left, expected.left);
        expectClose(out.right, expected.right);
    }
}

TEST(FirConvolverTest, ASetBegunLateContinuesAsIfItHadRunFromTheStart) {
    // Begun at every block of the longest level's period, on a stream whose
    // levels ran all along or sat idle until the set came, the late set
    // gives what a set that heard everything gives.
    // Stereo: one FIR on both channels; the other modes two FIRs.
    using Set = EqLinearFirSet;
    struct Case {
        int taps;
        bool levelsIdle;
        int mode;
    };
    for (const Case c :
         {Case{16384, false, Set::kLeftRight}, Case{16384, true, Set::kLeftRight}, Case{6000, true, Set::kLeftRight},
          Case{16384, false, Set::kStereo}, Case{9000, true, Set::kMidSide}}) {
        SCOPED_TRACE(::testing::Message() << c.taps << " taps, idle " << c.levelsIdle << ", mode " << c.mode);
        Set set;
        set.mode = c.mode;
        const int first = c.mode == Set::kMidSide ? Set::kSlotMid : Set::kSlotLeft;
        set.slots[first] = convolverOf(uniformNoise(c.taps, 50));
        set.slots[first + 1] = c.mode == Set::kStereo ? set.slots[first] : convolverOf(uniformNoise(c.taps, 51));
        const int capacity = 128;
        const int firstLate = c.taps / kFirBlockSize + 8, period = kFirLevelSizes[kFirLevelCount - 1] / kFirBlockSize;
        // Each late start is followed until the windows its start computed
        // are all out: 64 blocks cover the longest partitions' first tap
        // (4096) and two of their periods.
        const int blocks = firstLate + period + 64;
        const auto xl = uniformNoise(static_cast<std::size_t>(blocks) * kFirBlockSize, 52);
        const auto xr = uniformNoise(xl.size(), 53);
        FirStream reference(capacity);
        const StereoOut expected = runSet(set, reference, xl, xr);
        for (int late = firstLate; late < firstLate + period; ++late) {
            SCOPED_TRACE(late);
            FirStream stream(capacity);
            if (c.levelsIdle) stream.setLevelsInUse(0);
            std::vector<double> left(kFirBlockSize), right(kFirBlockSize);
            double worst = 0.0;
            for (int b = 0; b < blocks; ++b) {
                const auto at = static_cast<std::ptrdiff_t>(b) * kFirBlockSize;
                std::copy_n(xl.begin() + at, kFirBlockSize, stream.blockInput(0));
                std::copy_n(xr.begin() + at, kFirBlockSize, stream.blockInput(1));
                stream.pushBlock();
                if (b < late) continue;
                if (b == late) {
                    stream.setLevelsInUse(firSetLevels(set));
                    beginFirSet(set, stream, 1);
                }
                processFirSet(set, stream, left.data(), right.data(), 1);
                for (int j = 0; j < kFirBlockSize; ++j) {
                    const auto n = static_cast<std::size_t>(at + j);
                    worst = std::max({worst, std::fabs(left[static_cast<std::size_t>(j)] - expected.left[n]),
                                      std::fabs(right[static_cast<std::size_t>(j)] - expected.right[n])});
                }
            }
            EXPECT_LT(worst, 1e-8 * maxAbs(expected.left));
        }
    }
}

TEST(FirConvolverTest, OneFirOnBothChannelsGivesTheBitsOfTwoCopies) {
    // The set that holds one FIR in both slots reads each of its partitions
    // once for both channels; the same FIR as two copies is convolved per
    // channel. Head only, each level, and both levels.
    for (int taps : {1000, 2049, 8192, 8193, 20000}) {
        SCOPED_TRACE(taps);
        const auto h = uniformNoise(taps, 80);
        EqLinearFirSet shared, copies;
        shared.slots[0] = convolverOf(h);
        shared.slots[1] = shared.slots[0];
        copies.slots[0] = convolverOf(h);
        copies.slots[1] = convolverOf(h);
        const int capacity = (taps + 127) / 128;
        const std::size_t samples = static_cast<std::size_t>(capacity + 40) * kFirBlockSize;
        const auto xl = uniformNoise(samples, 81), xr = uniformNoise(samples, 82);
        FirStream one(capacity), two(capacity);
        const StereoOut a = runSet(shared, one, xl, xr), b = runSet(copies, two, xl, xr);
        EXPECT_EQ(a.left, b.left);
        EXPECT_EQ(a.right, b.right);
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
