#pragma once

#include "engine/band_settings.h"
#include "engine/speakers.h"

#include <array>
#include <cmath>
#include <cstdint>

// Mono and surround layouts run as lanes: a speaker pair processed as a
// stereo signal, or a single speaker processed with the same channel in
// both halves. The plan of a layout lists its channels and lanes; each band
// reaches the lanes its speaker target selects, with a channel mode adapted
// to the lane. Pure functions over plain values, for the processor, the
// curve functions and the surround feature alike.
namespace CorvaneEQ {

inline constexpr int kMaxLayoutChannels = 16;
inline constexpr int kSpeakerTargetCount = 24;

struct LaneInfo {
    std::int32_t channel = 0;
    std::int32_t partnerChannel = 0;  // the channel itself for a single speaker
    SpeakerBit speaker = 0;
    SpeakerBit partnerSpeaker = 0;  // 0 for a single speaker
    bool pair = false;
    std::uint8_t group = kGroupFront;
};

struct LanePlan {
    SpeakerArrangement arrangement = kArrangementStereo;
    std::int32_t channelCount = 2;
    std::array<SpeakerBit, kMaxLayoutChannels> speakers{};  // in channel order
    std::array<LaneInfo, kMaxLayoutChannels> lanes{};       // in channel order of their first member
    std::int32_t laneCount = 0;
};

// Mono (the M speaker alone), stereo (L and R), or a layout with L and R,
// 3 to 16 speakers and every one of them in the speaker table.
bool isSupportedArrangement(SpeakerArrangement arrangement);

// An arrangement that isSupportedArrangement refuses is planned as stereo.
LanePlan makeLanePlan(SpeakerArrangement arrangement);

// The speaker of targets 2 ("C") and 6..23; 0 for the group targets.
SpeakerBit speakerBitForTarget(int target);

struct BandLaneAssignment {
    bool applies = false;
    std::int32_t channelMode = kChannelStereo;  // effective on the lane
};

// Whether a band with this target and channel mode acts on the lane, and
// with which mode.
BandLaneAssignment bandApplies(const LaneInfo& lane, int target, int channelMode);

// The band's assignment to lane `lane` of the plan: in stereo every band
// acts with its own mode; in mono the single lane takes Stereo and Mid
// bands as Stereo and ignores Left, Right and Side bands; in surround the
// band's speaker target decides.
BandLaneAssignment bandLaneAssignment(const LanePlan& plan, int lane, int target, int channelMode);

// The channels of the left (A) and right (B) analysis signals of a target,
// as bit sets over the layout's channels, and how many channels lie in
// either.
struct TargetChannels {
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    int count = 0;
};

TargetChannels selectTargetChannels(const LanePlan& plan, int target);

// Per channel, its weight in the A and B analysis sums: 1 / |A| for the
// channels of A, likewise for B. A target that selects nothing falls back
// to every lane but the LFE lanes (target 0).
struct DownmixWeights {
    std::array<float, kMaxLayoutChannels> a{};
    std::array<float, kMaxLayoutChannels> b{};
};

DownmixWeights laneDownmixWeights(const LanePlan& plan, int target);

}  // namespace CorvaneEQ
