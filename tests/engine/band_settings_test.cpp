/*
 * Turns normalised 0 to 1 band values into EqBandSettings records and checks the fields that come
 * out. The table tests share one path: take defaultValues(), overwrite an element, convert with
 * bandSettingsFromValues() and compare the field that element drives. They pin out-of-range
 * clamping, the rounding of list choices and the switching point of toggles. The last test goes
 * through readBandSettings() instead, which collects the values by parameter id from a callback.
 */
#include "engine/band_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

namespace CorvaneEQ {
namespace {

// The normalised defaults of the sixteen band parameters.
EqBandValues defaultValues() {
    // Elements not assigned below stay at zero, which stands for toggles off, the first entry of a
    // list and a range of 0.
    EqBandValues v{};
    // Inverts the logarithmic map 20 * 1100^v, so this v comes back as 20 * 50 = 1000. Q, attack
    // and release are inverted the same way: 0.025 * 1600^v gives 0.707, 500^v gives 10 and 10 *
    // 200^v gives 150.
    v[kBandFreq] = static_cast<float>(std::log(50.0) / std::log(1100.0));
    v[kBandGain] = 0.5f;
    v[kBandQ] = static_cast<float>(std::log(0.707 / 0.025) / std::log(1600.0));
    v[kBandThreshold] = 1.0f;
    v[kBandRatio] = static_cast<float>(1.0 / 19.0);
    v[kBandAttack] = static_cast<float>(std::log(10.0) / std::log(500.0));
    v[kBandRelease] = static_cast<float>(std::log(15.0) / std::log(200.0));
    return v;
}

TEST(BandSettings, DefaultValuesGiveTheDefaultRecord) {
    const EqBandSettings fresh;
    const EqBandSettings read = bandSettingsFromValues(defaultValues());
    EXPECT_EQ(read.enabled, fresh.enabled);
    EXPECT_EQ(read.shape, fresh.shape);
    // The looser tolerances belong to values stored as rounded floats and then raised through an
    // exponential: half a float step in v moves 1000 by about 2e-4. Gain's 0.5 is exact in float,
    // so it can be held to 1e-9.
    EXPECT_NEAR(read.frequency, fresh.frequency, 1e-3);
    EXPECT_NEAR(read.gain, fresh.gain, 1e-9);
    EXPECT_NEAR(read.q, fresh.q, 1e-6);
    EXPECT_EQ(read.slope, fresh.slope);
    EXPECT_EQ(read.channelMode, fresh.channelMode);
    EXPECT_EQ(read.dynamicsOn, fresh.dynamicsOn);
    EXPECT_NEAR(read.threshold, fresh.threshold, 1e-9);
    EXPECT_NEAR(read.ratio, fresh.ratio, 1e-6);
    EXPECT_NEAR(read.attack, fresh.attack, 1e-5);
    EXPECT_NEAR(read.release, fresh.release, 1e-4);
    EXPECT_NEAR(read.range, fresh.range, 1e-9);
    EXPECT_EQ(read.sidechainSource, fresh.sidechainSource);
    EXPECT_EQ(read.direction, fresh.direction);
    EXPECT_EQ(read.sidechainBus, fresh.sidechainBus);
}

TEST(BandSettings, ContinuousValuesMapAndClamp) {
    struct Case {
        int k;
        float v;
        double expected;
        // A pointer to member lets one table check different fields of the record.
        double EqBandSettings::*field;
    };
    // NaN fails every ordered comparison, so a plain clamp can let it through. The table expects
    // it to land on the low end, 20.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Inputs are either exact in float or outside 0 to 1, so float rounding adds no error. Gain is
    // linear: 0.75 gives -30 + 60 * 0.75 = 15. Frequency is logarithmic: 0.5 gives the geometric
    // middle, about 663, not the arithmetic one.
    const Case cases[] = {
        {kBandFreq, 1.3f, 22000.0, &EqBandSettings::frequency},
        {kBandFreq, -0.2f, 20.0, &EqBandSettings::frequency},
        {kBandFreq, nan, 20.0, &EqBandSettings::frequency},
        {kBandFreq, 0.5f, 20.0 * std::sqrt(1100.0), &EqBandSettings::frequency},
        {kBandGain, 0.0f, -30.0, &EqBandSettings::gain},
        {kBandGain, 1.0f, 30.0, &EqBandSettings::gain},
        {kBandGain, 0.75f, 15.0, &EqBandSettings::gain},
        {kBandQ, 0.0f, 0.025, &EqBandSettings::q},
        {kBandQ, 2.0f, 40.0, &EqBandSettings::q},
        {kBandThreshold, 0.0f, -60.0, &EqBandSettings::threshold},
        {kBandRatio, 1.0f, 20.0, &EqBandSettings::ratio},
        {kBandAttack, 0.0f, 1.0, &EqBandSettings::attack},
        {kBandAttack, 1.0f, 500.0, &EqBandSettings::attack},
        {kBandRelease, 0.0f, 10.0, &EqBandSettings::release},
        {kBandRelease, 1.0f, 2000.0, &EqBandSettings::release},
        {kBandRange, 1.0f, 30.0, &EqBandSettings::range},
        {kBandRange, -1.0f, 0.0, &EqBandSettings::range},
    };
    for (const Case& c : cases) {
        EqBandValues v = defaultValues();
        v[static_cast<std::size_t>(c.k)] = c.v;
        const EqBandSettings s = bandSettingsFromValues(v);
        // The absolute 1e-12 is needed where the expected value is 0, since the relative part
        // vanishes there.
        EXPECT_NEAR(s.*(c.field), c.expected, 1e-9 * std::fabs(c.expected) + 1e-12) << "k " << c.k << " v " << c.v;
    }
}

TEST(BandSettings, ListsRoundInSinglePrecisionAndClamp) {
    struct Case {
        int k;
        float v;
        int expected;
    };
    // An index is v times the last index, rounded: shape scales by 8, slope and channel by 4, the
    // bus by 7. The two hex values sit just under a half step, and the float product rounds up
    // onto it. The last is about 6.4999998 exactly but 6.5 in float, hence 7; a double product
    // would give 6.
    const Case cases[] = {
        {kBandShape, 0.0f, kShapeBell},
        {kBandShape, 7.0f / 8.0f, kShapeTiltShelf},
        {kBandShape, 4.5f / 8.0f, kShapeNotch},  // halves away from zero
        {kBandShape, 1.7f, kShapeAllpass},
        {kBandShape, -3.0f, kShapeBell},
        {kBandSlope, 0.375f, 2},  // 1.5 -> 2
        {kBandSlope, 0.3749f, 1},
        {kBandChannel, 1.0f, kChannelSide},
        {kBandChannel, 0.625f, kChannelMid},  // 2.5 -> 3
        {kBandSidechainSource, 0.5f, kSidechainExternal},
        {kBandSidechainSource, 0.4999f, kSidechainInternal},
        {kBandDynamicsDirection, 0.5f, kDynamicsExpand},
        {kBandSidechainBus, 1.0f, 7},
        // 0x1.492492p-1 x 7 is 4.5 in float but 4.49999994 in double.
        {kBandSidechainBus, 0x1.492492p-1f, 5},
        {kBandSidechainBus, 0x1.db6db6p-1f, 7},
    };
    for (const Case& c : cases) {
        EqBandValues v = defaultValues();
        v[static_cast<std::size_t>(c.k)] = c.v;
        const EqBandSettings s = bandSettingsFromValues(v);
        // The final branch catches any index not named above it, so a row for a new list parameter
        // needs its own branch or it is compared with the bus.
        const int got = c.k == kBandShape              ? s.shape
                        : c.k == kBandSlope            ? s.slope
                        : c.k == kBandChannel          ? s.channelMode
                        : c.k == kBandSidechainSource  ? s.sidechainSource
                        : c.k == kBandDynamicsDirection ? s.direction
                                                        : s.sidechainBus;
        EXPECT_EQ(got, c.expected) << "k " << c.k << " v " << c.v;
    }
}

TEST(BandSettings, TogglesSwitchAtOneHalf) {
    // 0.49999997f is the largest float below 0.5, which pins the threshold as inclusive with no
    // gap beneath it.
    for (const auto& [v, on] : {std::pair{0.5f, true}, {0.49999997f, false}, {1.0f, true}, {0.0f, false}}) {
        EqBandValues values = defaultValues();
        values[kBandEnabled] = v;
        values[kBandDynamicsEnabled] = v;
        const EqBandSettings s = bandSettingsFromValues(values);
        EXPECT_EQ(s.enabled, on) << v;
        EXPECT_EQ(s.dynamicsOn, on) << v;
    }
}

TEST(BandSettings, ReadsTheBandsOwnIdsAndMissingIdsAsZero) {
    // Band 5's block is 2080..2095; a neighbour's values must not leak in.
    std::map<ParamId, float> table;
    // Bands are sixteen ids apart, so band 6 starts at 2096.
    table[2080 + kBandEnabled] = 1.0f;
    // 0.375 * 8 = 3, the index of this shape.
    table[2080 + kBandShape] = 0.375f;                  // Low Cut
    table[2080 + kBandGain] = 1.0f;                     // +30 dB
    // Indices count from zero, so the fourth bus is read back as 3.
    table[2080 + kBandSidechainBus] = 3.0f / 7.0f;      // "Sidechain 4"
    table[2096 + kBandShape] = 1.0f;                    // band 6
    table[2079] = 1.0f;                                 // band 4's last
    // The zero for an absent id comes from this callback, not from the record's defaults.
    const auto valueOf = [&](ParamId id) {
        const auto it = table.find(id);
        return it == table.end() ? 0.0f : it->second;
    };
    const EqBandSettings s = readBandSettings(valueOf, 5);
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.shape, kShapeLowCut);
    EXPECT_DOUBLE_EQ(s.gain, 30.0);
    EXPECT_EQ(s.sidechainBus, 3);
    // Zero is the low end of the scale, so an absent frequency reads as 20 and not as the default
    // 1000.
    EXPECT_DOUBLE_EQ(s.frequency, 20.0);  // missing: 0
    EXPECT_DOUBLE_EQ(s.q, 0.025);
    EXPECT_DOUBLE_EQ(s.threshold, -60.0);
}

}  // namespace
}  // namespace CorvaneEQ
