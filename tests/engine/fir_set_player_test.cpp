#include "engine/fir_set_player.h"

#include "engine/fir_design.h"

#include "tests/support/test_signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace CorvaneEQ {
namespace {

using test::uniformNoise;

// Stereo set of one FIR on both channels, as the stereo mode builds it.
std::unique_ptr<EqLinearFirSet> stereoSet(const std::vector<double>& taps) {
    FftSetup fft(kFirFrameSize);
    auto set = std::make_unique<EqLinearFirSet>();
    set->mode = EqLinearFirSet::kStereo;
    set->firLength = static_cast<int>(taps.size());
    for (int slot : {0, 1})
        set->slots[slot] = std::make_unique<FirConvolver>(taps.data(), static_cast<int>(taps.size()), fft);
    return set;
}

// What the player must output for a set: the FIR on the input, 128 samples
// later (the block it collects before it can transform).
double delayedConvolution(const std::vector<double>& h, const std::vector<double>& x, std::size_t n) {
    double y = 0.0;
    for (std::size_t k = 0; k < h.size() && k + kFirBlockSize <= n; ++k) y += h[k] * x[n - kFirBlockSize - k];
    return y;
}

TEST(FirSetPlayerTest, PassesAudioUnchangedUntilTheFirstSet) {
    FirSetPlayer player(2048);
    const auto x = uniformNoise(1000, 1);
    for (double v : x) {
        double l = v, r = -v;
        player.process(l, r);
        ASSERT_EQ(l, v);
        ASSERT_EQ(r, -v);
    }
}

TEST(FirSetPlayerTest, AnImpulseThroughAFlatDesignPeaksAtHalfTheLengthPlus128) {
    for (int length : {2048, 4096, 8192, 16384}) {
        SCOPED_TRACE(length);
        FirSetPlayer player(16384);
        auto set = stereoSet(designFromMagnitude(48000.0, length, [](double) { return 1.0; }));
        ASSERT_TRUE(player.install(set, 48000.0));
        int peakAt = -1;
        double peak = 0.0;
        for (int n = 0; n < length + 512; ++n) {
            double l = n == 0 ? 1.0 : 0.0, r = l;
            player.process(l, r);
            if (std::fabs(l) > peak) peak = std::fabs(l), peakAt = n;
        }
        EXPECT_EQ(peakAt, length / 2 + kFirBlockSize);
        EXPECT_NEAR(peak, 1.0, 1e-3);
    }
}

TEST(FirSetPlayerTest, CrossfadeLengthIsFifteenMilliseconds) {
    struct Case {
        double rate;
        int samples;
    };
    for (const Case c : {Case{48000.0, 720}, Case{44100.0, 661}, Case{96000.0, 1440}, Case{192000.0, 2880},
                         Case{200.0, 3}, Case{100.0, 1}, Case{0.0, 1}, Case{-48000.0, 1}, Case{NAN, 1}}) {
        EXPECT_EQ(FirSetPlayer::crossfadeSamples(c.rate), c.samples) << c.rate;
    }
}

// Noise through set A, then set B installed at an arbitrary point of a
// block: from the very first sample of the crossfade, both sides must be
// the sets' full steady-state outputs, weighted by the ramp.
TEST(FirSetPlayerTest, BothSetsOfACrossfadeGiveSteadyStateOutputFromTheFirstSample) {
    const double rate = 48000.0;
    struct Case {
        int length;
        std::size_t installAt;
    };
    // In the uniform layout, and with both levels of longer partitions
    // installed before, between and after the points of a block where the
    // levels do their work, and at a block boundary.
    for (const Case c : {Case{2048, 5000}, Case{2048, 5000 + 77}, Case{2048, 5120}, Case{16384, 17040},
                         Case{16384, 17077}, Case{16384, 17130}, Case{16384, 17920}}) {
        SCOPED_TRACE(::testing::Message() << c.length << " taps, install at " << c.installAt);
        const auto hA = uniformNoise(c.length, 2), hB = uniformNoise(c.length, 3);
        const int fade = FirSetPlayer::crossfadeSamples(rate);
        // On until the longest partitions' first windows computed after the
        // install are out.
        const auto x = uniformNoise(c.installAt + fade + static_cast<std::size_t>(c.length) + 400, 4);
        FirSetPlayer player(c.length);
        auto a = stereoSet(hA), b = stereoSet(hB);
        ASSERT_TRUE(player.install(a, rate));
        double worst = 0.0;
        for (std::size_t n = 0; n < x.size(); ++n) {
            if (n == c.installAt) {
                ASSERT_TRUE(player.install(b, rate));
                ASSERT_EQ(player.crossfadeCountdown(), fade);
            }
            double l = x[n], r = x[n];
            player.process(l, r);
            // Before the crossfade only its last stretch is checked: the
            // direct sums of a long FIR are slow.
            if (n + 2000 < c.installAt) continue;
            const double yA = delayedConvolution(hA, x, n), yB = delayedConvolution(hB, x, n);
            double expected = yA;
            if (n >= c.installAt) {
                const double countdown = std::max<double>(0.0, fade - static_cast<double>(n - c.installAt));
                expected = yA + (yB - yA) * (1.0 - countdown / fade);
            }
            worst = std::max(worst, std::fabs(l - expected));
            ASSERT_EQ(l, r);
        }
        EXPECT_LT(worst, 1e-9);
        EXPECT_EQ(player.fading(), nullptr);
        EXPECT_EQ(player.retiredCount(), 1);  // A, once the fade was over
    }
}

TEST(FirSetPlayerTest, ASetArrivingMidCrossfadeEndsItAndFadesFromTheNewestSet) {
    const int length = 2048;
    const double rate = 44100.0;
    const auto hA = uniformNoise(length, 5), hB = uniformNoise(length, 6), hC = uniformNoise(length, 7);
    const auto x = uniformNoise(12000, 8);
    FirSetPlayer player(length);
    auto a = stereoSet(hA), b = stereoSet(hB), c = stereoSet(hC);
    const EqLinearFirSet* setB = b.get();
    const int fade = FirSetPlayer::crossfadeSamples(rate);
    ASSERT_EQ(fade, 661);
    ASSERT_TRUE(player.install(a, rate));
    double worst = 0.0;
    const std::size_t atB = 4000, atC = 4300;
    for (std::size_t n = 0; n < 6000; ++n) {
        if (n == atB) {
            ASSERT_TRUE(player.install(b, rate));
        }
        if (n == atC) {
            ASSERT_GT(player.crossfadeCountdown(), 0);
            ASSERT_TRUE(player.install(c, rate));
            EXPECT_EQ(player.fading(), setB);
            EXPECT_EQ(player.crossfadeCountdown(), fade);
            EXPECT_EQ(player.retiredCount(), 1);  // A, abandoned mid-fade
        }
        double l = x[n], r = x[n];
        player.process(l, r);
        const double yA = delayedConvolution(hA, x, n), yB = delayedConvolution(hB, x, n),
                     yC = delayedConvolution(hC, x, n);
        double expected = yA;
        if (n >= atC) {
            const double countdown = std::max<double>(0.0, fade - static_cast<double>(n - atC));
            expected = yB + (yC - yB) * (1.0 - countdown / fade);
        } else if (n >= atB) {
            expected = yA + (yB - yA) * (1.0 - (fade - static_cast<double>(n - atB)) / fade);
        }
        worst = std::max(worst, std::fabs(l - expected));
    }
    EXPECT_LT(worst, 1e-9);
    EXPECT_EQ(player.retiredCount(), 2);
}

// A host block is played in one call; it must give exactly the samples of
// the per-sample calls, wherever the host's blocks cut the convolver's
// blocks, its levels' work points, a crossfade, or a set arriving in the
// middle of one.
TEST(FirSetPlayerTest, BlockCallsGiveThePerSampleOutputBitForBit) {
    const double rate = 48000.0;
    const int length = 16384;  // both levels of longer partitions
    const auto hA = uniformNoise(length, 11), hB = uniformNoise(length, 12);
    const auto xL = uniformNoise(6000, 13), xR = uniformNoise(6000, 14);
    // Installs between host blocks: the first ends the pass-through, the
    // third arrives while the second still fades in.
    struct Install {
        std::size_t at;
        const std::vector<double>* taps;
    };
    const Install installs[] = {{300, &hA}, {2100, &hB}, {2500, &hA}};
    for (int block : {1, 5, 31, 32, 100, 128, 129, 512, 2048}) {
        SCOPED_TRACE(block);
        FirSetPlayer bySample(length), byBlock(length);
        std::vector<double> sampleL(xL), sampleR(xR), blockL(xL), blockR(xR);
        std::size_t next = 0;
        for (std::size_t n = 0; n < xL.size();) {
            if (next < std::size(installs) && installs[next].at == n) {
                auto one = stereoSet(*installs[next].taps), other = stereoSet(*installs[next].taps);
                ASSERT_TRUE(bySample.install(one, rate));
                ASSERT_TRUE(byBlock.install(other, rate));
                ++next;
            }
            std::size_t end = std::min(xL.size(), n + static_cast<std::size_t>(block));
            if (next < std::size(installs)) end = std::min(end, installs[next].at);
            for (std::size_t i = n; i < end; ++i) bySample.process(sampleL[i], sampleR[i]);
            byBlock.process(blockL.data() + n, blockR.data() + n, static_cast<int>(end - n));
            n = end;
            while (bySample.retiredCount() > 0) bySample.takeRetired();
            while (byBlock.retiredCount() > 0) byBlock.takeRetired();
        }
        ASSERT_EQ(byBlock.crossfadeCountdown(), bySample.crossfadeCountdown());
        for (std::size_t i = 0; i < xL.size(); ++i) {
            ASSERT_EQ(blockL[i], sampleL[i]) << "left, sample " << i;
            ASSERT_EQ(blockR[i], sampleR[i]) << "right, sample " << i;
        }
    }
}

TEST(FirSetPlayerTest, ASetOfAnotherLengthReplacesAtOnce) {
    FirSetPlayer player(4096);
    auto a = stereoSet(uniformNoise(2048, 9)), b = stereoSet(uniformNoise(4096, 10)),
         c = stereoSet(uniformNoise(2048, 11));
    ASSERT_TRUE(player.install(a, 48000.0));
    ASSERT_TRUE(player.install(b, 48000.0));
    EXPECT_EQ(player.crossfadeCountdown(), 0);
    EXPECT_EQ(player.fading(), nullptr);
    EXPECT_EQ(player.current()->firLength, 4096);
    // Mid-crossfade too: both the current and the fading set go.
    auto d = stereoSet(uniformNoise(4096, 12));
    ASSERT_TRUE(player.install(d, 48000.0));
    ASSERT_NE(player.fading(), nullptr);
    ASSERT_TRUE(player.install(c, 48000.0));
    EXPECT_EQ(player.fading(), nullptr);
    EXPECT_EQ(player.crossfadeCountdown(), 0);
    EXPECT_EQ(player.retiredCount(), 3);  // a, b, d
    // Nothing was freed: the retired sets come back oldest first.
    EXPECT_EQ(player.takeRetired()->firLength, 2048);
    EXPECT_EQ(player.takeRetired()->firLength, 4096);
    EXPECT_EQ(player.takeRetired()->firLength, 4096);
    EXPECT_EQ(player.takeRetired(), nullptr);
}

TEST(FirSetPlayerTest, RefusesASetWhileTheRetiredListIsFullAndLeavesItWithTheCaller) {
    FirSetPlayer player(2048);
    int installed = 0;
    for (unsigned i = 0; i < 10; ++i) {
        auto set = stereoSet(uniformNoise(i % 2 ? 1024 : 2048, i));  // alternating lengths: every install retires
        if (!player.install(set, 48000.0)) {
            EXPECT_NE(set, nullptr);
            break;
        }
        EXPECT_EQ(set, nullptr);
        ++installed;
    }
    EXPECT_LT(installed, 10);
    EXPECT_FALSE(player.canInstall());
    while (player.takeRetired()) {
    }
    EXPECT_TRUE(player.canInstall());
}

TEST(FirSetPlayerTest, AfterResetNothingHeardBeforeComesOut) {
    const auto h = uniformNoise(2048, 13);
    const auto before = uniformNoise(5000, 14), after = uniformNoise(3000, 15);
    FirSetPlayer used(2048), fresh(2048);
    auto a = stereoSet(h), b = stereoSet(h);
    ASSERT_TRUE(used.install(a, 48000.0));
    ASSERT_TRUE(fresh.install(b, 48000.0));
    for (std::size_t n = 0; n < before.size(); ++n) {  // stops mid-block
        double l = before[n], r = l;
        used.process(l, r);
    }
    used.reset();
    for (double v : after) {
        double l1 = v, r1 = v, l2 = v, r2 = v;
        used.process(l1, r1);
        fresh.process(l2, r2);
        ASSERT_EQ(l1, l2);
    }
}

TEST(FirSetPlayerTest, RecoversFromNonFiniteInputOnceItHasPassed) {
    // The 128-tap partitions carry a non-finite sample for their own span;
    // the longer partitions hear it as silence, so a long FIR is clean again
    // once the sample has left the head (1024 taps in those layouts), not
    // only once it has left the whole FIR.
    struct Case {
        int length;
        int cleanAfter;  // samples after the non-finite ones
    };
    for (const Case c : {Case{2048, 2048 + 2 * kFirBlockSize}, Case{8192, 1024 + 2 * kFirBlockSize},
                         Case{16384, 1024 + 2 * kFirBlockSize}}) {
        SCOPED_TRACE(c.length);
        FirSetPlayer player(c.length);
        auto set = stereoSet(designFromMagnitude(48000.0, c.length, [](double) { return 1.0; }));
        ASSERT_TRUE(player.install(set, 48000.0));
        for (int n = 0; n < 3 * c.length; ++n) {
            double l = n == 100 ? NAN : (n == 101 ? INFINITY : 0.0), r = -l;
            player.process(l, r);
            if (n > 101 + c.cleanAfter) {
                ASSERT_LT(std::fabs(l), 1e-12) << n;
                ASSERT_LT(std::fabs(r), 1e-12) << n;
            }
        }
    }
}

}  // namespace
}  // namespace CorvaneEQ
