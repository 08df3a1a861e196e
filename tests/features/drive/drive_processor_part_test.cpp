// Drive's processor part on a real band engine, driven block by block as
// the processor drives it: switching, ramps, type changes and clears.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "engine/band_engine.h"
#include "feature/block_context.h"
#include "features/drive/drive_processor_part.h"
#include "params/param_ids.h"

namespace CorvaneEQ {
namespace {

// Stands in for the processor: parameters come from a plain map, where an id never stored reads as
// 0, so drive is off and the phase natural until a test says otherwise. The band engine is a real
// one; the other services give fixed answers.
class DriveServices final : public EqProcessorServices {
public:
    float paramValue(std::uint32_t id) const override {
        auto it = values.find(id);
        return it == values.end() ? 0.0f : it->second;
    }
    double sampleRate() const override { return 48000.0; }
    std::uint64_t instanceId() const override { return 0; }
    EqSpectralStage* spectralStage() override { return nullptr; }
    EqBandEngine* bandEngine() override { return &engine; }
    void reapplyBands() override {}
    EqInstanceTaps* instanceTaps() override { return nullptr; }
    Steinberg::Vst::IMessage* allocateMessage() override { return nullptr; }
    bool sendMessage(Steinberg::Vst::IMessage*) override { return false; }

    std::map<std::uint32_t, float> values;
    EqBandEngine engine;
};

// The part registers itself with the engine when built and withdraws when destroyed, so services
// is declared first and outlives it.
struct DrivePartTest : ::testing::Test {
    // Updates both the table, which the latency is worked out from, and the part's own settings,
    // which a block runs on. Tests that write to services.values directly reach only the table.
    void set(std::uint32_t id, float v) {
        services.values[id] = v;
        part.parameterChanged(id, v);
    }
    void block(bool linear = false) {
        BlockContext context;
        context.numSamples = 64;
        context.sampleRate = 48000.0;
        context.linearPhase = linear;
        part.beginBlock(context);
    }

    DriveServices services;
    DriveProcessorPart part{services};
};

TEST_F(DrivePartTest, BecomesTheEnginesInsertForItsLifetime) {
    EXPECT_EQ(services.engine.insert(), &part);
    EXPECT_EQ(services.engine.lookAhead(), 36);
    {
        DriveServices other;
        { DriveProcessorPart temporary(other); }
        EXPECT_EQ(other.engine.insert(), nullptr);
    }
}

TEST_F(DrivePartTest, LatencyFollowsTheTableNotTheAudioThread) {
    EXPECT_EQ(part.latencySamples(), 0);
    services.values[driveParamId(3, kDriveOn)] = 1.0f;  // stored, not yet applied
    EXPECT_EQ(part.latencySamples(), 36);
    // In linear phase the part reports no delay of its own, even with band 3 still on.
    services.values[kPhaseModeId] = 1.0f;
    EXPECT_EQ(part.latencySamples(), 0);
}

TEST_F(DrivePartTest, StoredValuesAreLimited) {
    // The type falls into three shapes as if twice the value were rounded: 0.26 gives 0.52 and so
    // 1, 0.76 gives 1.52 and so 2, while 7.0 is held at 2. The amount scales to 24 dB and is
    // limited at both ends; a NaN mix becomes 0.
    struct Case {
        int k;
        float v;
        double expected;
    } const cases[] = {
        {kDriveType, 0.0f, 0},    {kDriveType, 0.26f, 1},     {kDriveType, 0.74f, 1},     {kDriveType, 0.76f, 2},
        {kDriveType, 7.0f, 2},    {kDriveAmount, 0.5f, 12.0}, {kDriveAmount, -1.0f, 0.0}, {kDriveAmount, 2.0f, 24.0},
        {kDriveMix, 0.25f, 0.25}, {kDriveMix, NAN, 0.0},
    };
    for (const Case& c : cases) {
        part.parameterChanged(driveParamId(5, c.k), c.v);
        const DriveBandSettings& s = part.settings(5);
        const double got = c.k == kDriveType ? s.type : c.k == kDriveAmount ? s.driveDb : s.mix;
        EXPECT_DOUBLE_EQ(got, c.expected) << "k " << c.k << " v " << c.v;
    }
    part.parameterChanged(5384, 1.0f);
    part.parameterChanged(4999, 1.0f);
    for (int b = 0; b < kDriveBands; ++b) EXPECT_FALSE(part.settings(b).on);
}

TEST_F(DrivePartTest, InsertRunsOnlyInNaturalPhaseWithABandOn) {
    block();
    EXPECT_FALSE(services.engine.insertActive());
    set(driveParamId(2, kDriveOn), 1.0f);
    block();
    EXPECT_TRUE(services.engine.insertActive());
    EXPECT_TRUE(services.engine.insertFlag(2));
    EXPECT_FALSE(services.engine.insertFlag(1));
    // Switched on while running: it fades in. The first block after
    // setActive starts at full fade.
    EXPECT_EQ(part.bandState(2).fade, 0.0);
    part.setActive(true);
    block();
    EXPECT_EQ(part.bandState(2).fade, 1.0);
    block(true);
    EXPECT_FALSE(services.engine.insertActive());
    EXPECT_FALSE(services.engine.insertFlag(2));
    set(driveParamId(2, kDriveOn), 0.0f);
    block();
    EXPECT_FALSE(services.engine.insertActive());
}

TEST_F(DrivePartTest, ATypeChangeFadesOutSwitchesAndFadesIn) {
    set(driveParamId(0, kDriveOn), 1.0f);
    // The band is on before the first block, so it starts at full fade instead of fading in.
    block();
    part.processBand(0, 0, 0.0, 0.5);
    set(driveParamId(0, kDriveType), 1.0f);  // Clip
    block();
    // 10 ms at 48 kHz: 480 samples down, 480 up, linear and without a jump.
    double previous = part.bandState(0).fade;
    EXPECT_EQ(previous, 1.0);
    int switchedAt = -1;
    for (int n = 1; n <= 960; ++n) {
        part.beginSample();
        const DriveBandState& band = part.bandState(0);
        const bool switching = switchedAt < 0 && band.channels[0].shape == kDriveClip;
        if (switching) switchedAt = n;
        if (switchedAt < 0) {
            EXPECT_EQ(band.channels[0].shape, kDriveTape);
        }
        // The sample that switches may end a step cut short by rounding.
        if (!switching) {
            EXPECT_NEAR(std::fabs(band.fade - previous), 1.0 / 480.0, 1e-9) << n;
        }
        previous = band.fade;
    }
    // 480 steps of 1/480 reach 0 up to rounding.
    EXPECT_GE(switchedAt, 480);
    EXPECT_LE(switchedAt, 481);
    // A switch at sample 481 leaves 479 steps to climb, ending at 479/480 = 0.9979; the bound of 1
    // - 1.5/480 = 0.9969 allows for that one late sample and no second.
    EXPECT_GT(previous, 1.0 - 1.5 / 480.0);
    // The antiderivative memory follows the new shaper.
    const DriveChannelState& c = part.bandState(0).channels[0];
    // F1 has to be the new shaper's value at x1: a Tape value left there would put the gap between
    // two different antiderivatives into the next quotient.
    EXPECT_DOUBLE_EQ(c.F1, driveAntiderivative(kDriveClip, c.x1));
}

TEST_F(DrivePartTest, AChannelModeChangeClearsTheBand) {
    set(driveParamId(4, kDriveOn), 1.0f);
    block();
    for (int n = 0; n < 8; ++n) {
        part.beginSample();
        part.processBand(4, 0, 0.1, 0.9);
        part.processBand(4, 1, 0.1, 0.9);
    }
    auto silent = [](const DriveChannelState& c) {
        return std::all_of(c.up1.samples.begin(), c.up1.samples.end(), [](double v) { return v == 0.0; });
    };
    // Checked first, so that the silence after the mode change is the clearing's work and not an
    // empty history.
    EXPECT_FALSE(silent(part.bandState(4).channels[0]));
    // Written to the table only, so beginBlock() has to find the changed channel mode by itself.
    services.values[bandParamId(kBandBase, 4, kBandChannel)] = 0.25f;
    block();
    for (const DriveChannelState& c : part.bandState(4).channels) EXPECT_TRUE(silent(c));
    EXPECT_EQ(part.bandState(4).wet[0], 0.0);
}

TEST_F(DrivePartTest, PrepareTreatsBadRatesAs48k) {
    set(driveParamId(0, kDriveOn), 1.0f);
    for (double rate : {0.0, -44100.0, std::nan(""), double(INFINITY)}) {
        SCOPED_TRACE(rate);
        part.prepare(rate, 512);
        block();
        set(driveParamId(0, kDriveType), part.settings(0).type == 0 ? 0.5f : 0.0f);
        // Each pass flips between types 0 and 1, so that this block has a real change to fade.
        block();
        for (int n = 0; n < 240; ++n) part.beginSample();
        EXPECT_NEAR(part.bandState(0).fade, 0.5, 1e-9);  // halfway through 10 ms at 48 kHz
        // 240 samples to finish the fade out and 480 to fade in make 720, so 960 bring the band
        // back to full fade before the next rate.
        for (int n = 0; n < 960; ++n) part.beginSample();
    }
}

}  // namespace
}  // namespace CorvaneEQ
