/*
 * Clears the enabled flag of curve bands that reach no channel with a downmix weight for the
 * analyzer's source. The controller overload only looks up the arrangement; the other builds the
 * lane plan and the weights once, then tries each enabled band on the weighted channels until one
 * is acted on. Flags are only cleared here, so a band stays off until the caller fills it again.
 */
#include "editor/lane_filter.h"

#include "editor/surround_layout_map.h"
#include "engine/lane_plan.h"
#include "params/param_ids.h"
#include "params/value_mapping.h"
#include "plugin/band_params.h"

namespace CorvaneEQ {

namespace {

// The result points into plan and must not outlive it. Null when no lane carries the channel.
const LaneInfo* laneOfChannel(const LanePlan& plan, int channel) {
    for (int i = 0; i < plan.laneCount; ++i) {
        const LaneInfo& lane = plan.lanes[static_cast<std::size_t>(i)];
        if (lane.channel == channel || lane.partnerChannel == channel) return &lane;
    }
    return nullptr;
}

bool actsOnChannel(const LaneInfo& lane, int channel, int target, int mode) {
    const BandLaneAssignment assignment = bandApplies(lane, target, mode);
    if (!assignment.applies) return false;
    // A lane without a partner has no sides to choose between, so applying to it is enough.
    if (!lane.pair) return true;
    if (assignment.channelMode == kChannelLeft) return channel == lane.channel;
    if (assignment.channelMode == kChannelRight) return channel == lane.partnerChannel;
    return true;
}

}  // namespace

void applyLaneFilter(std::uint64_t arrangement, const CurveSource& source, CurveBands& bands) {
    if (source.remote) return;
    const LanePlan plan = makeLanePlan(arrangement);
    if (plan.channelCount <= 2) return;
    const int analyzerTarget = laneTargetIndex(static_cast<float>(source.getter(kAnalyzerSourceId)));
    const DownmixWeights weights = laneDownmixWeights(plan, analyzerTarget);
    for (int b = 0; b < kBandCount; ++b) {
        EqBand& band = bands[static_cast<std::size_t>(b)];
        if (!band.enabled) continue;
        const int mode = mapping::listIndex(source.getter(bandParamId(kBandBase, b, kBandChannel)), kChannelModeCount);
        const int target = laneTargetIndex(static_cast<float>(source.getter(bandParamId(kSpeakerTargetBase, b, 0))));
        bool acts = false;
        for (int c = 0; c < plan.channelCount && !acts; ++c) {
            const auto i = static_cast<std::size_t>(c);
            // Either downmix side is enough for a channel to be heard. The negated tests also skip
            // a NaN weight.
            if (!(weights.a[i] > 0.0f) && !(weights.b[i] > 0.0f)) continue;
            const LaneInfo* lane = laneOfChannel(plan, c);
            acts = lane != nullptr && actsOnChannel(*lane, c, target, mode);
        }
        if (!acts) band.enabled = false;
    }
}

void applyLaneFilter(const CorvaneEQController& controller, const CurveSource& source, CurveBands& bands) {
    if (source.remote) return;
    const SurroundLayoutMap* map = SurroundLayoutMap::instance();
    // Without a map the stereo arrangement is used, which leaves every band as it is.
    applyLaneFilter(map != nullptr ? map->controllerArrangement(&controller) : kArrangementStereo, source, bands);
}

}  // namespace CorvaneEQ
