// The band engine's band insert: the look-ahead delay, the two passes and
// the replaced outputs.

#include "engine/band_engine.h"

#include "tests/support/band_engine_run.h"
#include "tests/support/designed_band.h"
#include "tests/support/test_signals.h"

#include <gtest/gtest.h>

#include <vector>

namespace CorvaneEQ {
namespace {

using test::bellSettings;
using test::run;
using test::Stereo;
using test::tone;

constexpr double kRate = 48000;

// Records what the engine hands it; passes every band's output through,
// doubled for one band when asked.
struct RecordingInsert : EqBandInsert {
    struct Call {
        int band, channel;
        double input, output;
    };
    // Both lists keep call order, which the tests rely on to turn a sample number into an index:
    // applied collects the main pass, processed the look-ahead pass.
    std::vector<Call> applied, processed;
    int samples = 0;
    // -1 matches no band index, so outputs pass unchanged until a test names a band.
    int doubledBand = -1;

    double applyBand(std::int32_t band, std::int32_t channel, double input, double output) override {
        applied.push_back({band, channel, input, output});
        return band == doubledBand ? 2 * output : output;
    }
    void beginSample() override { ++samples; }
    void processBand(std::int32_t band, std::int32_t channel, double input, double output) override {
        processed.push_back({band, channel, input, output});
    }
};

TEST(BandEngineTest, InsertLookAheadDelaysFlatBandsExactly) {
    constexpr int kDelay = 36;
    EqBandEngine engine;
    engine.reset(kRate);
    // Bands 0, 3, ..., 21 are bells of 0 dB. They have to hand samples on bit for bit, because the
    // comparisons below are exact and leave no room for rounding.
    for (int b = 0; b < kBandCount; b += 3) engine.setBand(b, bellSettings(100.0 * (b + 1), 0.0), true, kChannelStereo);
    RecordingInsert insert;
    engine.setInsert(&insert);
    engine.setLookAhead(kDelay);
    // Band 0 alone is flagged, and as a stereo band it calls the insert twice per sample, left
    // first. Hence entry 2 * i belongs to the left channel of sample i and 2 * i + 1 to the right.
    engine.setInsertFlag(0, true);
    engine.setInsertActive(true);
    const std::vector<double> x = tone(0.7, 1234, kRate, 1000, 0.1), xr = tone(0.3, 345, kRate, 1000);
    const Stereo y = run(engine, x, xr);
    for (int n = 0; n < 1000; ++n) {
        const std::size_t i = static_cast<std::size_t>(n);
        // The cleared ring supplies the first 36 outputs, and at n = 36 the output is x[0]. The
        // test on n also keeps the unsigned i - kDelay from wrapping round.
        const double wantL = n < kDelay ? 0.0 : x[i - kDelay], wantR = n < kDelay ? 0.0 : xr[i - kDelay];
        ASSERT_EQ(y.left[i], wantL) << n;
        ASSERT_EQ(y.right[i], wantR) << n;
        // Band 0 sees the undelayed input in the look-ahead pass and the
        // delayed one in the main pass.
        ASSERT_EQ(insert.processed[2 * i].input, x[i]) << n;
        ASSERT_EQ(insert.processed[2 * i + 1].input, xr[i]) << n;
        ASSERT_EQ(insert.applied[2 * i].input, wantL) << n;
    }
    EXPECT_EQ(insert.samples, 1000);
}

TEST(BandEngineTest, LookAheadPassSeesWhatTheMainPassSeesLater) {
    // From cleared states, every flagged band's (input, output) in the
    // look-ahead pass at sample n is its (input, output) in the main pass at
    // n + look-ahead, in every channel mode.
    constexpr int kDelay = 17;
    EqBandEngine engine;
    engine.reset(44100);
    const int modes[] = {kChannelStereo, kChannelMid, kChannelLeft, kChannelSide, kChannelRight};
    for (int b = 0; b < 5; ++b) {
        EqBandSettings s = bellSettings(300.0 * (b + 1), b % 2 ? -5.0 : 7.0, 1.5);
        s.shape = b == 3 ? kShapeLowCut : (b == 4 ? kShapeTiltShelf : kShapeBell);
        s.slope = b == 3 ? 0 : 2;
        engine.setBand(b, s, true, modes[b]);
        engine.setInsertFlag(b, true);
    }
    RecordingInsert insert;
    engine.setInsert(&insert);
    engine.setLookAhead(kDelay);
    engine.setInsertActive(true);
    const std::vector<double> x = tone(0.6, 440, 44100, 600), xr = tone(0.4, 1750, 44100, 600, 1.0);
    run(engine, x, xr);
    ASSERT_EQ(insert.processed.size(), insert.applied.size());
    const std::size_t perSample = insert.applied.size() / 600;
    ASSERT_EQ(perSample, 6u);  // Stereo counts twice
    // A shift of 17 samples is 17 * 6 = 102 entries. The last 102 look-ahead calls have no partner
    // within the 600 samples, so the loop stops short of them and compares 3498 pairs.
    for (std::size_t i = 0; i + kDelay * perSample < insert.applied.size(); ++i) {
        const auto& early = insert.processed[i];
        const auto& late = insert.applied[i + kDelay * perSample];
        ASSERT_EQ(early.band, late.band);
        ASSERT_EQ(early.channel, late.channel);
        ASSERT_EQ(early.input, late.input) << i;
        ASSERT_EQ(early.output, late.output) << i;
    }
}

TEST(BandEngineTest, InsertReplacesFlaggedBandsOutputsWhetherActiveOrNot) {
    // Not active: no look-ahead pass and no delay, but the flagged band's
    // output still goes through applyBand.
    EqBandEngine engine, plain;
    for (EqBandEngine* e : {&engine, &plain}) {
        e->reset(kRate);
        e->setBand(4, bellSettings(1000, 5), true, kChannelLeft);
        e->setBand(9, bellSettings(5000, -5), true, kChannelRight);
    }
    RecordingInsert insert;
    insert.doubledBand = 4;
    engine.setInsert(&insert);
    engine.setInsertFlag(4, true);
    // The look-ahead is set but the insert is not activated, so the main pass still reads the
    // current sample and applied[n].input must be x[n].
    engine.setLookAhead(20);
    const std::vector<double> x = tone(0.3, 700, kRate, 200), xr = tone(0.2, 900, kRate, 200);
    const Stereo y = run(engine, x, xr), want = run(plain, x, xr);
    EXPECT_EQ(insert.samples, 0);
    EXPECT_TRUE(insert.processed.empty());
    // One call per sample: band 4 works on the left channel alone, and band 9 carries no flag.
    ASSERT_EQ(insert.applied.size(), 200u);
    for (std::size_t n = 0; n < 200; ++n) {
        EXPECT_EQ(insert.applied[n].band, 4);
        EXPECT_EQ(insert.applied[n].channel, 0);
        EXPECT_EQ(insert.applied[n].input, x[n]);
        // Doubling is exact in binary floating point, and band 9 leaves the left channel alone
        // afterwards, so the result can be compared without a tolerance.
        EXPECT_EQ(y.left[n], 2 * want.left[n]);
        EXPECT_EQ(y.right[n], want.right[n]);
    }
}

TEST(BandEngineTest, SwitchingTheInsertOnStartsTheLookAheadWhereTheMainFiltersAre) {
    EqBandEngine engine;
    engine.reset(kRate);
    EqBandSettings cut = bellSettings(200, 0);
    cut.shape = kShapeHighCut;
    engine.setBand(0, bellSettings(800, 6, 2), true, kChannelStereo);
    engine.setBand(1, cut, true, kChannelRight);
    const std::vector<double> x = tone(0.5, 300, kRate, 300);
    run(engine, x, x);
    // The run above warmed the main filters with the insert off. Activation copies their states to
    // the look-ahead filters, which would otherwise start from silence and ring in differently.
    engine.setInsertActive(true);
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(engine.band(0).lookAheadStates[c][0].z1, engine.band(0).states[c][0].z1);
        EXPECT_EQ(engine.band(0).lookAheadStates[c][0].z2, engine.band(0).states[c][0].z2);
        EXPECT_EQ(engine.band(1).lookAheadOnePoleStates[c], engine.band(1).onePoleStates[c]);
    }
    // Equal zeros would pass the loop above, so one state is shown to be non-zero.
    EXPECT_NE(engine.band(0).lookAheadStates[0][0].z1, 0.0);
    EXPECT_EQ(engine.lookAhead(), 0);
    // Look-ahead is held to 0..255: 300 becomes 255 and -4 becomes 0.
    engine.setLookAhead(300);
    EXPECT_EQ(engine.lookAhead(), 255);
    engine.setLookAhead(-4);
    EXPECT_EQ(engine.lookAhead(), 0);
}

}  // namespace
}  // namespace CorvaneEQ
