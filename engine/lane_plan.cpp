/*
 * Splits a speaker arrangement into lanes and answers which lanes a band acts on and which
 * channels an analysis target sums. makeLanePlan numbers the arrangement's bits from the lowest up
 * as channels and joins partners into one lane. bandLaneAssignment settles stereo and mono by
 * channel count and leaves larger layouts to bandApplies, while laneDownmixWeights builds on
 * selectTargetChannels. Both paths use the same group test and target table, so a change to either
 * moves the bands and the analysis together.
 */
#include "engine/lane_plan.h"

#include <bit>

namespace CorvaneEQ {

namespace {

// Targets 6..23, one speaker each.
constexpr SpeakerBit kTargetSpeakers[] = {
    kSpeakerL,   kSpeakerR,   kSpeakerLs,  kSpeakerRs,  kSpeakerLc,  kSpeakerRc,  kSpeakerSl,  kSpeakerSr, kSpeakerTfl,
    kSpeakerTfr, kSpeakerTrl, kSpeakerTrr, kSpeakerTsl, kSpeakerTsr, kSpeakerLcs, kSpeakerRcs, kSpeakerLw, kSpeakerRw,
};

// Target 2 is absent because it names one speaker, which speakerBitForTarget resolves.
bool isGroupTarget(int target) { return target == 0 || target == 1 || target == 3 || target == 4 || target == 5; }

// Whether a lane belongs to a group target: all but the LFE lanes, front,
// LFE, surround, height.
bool groupQualifies(int target, std::uint8_t group) {
    switch (target) {
        case 0: return group != kGroupLfe;
        case 1: return group == kGroupFront;
        case 3: return group == kGroupLfe;
        case 4: return group == kGroupSurround;
        case 5: return group == kGroupHeight;
        default: return false;
    }
}

}  // namespace

bool isSupportedArrangement(SpeakerArrangement a) {
    if (a == kArrangementMono || a == kArrangementStereo) return true;
    if ((a & kArrangementStereo) != kArrangementStereo) return false;
    const int count = std::popcount(a);
    if (count < 3 || count > kMaxLayoutChannels) return false;
    // Takes the bits one at a time: rest & (~rest + 1) isolates the lowest and rest & (rest - 1)
    // clears it, so 0b1100 yields 0b0100, then 0b1000.
    for (SpeakerArrangement rest = a; rest != 0; rest &= rest - 1) {
        if (findSpeaker(rest & (~rest + 1)) == nullptr) return false;
    }
    return true;
}

LanePlan makeLanePlan(SpeakerArrangement a) {
    if (!isSupportedArrangement(a)) a = kArrangementStereo;
    LanePlan plan;
    plan.arrangement = a;
    if (a == kArrangementMono) {
        plan.channelCount = 1;
        plan.speakers[0] = kSpeakerM;
        plan.lanes[0] = {0, 0, kSpeakerM, 0, false, kGroupMono};
        plan.laneCount = 1;
        return plan;
    }
    int channels = 0;
    for (SpeakerArrangement rest = a; rest != 0; rest &= rest - 1)
        plan.speakers[static_cast<std::size_t>(channels++)] = rest & (~rest + 1);
    plan.channelCount = channels;
    auto channelOf = [&](SpeakerBit bit) {
        for (int c = 0; c < channels; ++c) {
            if (plan.speakers[static_cast<std::size_t>(c)] == bit) return c;
        }
        return -1;
    };
    for (int c = 0; c < channels; ++c) {
        // In a surround layout isSupportedArrangement has already found every speaker in the
        // table, so the result is dereferenced without a null test.
        const SpeakerInfo& row = *findSpeaker(plan.speakers[static_cast<std::size_t>(c)]);
        const bool partnered = row.partner != 0 && (a & row.partner) != 0;
        if (partnered && !row.left) continue;  // its left member carries the lane
        LaneInfo& lane = plan.lanes[static_cast<std::size_t>(plan.laneCount++)];
        // Starts as a single speaker, its own partner channel. A left member whose partner is not
        // in the arrangement stays that way.
        lane = {c, c, row.bit, 0, false, row.group};
        if (partnered) {
            // Cannot be -1 here: partnered means the partner's bit is in the arrangement, and
            // every such bit has a channel.
            lane.partnerChannel = channelOf(row.partner);
            lane.partnerSpeaker = row.partner;
            lane.pair = true;
        }
    }
    return plan;
}

SpeakerBit speakerBitForTarget(int target) {
    if (target == 2) return kSpeakerC;
    // Target 6 reads entry 0 (L) and target 23 entry 17 (Rw), so the table's order is part of the
    // target numbering.
    if (target >= 6 && target < kSpeakerTargetCount) return kTargetSpeakers[target - 6];
    return 0;
}

BandLaneAssignment bandApplies(const LaneInfo& lane, int target, int mode) {
    if (isGroupTarget(target) && target != 3) {
        if (!groupQualifies(target, lane.group)) return {false, mode};
        if (lane.pair) return {true, mode};
        // A single speaker has no left, right or side of its own.
        if (mode == kChannelStereo || mode == kChannelMid) return {true, kChannelStereo};
        return {false, mode};
    }
    // The LFE target overrides the band's mode, so even a Side or Left band acts on an LFE lane,
    // as Stereo.
    if (target == 3)
        return lane.group == kGroupLfe ? BandLaneAssignment{true, kChannelStereo} : BandLaneAssignment{false, mode};
    const SpeakerBit bit = speakerBitForTarget(target);
    if (bit == 0) return {false, mode};
    // A speaker target also replaces the band's own mode: on a pair it picks the half that holds
    // the speaker, Left here and Right below.
    if (lane.speaker == bit) return {true, lane.pair ? kChannelLeft : kChannelStereo};
    if (lane.pair && lane.partnerSpeaker == bit) return {true, kChannelRight};
    return {false, mode};
}

BandLaneAssignment bandLaneAssignment(const LanePlan& plan, int lane, int target, int mode) {
    // Two channels need no lane lookup, so neither the lane index nor the target has a say.
    if (plan.channelCount == 2) return {true, mode};
    if (plan.channelCount == 1) {
        if (mode == kChannelStereo || mode == kChannelMid) return {true, kChannelStereo};
        return {false, mode};
    }
    if (lane < 0 || lane >= plan.laneCount) return {false, mode};
    return bandApplies(plan.lanes[static_cast<std::size_t>(lane)], target, mode);
}

TargetChannels selectTargetChannels(const LanePlan& plan, int target) {
    TargetChannels out;
    const SpeakerBit bit = isGroupTarget(target) ? 0 : speakerBitForTarget(target);
    for (int i = 0; i < plan.laneCount; ++i) {
        const LaneInfo& lane = plan.lanes[static_cast<std::size_t>(i)];
        if (isGroupTarget(target)) {
            if (!groupQualifies(target, lane.group)) continue;
            // A pair puts its left channel in a and its right in b; a single speaker lands in
            // both. A pair on channels 0 and 1 with a single on 2 gives a = 0b101, b = 0b110.
            out.a |= 1u << lane.channel;
            out.b |= 1u << lane.partnerChannel;
        } else if (bit != 0) {
            int channel = -1;
            if (lane.speaker == bit) channel = lane.channel;
            if (lane.pair && lane.partnerSpeaker == bit) channel = lane.partnerChannel;
            if (channel < 0) continue;
            out.a |= 1u << channel;
            out.b |= 1u << channel;
        }
    }
    // Counted over the union, so a channel in both sets counts once: 3 in the example above.
    out.count = std::popcount(out.a | out.b);
    return out;
}

DownmixWeights laneDownmixWeights(const LanePlan& plan, int target) {
    TargetChannels selected = selectTargetChannels(plan, target);
    if (selected.count == 0) selected = selectTargetChannels(plan, 0);
    DownmixWeights w;
    const int countA = std::popcount(selected.a);
    const int countB = std::popcount(selected.b);
    for (int c = 0; c < kMaxLayoutChannels; ++c) {
        // Divides only for a channel in the set, so an empty set leaves its weights at 0 and never
        // divides by zero. With a = 0b101, channels 0 and 2 weigh 0.5 each.
        if (selected.a & (1u << c)) w.a[static_cast<std::size_t>(c)] = 1.0f / static_cast<float>(countA);
        if (selected.b & (1u << c)) w.b[static_cast<std::size_t>(c)] = 1.0f / static_cast<float>(countB);
    }
    return w;
}

}  // namespace CorvaneEQ
