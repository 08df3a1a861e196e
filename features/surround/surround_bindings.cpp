/*
 * Answers the page's question about the current speaker layout. Each call takes the arrangement
 * from the controller part, builds a fresh lane plan from it and derives the speaker names and
 * target availability from that one plan, so the fields of an answer agree even if a new
 * arrangement arrives meanwhile.
 */
#include "features/surround/surround_bindings.h"

#include "engine/lane_plan.h"
#include "engine/speakers.h"
#include "features/surround/layout_name_table.h"
#include "features/surround/speaker_targets.h"
#include "features/surround/surround_controller_part.h"
#include "webview/webview.h"

namespace CorvaneEQ {

namespace {

bool planHasGroup(const LanePlan& plan, std::uint8_t group) {
    for (int i = 0; i < plan.laneCount; ++i)
        if (plan.lanes[static_cast<std::size_t>(i)].group == group) return true;
    return false;
}

// A pair lane carries two speakers, so both are compared; partnerSpeaker counts only when the lane
// is a pair.
bool planHasSpeaker(const LanePlan& plan, SpeakerBit bit) {
    for (int i = 0; i < plan.laneCount; ++i) {
        const LaneInfo& lane = plan.lanes[static_cast<std::size_t>(i)];
        if (lane.speaker == bit || (lane.pair && lane.partnerSpeaker == bit)) return true;
    }
    return false;
}

bool targetAvailable(const LanePlan& plan, int target) {
    // Comes before the switch so that even "All" is unavailable in mono and stereo.
    if (plan.channelCount <= 2) return false;
    // The numbers are indices into speakerTargetList. Group targets ask for a lane group; the
    // rest, including 2 ("C"), fall to the default and ask for one speaker.
    switch (target) {
        case 0: return true;
        case 1: return planHasGroup(plan, kGroupFront);
        case 3: return planHasGroup(plan, kGroupLfe);
        case 4: return planHasGroup(plan, kGroupSurround);
        case 5: return planHasGroup(plan, kGroupHeight);
        default: return planHasSpeaker(plan, speakerBitForTarget(target));
    }
}

}  // namespace

void SurroundBindings::Bind(webhost::Webview* webview) {
    static constexpr webhost::PageMethod<SurroundBindings> kFunctions[] = {
        {"surroundGetLayout", &SurroundBindings::surroundGetLayout}};
    webhost::bindPageMethods(webview, this, kFunctions);
}

nlohmann::json SurroundBindings::surroundGetLayout(const nlohmann::json& /*params*/) {
    const LanePlan plan = makeLanePlan(part_->arrangement());
    nlohmann::json speakers = nlohmann::json::array();
    for (int c = 0; c < plan.channelCount; ++c) {
        const SpeakerBit bit = plan.speakers[static_cast<std::size_t>(c)];
        const SpeakerInfo* row = findSpeaker(bit);
        // The mono speaker is tested first, so it reads "M" whatever its table row says; a bit
        // without a row still gets an entry, keeping one per channel.
        speakers.push_back(bit == kSpeakerM ? "M" : row != nullptr ? row->name : "?");
    }
    nlohmann::json available = nlohmann::json::array();
    for (int t = 0; t < kSpeakerTargetCount; ++t) available.push_back(targetAvailable(plan, t));
    return {{"channels", plan.channelCount},    {"name", LayoutNameTable::nameOf(plan.arrangement)},
            {"mono", plan.channelCount == 1},   {"multichannel", plan.channelCount > 2},
            {"speakers", std::move(speakers)},  {"targets", speakerTargetList()},
            {"available", std::move(available)}};
}

}  // namespace CorvaneEQ
