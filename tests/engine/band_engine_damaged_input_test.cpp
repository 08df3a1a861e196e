// The band engine on damaged input: non-finite samples, an overflowing
// chain, states decaying toward the subnormals.

#include "engine/band_engine.h"

#include "tests/support/band_engine_run.h"
#include "tests/support/designed_band.h"
#include "tests/support/test_signals.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cmath>
#include <limits>
#include <vector>

namespace CorvaneEQ {
namespace {

using test::bellSettings;
using test::kNoSidechains;
using test::quarterRateTone;
using test::run;
using test::Stereo;
using test::tone;

// Each test sets the engine beside a reference driven in step with it: an engine fed zeros where
// the other gets bad samples, one that never overflowed, or a lone band ticked outside the engine.
// The first two demand exactly equal output, because filter memory would carry one bad value into
// later samples and a NaN compares unequal even to itself. The last looks at the filter states
// after every sample, since values that small would not show in the output.
constexpr double kRate = 48000, kQuarter = kRate / 4;

TEST(BandEngineTest, NonFiniteSamplesEnterAsSilence) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    EqBandEngine engine, clean;
    for (EqBandEngine* e : {&engine, &clean}) {
        e->reset(kRate);
        EqBandSettings s = bellSettings(kQuarter, 6);
        s.dynamicsOn = true;
        s.threshold = -40;
        // With the key driving the dynamics, a NaN let in there would reach the envelope and
        // through it the band's gain.
        s.sidechainSource = kSidechainExternal;
        e->setBand(0, s, true, kChannelStereo);
        e->setBand(1, bellSettings(700, -4, 2), true, kChannelMid);
    }
    std::vector<double> x = quarterRateTone(0.5, kRate, 600), damaged = x;
    damaged[100] = nan;
    damaged[101] = inf;
    damaged[300] = -inf;
    std::vector<double> zeroed = x;
    zeroed[100] = zeroed[101] = zeroed[300] = 0.0;
    std::vector<float> key(600, 0.25f), damagedKey = key, zeroedKey = key;
    damagedKey[50] = std::numeric_limits<float>::quiet_NaN();
    zeroedKey[50] = -0.25f;  // (NaN + 0.25) / 2 enters as 0, as (-0.25 + 0.25) / 2 does
    EqSidechainPairs damagedPairs{}, zeroedPairs{};
    damagedPairs[0] = {damagedKey.data(), key.data()};
    zeroedPairs[0] = {zeroedKey.data(), key.data()};
    // The right channel is the intact x in both runs, so a bad left sample must be zeroed alone,
    // not the whole pair. Band 1 works on mid and would otherwise spread the damage to the right.
    const Stereo got = run(engine, damaged, x, damagedPairs);
    const Stereo want = run(clean, zeroed, x, zeroedPairs);
    for (std::size_t n = 0; n < x.size(); ++n) {
        ASSERT_EQ(got.left[n], want.left[n]) << n;
        ASSERT_EQ(got.right[n], want.right[n]) << n;
    }
}

TEST(BandEngineTest, RecoversWhenTheChainOverflows) {
    EqBandEngine engine, fresh;
    for (EqBandEngine* e : {&engine, &fresh}) {
        e->reset(kRate);
        e->setBand(0, bellSettings(1000, 24, 4), true, kChannelStereo);
        e->setBand(1, bellSettings(3000, 12, 2), true, kChannelSide);
    }
    std::vector<double> before = tone(0.5, 1000, kRate, 100);
    // Fills the filter states of one engine only. Matching the fresh one later therefore needs
    // these states cleared while the band settings survive.
    run(engine, before, before);
    // Opposite signs make a pure side signal, which band 1 acts on; the plain difference, 2e308,
    // is past the largest double, about 1.8e308.
    double huge = 1e308, other = -1e308;
    engine.processBandsStereo(huge, other, kNoSidechains, 0);
    EXPECT_EQ(huge, 0.0);
    EXPECT_EQ(other, 0.0);
    const std::vector<double> after = tone(0.5, 1100, kRate, 300), afterR = tone(0.3, 1700, kRate, 300);
    const Stereo got = run(engine, after, afterR), want = run(fresh, after, afterR);
    for (std::size_t n = 0; n < after.size(); ++n) {
        ASSERT_EQ(got.left[n], want.left[n]) << n;
        ASSERT_EQ(got.right[n], want.right[n]) << n;
    }
}

// Zero is not subnormal, so states flushed to exactly zero pass.
bool anySubnormal(const EqBand& band) {
    const auto sub = [](double v) { return std::fpclassify(v) == FP_SUBNORMAL; };
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kMaxSections; ++i)
            if (sub(band.states[c][i].z1) || sub(band.states[c][i].z2)) return true;
    return sub(band.detectorState.z1) || sub(band.detectorState.z2);
}

TEST(BandEngineTest, DecayingStatesNeverBecomeSubnormal) {
    // Without flush-to-zero (the test runs in the default mode), a slowly
    // ringing band left alone drifts into the subnormals within seconds;
    // inside the engine it never does.
    ASSERT_EQ(_mm_getcsr() & 0x8040u, 0u);
    EqBand alone = test::designedBand(kShapeBell, 100, -12, 2, 0, kRate);
    EqBandEngine engine;
    engine.reset(kRate);
    EqBandSettings s = bellSettings(100, -12, 2);
    // Dynamics keep the detector running, so its two states are put to the test as well.
    s.dynamicsOn = true;
    engine.setBand(0, s, true, kChannelStereo);
    bool aloneWent = false;
    // About 8.3 seconds at 48 kHz, with a single impulse at the start and silence after it.
    for (int n = 0; n < 400000; ++n) {
        const double x = n == 0 ? 1.0 : 0.0;
        double l = x, r = -x;
        alone.tick(0, x);
        engine.processBandsStereo(l, r, kNoSidechains, 0);
        aloneWent = aloneWent || anySubnormal(alone);
        ASSERT_FALSE(anySubnormal(engine.band(0))) << n;
    }
    // The control: had the lone band never gone subnormal, the assertions in the loop would prove
    // nothing.
    EXPECT_TRUE(aloneWent);
}

}  // namespace
}  // namespace CorvaneEQ
