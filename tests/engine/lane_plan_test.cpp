/*
 * Pins down how a speaker arrangement becomes channels and processing lanes, and how a band's
 * target and mode then act on each lane. A plan is made from an arrangement first; band
 * assignment, channel selection and downmix weights all take that plan as input. Most tests are
 * tables of expected results, with lanes and targets given as plain indices. An arrangement that
 * is not supported becomes a stereo plan, so callers still get something they can process.
 */
#include "engine/lane_plan.h"

#include "pluginterfaces/vst/vstspeaker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace CorvaneEQ {
namespace {

namespace sdk = Steinberg::Vst::SpeakerArr;

TEST(SpeakerTableTest, BitsAreTheVst3SpeakerBits) {
    // Lw and Rw are not in the SDK subset at hand; their VST3 bits are 59 and 60.
    const std::map<std::string, SpeakerBit> vst3{
        {"L", Steinberg::Vst::kSpeakerL},
        {"R", Steinberg::Vst::kSpeakerR},
        {"C", Steinberg::Vst::kSpeakerC},
        {"LFE", Steinberg::Vst::kSpeakerLfe},
        {"Ls", Steinberg::Vst::kSpeakerLs},
        {"Rs", Steinberg::Vst::kSpeakerRs},
        {"Lc", Steinberg::Vst::kSpeakerLc},
        {"Rc", Steinberg::Vst::kSpeakerRc},
        {"Cs", Steinberg::Vst::kSpeakerCs},
        {"Sl", Steinberg::Vst::kSpeakerSl},
        {"Sr", Steinberg::Vst::kSpeakerSr},
        {"Tc", Steinberg::Vst::kSpeakerTc},
        {"Tfl", Steinberg::Vst::kSpeakerTfl},
        {"Tfc", Steinberg::Vst::kSpeakerTfc},
        {"Tfr", Steinberg::Vst::kSpeakerTfr},
        {"Trl", Steinberg::Vst::kSpeakerTrl},
        {"Trc", Steinberg::Vst::kSpeakerTrc},
        {"Trr", Steinberg::Vst::kSpeakerTrr},
        {"LFE2", Steinberg::Vst::kSpeakerLfe2},
        {"Tsl", Steinberg::Vst::kSpeakerTsl},
        {"Tsr", Steinberg::Vst::kSpeakerTsr},
        {"Lcs", Steinberg::Vst::kSpeakerLcs},
        {"Rcs", Steinberg::Vst::kSpeakerRcs},
        {"Lw", 1ull << 59},
        {"Rw", 1ull << 60},
    };
    // Equal sizes, a known name for each entry and the pointer check on findSpeaker together prove
    // a one-to-one match: a repeated bit would make the lookup return the earlier entry, not this
    // one.
    ASSERT_EQ(speakerTable().size(), vst3.size());
    for (const SpeakerInfo& s : speakerTable()) {
        SCOPED_TRACE(s.name);
        ASSERT_EQ(vst3.count(s.name), 1u);
        EXPECT_EQ(s.bit, vst3.at(s.name));
        EXPECT_EQ(findSpeaker(s.bit), &s);
        if (s.partner != 0) {
            // Pairs are mutual, in one group, with one left member.
            const SpeakerInfo* p = findSpeaker(s.partner);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->partner, s.bit);
            EXPECT_EQ(p->group, s.group);
            // Differing flags mean exactly one of the two is the left member. That side later
            // decides whether a band aimed at one speaker of a pair runs as Left or as Right.
            EXPECT_NE(p->left, s.left);
        } else {
            EXPECT_FALSE(s.left);
        }
    }
    EXPECT_EQ(kSpeakerM, Steinberg::Vst::kSpeakerM);
    EXPECT_EQ(kArrangementMono, sdk::kMono);
    EXPECT_EQ(kArrangementStereo, sdk::kStereo);
    // The mono speaker is deliberately not a table entry, although the mono arrangement is
    // supported; code that looks up its bit gets null.
    EXPECT_EQ(findSpeaker(kSpeakerM), nullptr);
    EXPECT_EQ(findSpeaker(Steinberg::Vst::kSpeakerBfl), nullptr);
    EXPECT_EQ(findSpeaker(0), nullptr);
}

// Expected lane, in the order channel, partner, pair, group. A lane without a partner repeats its
// own channel as the partner, so partner is a valid channel index in either case.
struct Lane {
    int channel;
    int partner;
    bool pair;
    int group;
};

// Compares indices and group only; the speaker bits of a lane are checked against the plan's
// channels in the test itself.
bool operator==(const LaneInfo& a, const Lane& b) {
    return a.channel == b.channel && a.partnerChannel == b.partner && a.pair == b.pair && a.group == b.group;
}

TEST(LanePlanTest, Arrangements) {
    // 7.1.4 has 12 speakers and the five added here make 17, one more than a plan accepts. The
    // count is asserted because a speaker already in 7.1.4 would vanish in the OR and quietly
    // weaken the limit cases.
    const SpeakerArrangement seventeen =
        sdk::k71_4 | kSpeakerTc | kSpeakerTfc | kSpeakerTrc | kSpeakerLfe2 | kSpeakerLc;
    ASSERT_EQ(std::popcount(seventeen), 17);
    struct Case {
        const char* name;
        SpeakerArrangement arrangement;
        bool supported;
        int channels;
        std::vector<Lane> lanes;
    };
    // Lanes follow the channel order of their first member, not the group number: the wide pair
    // has the highest bits, so it comes last although its group is 0. A speaker whose partner is
    // absent gets a lane of its own. For L, R and Rs, Rs is channel 2 and becomes {2, 2, false,
    // 3}.
    const std::vector<Case> cases{
        {"mono", sdk::kMono, true, 1, {{0, 0, false, kGroupMono}}},
        {"stereo", sdk::kStereo, true, 2, {{0, 1, true, kGroupFront}}},
        {"5.0", sdk::k50, true, 5, {{0, 1, true, 0}, {2, 2, false, 1}, {3, 4, true, 3}}},
        {"5.1", sdk::k51, true, 6, {{0, 1, true, 0}, {2, 2, false, 1}, {3, 3, false, 2}, {4, 5, true, 3}}},
        {"7.1",
         sdk::k71Music,
         true,
         8,
         {{0, 1, true, 0}, {2, 2, false, 1}, {3, 3, false, 2}, {4, 5, true, 3}, {6, 7, true, 3}}},
        {"7.1.4",
         sdk::k71_4,
         true,
         12,
         {{0, 1, true, 0},
          {2, 2, false, 1},
          {3, 3, false, 2},
          {4, 5, true, 3},
          {6, 7, true, 3},
          {8, 9, true, 4},
          {10, 11, true, 4}}},
        {"Ls without Rs",
         kSpeakerL | kSpeakerR | kSpeakerC | kSpeakerLs,
         true,
         4,
         {{0, 1, true, 0}, {2, 2, false, 1}, {3, 3, false, 3}}},
        {"Rs without Ls", kSpeakerL | kSpeakerR | kSpeakerRs, true, 3, {{0, 1, true, 0}, {2, 2, false, 3}}},
        {"wide pair last",
         kSpeakerL | kSpeakerR | kSpeakerC | kSpeakerLw | kSpeakerRw,
         true,
         5,
         {{0, 1, true, 0}, {2, 2, false, 1}, {3, 4, true, 0}}},
        {"16 speakers", seventeen & ~kSpeakerLc, true, 16, {}},
        {"17 speakers", seventeen, false, 2, {{0, 1, true, 0}}},
        {"a speaker outside the table", sdk::k51 | Steinberg::Vst::kSpeakerBfl, false, 2, {{0, 1, true, 0}}},
        {"mono with L", kSpeakerM | kSpeakerL, false, 2, {{0, 1, true, 0}}},
        {"no L and R", kSpeakerC | kSpeakerLfe | kSpeakerLs | kSpeakerRs, false, 2, {{0, 1, true, 0}}},
        {"L without R", kSpeakerL | kSpeakerC | kSpeakerLfe, false, 2, {{0, 1, true, 0}}},
        {"empty", 0, false, 2, {{0, 1, true, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isSupportedArrangement(c.arrangement), c.supported);
        const LanePlan plan = makeLanePlan(c.arrangement);
        EXPECT_EQ(plan.arrangement, c.supported ? c.arrangement : kArrangementStereo);
        ASSERT_EQ(plan.channelCount, c.channels);
        // Channels are the set bits in ascending order.
        SpeakerArrangement rebuilt = 0;
        for (int ch = 0; ch < plan.channelCount; ++ch) {
            const SpeakerBit bit = plan.speakers[static_cast<std::size_t>(ch)];
            EXPECT_EQ(std::popcount(bit), 1);
            if (ch > 0) {
                EXPECT_GT(bit, plan.speakers[static_cast<std::size_t>(ch - 1)]);
            }
            rebuilt |= bit;
        }
        // Single bits in rising order that add up to the arrangement leave no room for a missing,
        // repeated or extra channel.
        EXPECT_EQ(rebuilt, plan.arrangement);
        // An empty lane list means the lanes are not compared, as for the 16 speaker case.
        if (c.lanes.empty()) continue;
        ASSERT_EQ(plan.laneCount, static_cast<int>(c.lanes.size()));
        for (int i = 0; i < plan.laneCount; ++i) {
            const LaneInfo& lane = plan.lanes[static_cast<std::size_t>(i)];
            EXPECT_TRUE(lane == c.lanes[static_cast<std::size_t>(i)]) << "lane " << i;
            EXPECT_EQ(lane.speaker, plan.speakers[static_cast<std::size_t>(lane.channel)]);
            // The partner speaker of a lone lane is 0, unlike its partner channel, which repeats
            // the lane's own.
            EXPECT_EQ(lane.partnerSpeaker,
                      lane.pair ? plan.speakers[static_cast<std::size_t>(lane.partnerChannel)] : 0u);
        }
    }
}

TEST(LanePlanTest, SpeakerTargets) {
    // The bits as the surround feature lists its targets.
    const SpeakerBit expected[kSpeakerTargetCount] = {
        0,
        0,
        0x4,
        0,
        0,
        0,
        0x1,
        0x2,
        0x10,
        0x20,
        0x40,
        0x80,
        0x200,
        0x400,
        0x1000,
        0x4000,
        0x8000,
        0x20000,
        0x1000000,
        0x2000000,
        0x4000000,
        0x8000000,
        0x800000000000000,
        0x1000000000000000,
    };
    for (int t = 0; t < kSpeakerTargetCount; ++t) EXPECT_EQ(speakerBitForTarget(t), expected[t]) << t;
    EXPECT_EQ(speakerBitForTarget(-1), 0u);
    EXPECT_EQ(speakerBitForTarget(24), 0u);
}

TEST(LanePlanTest, BandTargeting) {
    const LanePlan p51 = makeLanePlan(sdk::k51);  // front pair, C, LFE, surround pair
    const LanePlan p714 = makeLanePlan(sdk::k71_4);
    // Ls is channel 3 here but lane 2, since L and R share lane 0.
    const LanePlan lsOnly = makeLanePlan(kSpeakerL | kSpeakerR | kSpeakerC | kSpeakerLs);
    const LanePlan mono = makeLanePlan(sdk::kMono);
    const LanePlan stereo = makeLanePlan(sdk::kStereo);
    constexpr int S = kChannelStereo, L = kChannelLeft, R = kChannelRight, M = kChannelMid, D = kChannelSide;
    // The effective mode is what the lane should run with. Where the band does not apply, it is
    // the band's own mode, unchanged.
    struct Case {
        const char* what;
        const LanePlan* plan;
        int lane;
        int target;
        int mode;
        bool applies;
        int effective;
    };
    // On a lone lane, a band that reaches it through all or a group applies as Stereo for Stereo
    // and Mid, and not at all for Left, Right and Side. A target naming the speaker lifts that
    // limit. On a pair it picks the side instead: target 15 is Tfr, the right member of lane 5 in
    // 7.1.4, so a Stereo band becomes Right there.
    const Case cases[] = {
        // A Left band reaching all: both pairs as Left, not C, not LFE.
        {"all, Left: front", &p51, 0, 0, L, true, L},
        {"all, Left: C", &p51, 1, 0, L, false, L},
        {"all, Left: LFE", &p51, 2, 0, L, false, L},
        {"all, Left: surrounds", &p51, 3, 0, L, true, L},
        {"all, Mid: C as Stereo", &p51, 1, 0, M, true, S},
        {"all, Side: C ignores it", &p51, 1, 0, D, false, D},
        {"all, Stereo: LFE never", &p51, 2, 0, S, false, S},
        // Targets naming a speaker override the band's mode.
        {"C, Side: C as Stereo", &p51, 1, 2, D, true, S},
        {"C, Side: front", &p51, 0, 2, D, false, D},
        {"R: front as Right", &p51, 0, 7, S, true, R},
        {"L: front as Left", &p51, 0, 6, M, true, L},
        {"R: surrounds", &p51, 3, 7, S, false, S},
        {"Ls: surrounds as Left", &p51, 3, 8, D, true, L},
        {"Rs: surrounds as Right", &p51, 3, 9, S, true, R},
        {"Ls alone: as Stereo", &lsOnly, 2, 8, L, true, S},
        {"Rs absent", &lsOnly, 2, 9, S, false, S},
        {"Lw absent", &p51, 0, 22, S, false, S},
        // The LFE target makes any mode Stereo on the LFE only.
        {"LFE, Side: LFE", &p51, 2, 3, D, true, S},
        {"LFE, Side: front", &p51, 0, 3, D, false, D},
        {"LFE, Left: C", &p51, 1, 3, L, false, L},
        {"LFE, Mid: surrounds", &p51, 3, 3, M, false, M},
        // Groups.
        {"front: front", &p51, 0, 1, M, true, M},
        {"front: C", &p51, 1, 1, S, false, S},
        {"front: surrounds", &p51, 3, 1, S, false, S},
        {"surrounds: surrounds", &p51, 3, 4, R, true, R},
        {"surrounds: front", &p51, 0, 4, S, false, S},
        {"heights in 5.1", &p51, 3, 5, S, false, S},
        {"heights: Tfl Tfr", &p714, 5, 5, D, true, D},
        {"heights: side pair", &p714, 4, 5, S, false, S},
        {"Tfr: Tfl Tfr as Right", &p714, 5, 15, S, true, R},
        {"Trl: rear heights as Left", &p714, 6, 16, S, true, L},
        {"Ls alone in the surround group, Mid", &lsOnly, 2, 4, M, true, S},
        {"Ls alone in the surround group, Right", &lsOnly, 2, 4, R, false, R},
        // Mono and stereo ignore targets.
        {"mono, Stereo", &mono, 0, 3, S, true, S},
        {"mono, Mid", &mono, 0, 9, M, true, S},
        {"mono, Left", &mono, 0, 0, L, false, L},
        {"mono, Side", &mono, 0, 0, D, false, D},
        {"stereo, Side, target LFE", &stereo, 0, 3, D, true, D},
        {"stereo, Left", &stereo, 0, 0, L, true, L},
        // Outside the plan.
        {"lane beyond the plan", &p51, 4, 0, S, false, S},
        {"lane -1", &p51, -1, 0, S, false, S},
        {"target beyond the list", &p51, 0, 24, S, false, S},
    };
    for (const Case& c : cases) {
        const BandLaneAssignment got = bandLaneAssignment(*c.plan, c.lane, c.target, c.mode);
        EXPECT_EQ(got.applies, c.applies) << c.what;
        EXPECT_EQ(got.channelMode, c.effective) << c.what;
    }
}

TEST(LanePlanTest, AnalysisChannelsAndWeights) {
    const LanePlan p51 = makeLanePlan(sdk::k51);  // L R C LFE Ls Rs
    const LanePlan mono = makeLanePlan(sdk::kMono);
    const LanePlan stereo = makeLanePlan(sdk::kStereo);
    constexpr float third = 1.0f / 3.0f;
    // Bits in a and b are the channels feeding the left and right analysis signals. In 5.1 with
    // target 0, a holds channels 0, 2 and 4, and b holds 1, 2 and 5. C is in both but counted
    // once, giving 5, and each side averages three channels, hence the weights of one third.
    struct Case {
        const char* what;
        const LanePlan* plan;
        int target;
        std::uint32_t a, b;
        int count;
        std::vector<float> weightsA, weightsB;
    };
    const std::vector<Case> cases{
        {"all but LFE", &p51, 0, 0b010101, 0b100110, 5, {third, 0, third, 0, third, 0}, {0, third, third, 0, 0, third}},
        {"front", &p51, 1, 0b000001, 0b000010, 2, {1, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0}},
        {"C", &p51, 2, 0b000100, 0b000100, 1, {0, 0, 1, 0, 0, 0}, {0, 0, 1, 0, 0, 0}},
        {"LFE", &p51, 3, 0b001000, 0b001000, 1, {0, 0, 0, 1, 0, 0}, {0, 0, 0, 1, 0, 0}},
        {"surrounds", &p51, 4, 0b010000, 0b100000, 2, {0, 0, 0, 0, 1, 0}, {0, 0, 0, 0, 0, 1}},
        {"R", &p51, 7, 0b000010, 0b000010, 1, {0, 1, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0}},
        {"Rs", &p51, 9, 0b100000, 0b100000, 1, {0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 1}},
        // Nothing selected: the weights fall back to all but the LFE.
        {"heights", &p51, 5, 0, 0, 0, {third, 0, third, 0, third, 0}, {0, third, third, 0, 0, third}},
        {"Lw", &p51, 22, 0, 0, 0, {third, 0, third, 0, third, 0}, {0, third, third, 0, 0, third}},
        {"mono", &mono, 0, 0b1, 0b1, 1, {1}, {1}},
        {"mono, C", &mono, 2, 0, 0, 0, {1}, {1}},
        {"stereo", &stereo, 0, 0b01, 0b10, 2, {1, 0}, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TargetChannels selected = selectTargetChannels(*c.plan, c.target);
        EXPECT_EQ(selected.a, c.a);
        EXPECT_EQ(selected.b, c.b);
        EXPECT_EQ(selected.count, c.count);
        // The selection and the weights differ on purpose when a target matches nothing: count 0
        // reports the absence, while the weights still give a usable signal.
        const DownmixWeights w = laneDownmixWeights(*c.plan, c.target);
        // Running past the plan's channels checks that unused slots are exactly zero, so stale
        // weights cannot leak into the mix.
        for (int ch = 0; ch < kMaxLayoutChannels; ++ch) {
            const auto i = static_cast<std::size_t>(ch);
            EXPECT_FLOAT_EQ(w.a[i], i < c.weightsA.size() ? c.weightsA[i] : 0.0f) << "channel " << ch;
            EXPECT_FLOAT_EQ(w.b[i], i < c.weightsB.size() ? c.weightsB[i] : 0.0f) << "channel " << ch;
        }
    }
}

}  // namespace
}  // namespace CorvaneEQ
