/*
 * Tests the path from normalised parameter values to the band records, lane assignments and solo
 * filters made from them. The first tests change single entries of a default value array and
 * convert it. Later ones give the readers a callable that looks ids up in a map and returns 0 for
 * an absent id, so a missing parameter acts like one at its lower end. Lane tests add a LanePlan,
 * which settles whether a band reaches a lane and in which channel mode.
 */
#include "plugin/band_params.h"

#include "pluginterfaces/vst/vstspeaker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <vector>

namespace CorvaneEQ {
namespace {

namespace sdk = Steinberg::Vst::SpeakerArr;

// The normalised defaults of the sixteen band parameters.
EqBandValues defaultValues() {
    // Entries not set below stay 0, which leaves the toggles off, the lists on their first entry
    // and the range at 0.
    EqBandValues v{};
    // Inverse of 20 * 1100^v: 1000 Hz is 50 times the lower end, so v = ln 50 / ln 1100, about
    // 0.559.
    v[kBandFreq] = static_cast<float>(std::log(50.0) / std::log(1100.0));
    v[kBandGain] = 0.5f;
    v[kBandQ] = static_cast<float>(std::log(0.707 / 0.025) / std::log(1600.0));
    v[kBandThreshold] = 1.0f;
    // The ratio runs linearly from 1 to 20, so 1/19 of the way is 2.
    v[kBandRatio] = static_cast<float>(1.0 / 19.0);
    // Attack follows 500^v and release 10 * 200^v, so these two lines stand for 10 and 150.
    v[kBandAttack] = static_cast<float>(std::log(10.0) / std::log(500.0));
    v[kBandRelease] = static_cast<float>(std::log(15.0) / std::log(200.0));
    return v;
}

// The tolerances follow the float storage: 0, 0.5 and 1 are exact in a float and get 1e-9, while
// the logarithms are rounded and the exponential mapping scales that error up, hence 1e-3 at 1000
// Hz.
TEST(BandParamsTest, DefaultValuesGiveTheDefaultRecord) {
    const EqBandSettings fresh;
    const EqBandSettings read = bandSettingsFromValues(defaultValues());
    EXPECT_EQ(read.enabled, fresh.enabled);
    EXPECT_EQ(read.shape, fresh.shape);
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

// Finite values outside 0..1 are clamped before the mapping, so 1.3 gives 22000, and NaN lands on
// the lower end. At 0.5 the exponential mapping yields the geometric mean, about 663.3, while the
// linear gain at 0.75 gives -30 + 0.75 * 60 = 15.
TEST(BandParamsTest, ContinuousValuesMapAndClamp) {
    struct Case {
        int k;
        float v;
        double expected;
        double EqBandSettings::*field;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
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
        // The tolerance is relative because the expected values span 0.025 to 22000; the added
        // 1e-12 keeps it above zero where 0 is expected.
        EXPECT_NEAR(s.*(c.field), c.expected, 1e-9 * std::fabs(c.expected) + 1e-12) << "k " << c.k << " v " << c.v;
    }
}

// A list of n entries clamps v to 0..1 and rounds v * (n - 1), so shape 1.7 becomes entry 8. The
// product must be taken in float: for the two hexadecimal bus values it comes to 4.5 and 6.5,
// which round up to 5 and 7, while a double product stays just below the half and would give 4 and
// 6.
TEST(BandParamsTest, ListsRoundInSinglePrecisionAndClamp) {
    struct Case {
        int k;
        float v;
        int expected;
    };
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
        // The last branch takes whatever k is not named above it, so a row for another list needs
        // its own branch or it is compared with the bus.
        const int got = c.k == kBandShape               ? s.shape
                        : c.k == kBandSlope             ? s.slope
                        : c.k == kBandChannel           ? s.channelMode
                        : c.k == kBandSidechainSource   ? s.sidechainSource
                        : c.k == kBandDynamicsDirection ? s.direction
                                                        : s.sidechainBus;
        EXPECT_EQ(got, c.expected) << "k " << c.k << " v " << c.v;
    }
}

// 0.49999997f is the largest float below one half, so the border is checked without a gap.
TEST(BandParamsTest, TogglesSwitchAtOneHalf) {
    for (const auto& [v, on] : {std::pair{0.5f, true}, {0.49999997f, false}, {1.0f, true}, {0.0f, false}}) {
        EqBandValues values = defaultValues();
        values[kBandEnabled] = v;
        values[kBandDynamicsEnabled] = v;
        const EqBandSettings s = bandSettingsFromValues(values);
        EXPECT_EQ(s.enabled, on) << v;
        EXPECT_EQ(s.dynamicsOn, on) << v;
    }
}

// Band b starts at 2000 + 16 * b. The callable returns 0 for an absent id, which puts the unset
// frequency, Q and threshold at their lower ends and not at their defaults.
TEST(BandParamsTest, ReadsTheBandsOwnIdsAndMissingIdsAsZero) {
    // Band 5's block is 2080..2095; a neighbour's values must not leak in.
    std::map<ParamId, float> table;
    table[2080 + kBandEnabled] = 1.0f;
    table[2080 + kBandShape] = 0.375f;              // Low Cut
    table[2080 + kBandGain] = 1.0f;                 // +30 dB
    table[2080 + kBandSidechainBus] = 3.0f / 7.0f;  // "Sidechain 4"
    // Reading this neighbour by mistake would give the last shape, Allpass, and fail the Low Cut
    // check.
    table[2096 + kBandShape] = 1.0f;                // band 6
    table[2079] = 1.0f;                             // band 4's last
    const auto valueOf = [&](ParamId id) {
        const auto it = table.find(id);
        return it == table.end() ? 0.0f : it->second;
    };
    const EqBandSettings s = readBandSettings(valueOf, 5);
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.shape, kShapeLowCut);
    EXPECT_DOUBLE_EQ(s.gain, 30.0);
    EXPECT_EQ(s.sidechainBus, 3);
    EXPECT_DOUBLE_EQ(s.frequency, 20.0);  // missing: 0
    EXPECT_DOUBLE_EQ(s.q, 0.025);
    EXPECT_DOUBLE_EQ(s.threshold, -60.0);
}

// The indices run from 0 to 23, so 0.5 * 23 = 11.5 rounds to 12 and 2.0 clamps to 23. Infinity is
// not clamped like a large finite value: it gives 0, not 23.
TEST(BandParamsTest, SpeakerTargetOfAListValue) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float v;
        int t;
    } values[] = {{0.0f, 0},         {1.0f, 23}, {0.5f, 12},
                  {7.0f / 23.0f, 7}, {2.0f, 23}, {-1.0f, 0},
                  {inf, 0},          {-inf, 0},  {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto& c : values) EXPECT_EQ(laneTargetIndex(c.v), c.t) << c.v;
}

// In the 5.1 plan lanes 0 and 3 are the front and surround pairs, and lanes 1 and 2 are single
// channels. A target naming one side of a pair overrides the stored mode: band 3 is stored as
// Side, but "R" makes it Right in lane 0 and keeps it out of lane 3.
TEST(BandParamsTest, BandTargetingReadsTheValueTable) {
    // Band 3 reaches "R" as a Side band; band 5 has no target parameter (the
    // surround feature absent), so it reaches all as Left.
    std::map<ParamId, float> table{
        {bandParamId(kSpeakerTargetBase, 3, 0), 7.0f / 23.0f},
        {bandParamId(kBandBase, 3, kBandChannel), 1.0f},
        {bandParamId(kBandBase, 5, kBandChannel), 0.25f},
    };
    auto valueOf = [&](ParamId id) {
        const auto it = table.find(id);
        return it == table.end() ? 0.0f : it->second;
    };
    const LanePlan p51 = makeLanePlan(sdk::k51);
    EXPECT_EQ(bandSpeakerTarget(valueOf, 3), 7);
    EXPECT_EQ(bandSpeakerTarget(valueOf, 5), 0);
    const BandLaneAssignment front3 = bandLaneAssignment(p51, 0, valueOf, 3);
    EXPECT_TRUE(front3.applies);
    EXPECT_EQ(front3.channelMode, kChannelRight);
    EXPECT_FALSE(bandLaneAssignment(p51, 3, valueOf, 3).applies);
    const BandLaneAssignment surround5 = bandLaneAssignment(p51, 3, valueOf, 5);
    EXPECT_TRUE(surround5.applies);
    EXPECT_EQ(surround5.channelMode, kChannelLeft);
    // A single-channel lane has no left half, so a Left band skips it although its target excludes
    // nothing.
    EXPECT_FALSE(bandLaneAssignment(p51, 1, valueOf, 5).applies);
    // Mono ignores the Side band 3 whatever its target.
    EXPECT_FALSE(bandLaneAssignment(makeLanePlan(sdk::kMono), 0, valueOf, 3).applies);
}

// A value table for the parameters the readers take.
struct Values {
    std::map<ParamId, float> table;
    float operator()(ParamId id) const {
        const auto it = table.find(id);
        return it == table.end() ? 0.0f : it->second;
    }
    // Shape and mode come in as indices and are divided by the last index of their lists, whereas
    // enabled and target are already normalised, so speaker n must be passed as n / 23. Frequency
    // and Q at 0.5 mean about 663.3 and 0.025 * 40 = 1.
    void band(int b, float enabled, int shape, float target = 0.0f, int mode = kChannelStereo) {
        table[bandParamId(kBandBase, b, kBandEnabled)] = enabled;
        table[bandParamId(kBandBase, b, kBandShape)] = static_cast<float>(shape) / 8.0f;
        table[bandParamId(kBandBase, b, kBandFreq)] = 0.5f;
        table[bandParamId(kBandBase, b, kBandQ)] = 0.5f;
        table[bandParamId(kBandBase, b, kBandChannel)] = static_cast<float>(mode) / 4.0f;
        table[bandParamId(kSpeakerTargetBase, b, 0)] = target;
    }
};

// The spectral record draws on two id blocks: frequency and Q come from the band's ordinary
// parameters, the rest from the spectral ones. A stored 0.25 gives the threshold -60 + 15 = -45
// and the ratio 1 + 19 / 4 = 5.75.
TEST(BandParamsTest, ApplySpectralBandReadsTheParameters) {
    Values values;
    const int b = 6;
    values.table[bandParamId(kSpectralBase, b, kSpectralEnabled)] = 0.5f;
    values.table[bandParamId(kBandBase, b, kBandFreq)] = 0.5f;
    values.table[bandParamId(kBandBase, b, kBandQ)] = 0.25f;
    values.table[bandParamId(kSpectralBase, b, kSpectralThreshold)] = 0.25f;
    values.table[bandParamId(kSpectralBase, b, kSpectralRatio)] = 0.25f;
    values.table[bandParamId(kSpectralBase, b, kSpectralAttack)] = 0.25f;
    values.table[bandParamId(kSpectralBase, b, kSpectralRelease)] = 2.0f;  // clamped to 1
    values.table[bandParamId(kSpectralBase, b, kSpectralRange)] = -1.0f;   // clamped to 0
    values.table[bandParamId(kSpectralBase, b, kSpectralDirection)] = 0.5f;
    const EqSpectralBand s = readSpectralBand(values, b);
    EXPECT_TRUE(s.on);
    EXPECT_NEAR(s.frequency, 20.0 * std::pow(1100.0, 0.5), 1e-9);
    EXPECT_NEAR(s.q, 0.025 * std::pow(1600.0, 0.25), 1e-12);
    EXPECT_NEAR(s.threshold, -45.0, 1e-12);
    EXPECT_NEAR(s.ratio, 5.75, 1e-12);
    EXPECT_NEAR(s.attack, std::pow(500.0, 0.25), 1e-12);
    EXPECT_NEAR(s.release, 2000.0, 1e-9);
    EXPECT_EQ(s.range, 0.0);
    EXPECT_TRUE(s.expand);
    values.table[bandParamId(kSpectralBase, b, kSpectralEnabled)] = 0.49f;
    values.table[bandParamId(kSpectralBase, b, kSpectralDirection)] = 0.49f;
    EXPECT_FALSE(readSpectralBand(values, b).on);
    EXPECT_FALSE(readSpectralBand(values, b).expand);

    // In a surround layout the band is on only for the lanes it reaches;
    // the processor's flag is the band's own.
    values.table[bandParamId(kSpectralBase, b, kSpectralEnabled)] = 1.0f;
    values.table[bandParamId(kSpeakerTargetBase, b, 0)] = 4.0f / 23.0f;  // surrounds
    values.table[bandParamId(kBandBase, b, kBandChannel)] = 0.25f;       // Left
    const LanePlan p51 = makeLanePlan(sdk::k51);
    // Of the 5.1 lanes listed, only lane 3 is admitted by the surround target. Stereo and mono
    // ignore that target, and Left does not turn the spectral band off in mono.
    const struct {
        const LanePlan plan;
        int lane;
        bool on;
    } cases[] = {{p51, 0, false},
                 {p51, 1, false},
                 {p51, 3, true},
                 {makeLanePlan(sdk::kStereo), 0, true},
                 {makeLanePlan(sdk::kMono), 0, true}};
    for (const auto& c : cases) {
        // A new stage per case keeps an on flag from one lane from satisfying the next.
        auto stage = std::make_unique<EqSpectralStage>();
        EXPECT_TRUE(applySpectralBandToLane(*stage, c.plan, c.lane, values, b));
        EXPECT_EQ(stage->band(b).on, c.on) << c.plan.channelCount << " lane " << c.lane;
        EXPECT_EQ(stage->ownBandsOn(), c.on);
        // The settings reach the stage even where the band is off for the lane; only the flag
        // differs.
        EXPECT_EQ(stage->band(b).threshold, -45.0);
    }
}

// Soloing a band must give the same filter as configuring one directly with its shape, frequency
// and Q. Band 4 has enabled at 0.4, below one half, and so counts as disabled.
TEST(BandParamsTest, StereoSoloFollowsTheBand) {
    Values values;
    values.band(3, 1.0f, kShapeHighCut);
    values.band(4, 0.4f, kShapeBell);
    auto solo = std::make_unique<EqSoloFilter>();
    solo->prepare(48000.0);
    configureSolo(*solo, values, 3);
    EXPECT_EQ(solo->targetMix(), 1.0);
    auto expected = std::make_unique<EqSoloFilter>();
    expected->prepare(48000.0);
    expected->configure(true, kShapeHighCut, 20.0 * std::pow(1100.0, 0.5), 0.025 * std::pow(1600.0, 0.5));
    EXPECT_EQ(solo->coefficients(), expected->coefficients());
    for (int band : {4, -1, 24, 1000}) {  // disabled, none, out of range
        // Soloing band 3 again puts the target mix back to 1, so the 0 expected below comes from
        // this case and not from the one before.
        configureSolo(*solo, values, 3);
        configureSolo(*solo, values, band);
        EXPECT_EQ(solo->targetMix(), 0.0) << band;
        // Ending a solo moves only the mix target; the coefficients stay, so the filter being
        // faded out keeps its response.
        EXPECT_EQ(solo->coefficients(), expected->coefficients()) << band;
    }
}

// Two values tell three outcomes apart: an auditioned lane has target mix 1 and a working filter,
// a silenced one target mix 1 with zero coefficients, and a released one target mix 0. Lanes that
// a valid solo band misses are silenced, not released, or their dry signal would sound beside the
// auditioned band.
TEST(BandParamsTest, LaneSoloSilencesTheLanesTheBandMisses) {
    const LanePlan p51 = makeLanePlan(sdk::k51);
    const LanePlan mono = makeLanePlan(sdk::kMono);
    Values values;
    values.band(0, 1.0f, kShapeBell, 4.0f / 23.0f);          // the surround pair only
    values.band(1, 1.0f, kShapeLowCut, 0.0f, kChannelSide);  // pairs only (Side)
    values.band(2, 0.0f, kShapeBell);                        // disabled
    values.band(5, 1.0f, kShapeBell, 0.0f, kChannelLeft);    // mono ignores it
    struct Case {
        const LanePlan* plan;
        int band;
        std::vector<int> expected;  // per lane: 1 audition, 0 silenced, -1 released
    };
    // Mono accepts band 0 despite its surround target, but the Left mode of band 5 shuts it out,
    // so that lane is silenced.
    const std::vector<Case> cases{
        {&p51, 0, {0, 0, 0, 1}},
        {&p51, 1, {1, 0, 0, 1}},
        {&p51, 2, {-1, -1, -1, -1}},
        {&p51, -1, {-1, -1, -1, -1}},
        {&p51, 24, {-1, -1, -1, -1}},
        {&mono, 0, {1}},
        {&mono, 5, {0}},
    };
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<EqSoloFilter>> filters;
        for (int i = 0; i < c.plan->laneCount; ++i) {
            filters.push_back(std::make_unique<EqSoloFilter>());
            filters.back()->prepare(48000.0);
            filters.back()->configure(true, kShapeBell, 100.0, 1.0);  // a solo in progress
        }
        updateLaneSolo([&](int lane) -> EqSoloFilter& { return *filters[static_cast<std::size_t>(lane)]; },
                       c.plan->laneCount, *c.plan, values, c.band);
        for (int i = 0; i < c.plan->laneCount; ++i) {
            const EqSoloFilter& f = *filters[static_cast<std::size_t>(i)];
            const int e = c.expected[static_cast<std::size_t>(i)];
            SCOPED_TRACE(testing::Message() << "band " << c.band << " lane " << i);
            EXPECT_EQ(f.targetMix(), e < 0 ? 0.0 : 1.0);
            const bool silent = f.coefficients() == std::array<double, 5>{};
            EXPECT_EQ(silent, e == 0);
        }
    }
    // A silenced lane fades to silence.
    auto lane = std::make_unique<EqSoloFilter>();
    lane->prepare(48000.0);
    lane->silence();
    double l = 0.0, r = 0.0;
    // One second at 48000 Hz lets the fade finish, so the result can be compared with exactly 0.
    // crossfade works in place, which is why l and r are refilled before each call.
    for (int n = 0; n < 48000; ++n) {
        lane->writeDry(0.9, 0.9);
        l = r = 0.9;
        lane->crossfade(l, r, 100);
    }
    EXPECT_EQ(l, 0.0);
    EXPECT_EQ(r, 0.0);
}

}  // namespace
}  // namespace CorvaneEQ
