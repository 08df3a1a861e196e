// The band engine's settings entries: clamping, what a change clears and
// what a reset keeps.

#include "engine/band_engine.h"

#include "engine/band_design.h"
#include "tests/support/band_engine_run.h"
#include "tests/support/designed_band.h"
#include "tests/support/test_signals.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace CorvaneEQ {
namespace {

using test::bellSettings;
using test::kNoSidechains;
using test::run;
using test::tone;

TEST(BandEngineTest, ApplyingSettingsClampsAndResetsOnlyWhereItShould) {
    EqBandEngine engine;
    engine.reset(48000);
    EqBandSettings s = bellSettings(800, 6);
    // Release, ratio, attack, bus and range all lie outside what the engine accepts and end at the
    // nearest limit, so a bus of 9 becomes 7 and a ratio of 0.5 becomes 1.
    s.release = 0.0;
    s.ratio = 0.5;
    s.attack = -1.0;
    s.sidechainBus = 9;
    s.range = -3.0;
    engine.setBand(2, s, true, kChannelStereo);
    // A reference into the engine, not a copy: the checks and warm() below see the band as later
    // setBand calls leave it.
    const EqBand& band = engine.band(2);
    EXPECT_EQ(band.release, 0.1);
    EXPECT_EQ(band.ratio, 1.0);
    EXPECT_EQ(band.attack, 0.1);
    EXPECT_EQ(band.sidechainBus, 7);
    EXPECT_EQ(band.range, 0.0);
    EXPECT_EQ(band.sampleRate, 48000.0);

    const auto warm = [&] {
        std::vector<double> x = tone(0.5, 800, 48000, 300);
        // Equal channels make a non-zero mid signal, so channel 0 fills its state in the mid steps
        // as well as in stereo.
        run(engine, x, x);
        return band.states[0][0].z1;
    };
    struct Step {
        const char* what;
        EqBandSettings settings;
        int mode;
        bool resets;
    };
    EqBandSettings louder = s;
    louder.gain = -3;
    EqBandSettings dynamic = louder;
    dynamic.dynamicsOn = true;
    // The steps build on each other and cannot be reordered. A reset depends on what differs from
    // the band's present settings: the second kChannelMid step keeps its state because the band is
    // in that mode already.
    const Step steps[] = {
        {"gain only", louder, kChannelStereo, false},     {"channel mode", louder, kChannelMid, true},
        {"same mode again", louder, kChannelMid, false},  {"dynamics on", dynamic, kChannelMid, true},
        {"dynamics values", dynamic, kChannelMid, false},
    };
    for (const Step& step : steps) {
        const double before = warm();
        ASSERT_NE(before, 0.0);
        engine.setBand(2, step.settings, true, step.mode);
        EXPECT_EQ(band.states[0][0].z1 == 0.0, step.resets) << step.what;
        EXPECT_EQ(band.channelMode, step.mode) << step.what;
    }

    // A band that does not act on this path is disabled here but keeps the
    // rest of its settings.
    EqBandSettings other = bellSettings(3000, 5);
    engine.setBand(5, other, false, kChannelSide);
    EXPECT_FALSE(engine.band(5).enabled);
    EXPECT_EQ(engine.band(5).frequency, 3000.0);
    EXPECT_EQ(engine.band(5).channelMode, kChannelSide);

    // Indices outside 0..23 are ignored.
    engine.setBand(24, other, true, kChannelStereo);
    engine.setBand(-1, other, true, kChannelStereo);
    engine.setBandEnabled(99, true);
    engine.setBandChannelMode(-3, kChannelLeft);
    engine.setBandDynamicsOn(24, true);
    engine.setBandDynamics(24, 0, 2, 1, 1, 1, 0, 0, 0);
    engine.configureBand(31, kShapeBell, 100, 3, 1, 0);
    engine.setInsertFlag(24, true);
    EXPECT_FALSE(engine.insertFlag(24));
}

TEST(BandEngineTest, ResetClearsStatesAndRingsButKeepsTheDesign) {
    EqBandEngine engine;
    engine.reset(44100);
    engine.setBand(0, bellSettings(500, 8, 3), true, kChannelStereo);
    // A copy, so the reset below cannot change what the coefficients are compared with.
    const EqSectionCoefs design = engine.band(0).sections[0];
    std::vector<double> x = tone(0.5, 500, 44100, 500);
    run(engine, x, x);
    // A rate that is not a number falls back to 48000, not to the previous 44100. The coefficients
    // stay those designed at 44100, as the b1 check shows.
    engine.reset(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(engine.sampleRate(), 48000.0);
    EXPECT_EQ(engine.band(0).states[0][0].z1, 0.0);
    EXPECT_EQ(engine.band(0).states[1][0].z2, 0.0);
    EXPECT_EQ(engine.band(0).sections[0].b1, design.b1);
    // The rings are clear: a delayed output starts with silence.
    engine.setLookAhead(10);
    engine.setInsertActive(true);
    struct Null : EqBandInsert {
        double applyBand(std::int32_t, std::int32_t, double, double out) override { return out; }
    } null;
    engine.setInsert(&null);
    // Starting from 1.0 makes the zeros meaningful: the input has been replaced by what the ring
    // held.
    double l = 1.0, r = 1.0;
    engine.processBandsStereo(l, r, kNoSidechains, 0);
    EXPECT_EQ(l, 0.0);
    EXPECT_EQ(r, 0.0);
}

}  // namespace
}  // namespace CorvaneEQ
