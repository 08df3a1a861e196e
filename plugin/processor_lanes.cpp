// The lane set of mono and surround layouts: building the lanes of an
// arrangement and swapping them in, preparing a new lane's engines and
// parts, and the bands and values as each lane sees them.
#include <algorithm>
#include <memory>
#include <vector>

#include "engine/band_settings.h"
#include "params/value_mapping.h"
#include "plugin/band_params.h"
#include "plugin/processor.h"
#include "plugin/processor_services.h"
#include "plugin/surround_lane.h"

namespace CorvaneEQ {

namespace {

// The component state a lane's parts start from is read as this version.
constexpr std::uint32_t kLaneStateVersion = 8;

}  // namespace

bool CorvaneEQProcessor::rebuildLanes(SpeakerArrangement arrangement) noexcept {
    if (arrangement == plan_.arrangement) return true;
    const LanePlan plan = makeLanePlan(arrangement);
    std::vector<std::unique_ptr<SurroundLane>> lanes;
    try {
        lanes.reserve(static_cast<std::size_t>(std::max(0, plan.laneCount - 1)));
        for (int index = 1; index < plan.laneCount; ++index) {
            auto lane = std::make_unique<SurroundLane>(*this, index, plan.lanes[static_cast<std::size_t>(index)]);
            if (!lane->engines().linearPhase.ready()) return false;
            lane->featureHost().createProcessorParts(lane->services());
            lanes.push_back(std::move(lane));
        }
    } catch (...) {
        return false;
    }

    // The new lanes take their place, the old ones wait to be restored
    // should preparing the new ones fail.
    const LanePlan oldPlan = plan_;
    plan_ = plan;
    std::swap(lanes_, lanes);
    try {
        for (auto& lane : lanes_) prepareLane(*lane);
    } catch (...) {
        plan_ = oldPlan;
        std::swap(lanes_, lanes);
        return false;
    }
    lanes.clear();  // the old lanes: parts first, then engines and threads

    laneSurvey_ = lanes_.empty() ? PartsSurvey{} : surveyParts(lanes_.front()->featureHost());
    // In surround layouts the live per-band values come from the chain,
    // which gathers them over the lanes.
    engines_.bands.setPublish(plan_.channelCount == 2);
    engines_.spectral.setForced(false);
    for (int band = 0; band < kBandCount; ++band) applyBandValues(band);
    announceLayout();
    return true;
}

void CorvaneEQProcessor::prepareLane(SurroundLane& lane) {
    EqLaneEngines& engines = lane.engines();
    engines.bands.setPublish(false);
    engines.bands.reset(sampleRate_);
    engines.linearPhase.setSampleRate(sampleRate_);
    engines.linearPhase.setFirLength(mapping::firLength(valueTable_.get(kLinearLatencyId)));
    engines.spectral.setSampleRate(sampleRate_);
    engines.solo.prepare(sampleRate_);

    ProcessorFeatureHost& host = lane.featureHost();
    for (const ParamDef& def : host.registry().params())
        host.processorPartsParameterChanged(
            def.id, valueTable_.contains(def.id) ? valueTable_.get(def.id) : static_cast<float>(def.defaultNormalized));
    // Each lane part starts as a copy of its main-path twin, through the
    // same bytes a saved state would carry; the values are not applied
    // twice.
    FeatureChunkContainer chunks;
    featureHost_.writeComponentChunks(chunks, tableReader());
    host.readComponentChunks(chunks, kLaneStateVersion, [](std::uint32_t, float) {});
    host.prepareProcessorParts(sampleRate_, maxBlockSize_);
    if (active_.load(std::memory_order_relaxed)) host.setProcessorPartsActive(true);
}

EqLaneEngines& CorvaneEQProcessor::laneEngines(int lane) noexcept {
    return lane == 0 ? engines_ : lanes_[static_cast<std::size_t>(lane - 1)]->engines();
}

const EqLaneEngines& CorvaneEQProcessor::laneEngines(int lane) const noexcept {
    return lane == 0 ? engines_ : lanes_[static_cast<std::size_t>(lane - 1)]->engines();
}

ProcessorFeatureHost& CorvaneEQProcessor::laneFeatureHost(int lane) noexcept {
    return lane == 0 ? featureHost_ : lanes_[static_cast<std::size_t>(lane - 1)]->featureHost();
}

float CorvaneEQProcessor::laneValueOutsideStereo(int lane, ParamId id, float value) const noexcept {
    if (!isInBandBlock(id, kBandBase)) return value;
    const int k = kOfId(id, kBandBase);
    if (k != kBandEnabled && k != kBandChannel) return value;
    const BandLaneAssignment assignment = bandLaneAssignment(plan_, lane, tableReader(), bandOfId(id, kBandBase));
    if (k == kBandEnabled) return assignment.applies ? value : 0.0f;
    return static_cast<float>(assignment.channelMode) * 0.25f;
}

void CorvaneEQProcessor::reapplyBands(int lane) noexcept {
    if (active_.load(std::memory_order_relaxed) && !onAudioThread()) {
        // Marking every band's enable value brings each band back through
        // applyBandValues at the next block start.
        for (int band = 0; band < kBandCount; ++band) markPending(bandParamId(kBandBase, band, kBandEnabled));
        return;
    }
    if (plan_.channelCount == 2 || lane < 0 || lane >= laneCount()) {
        for (int band = 0; band < kBandCount; ++band) applyBandValues(band);
        return;
    }
    EqLaneEngines& engines = laneEngines(lane);
    for (int band = 0; band < kBandCount; ++band) {
        const EqBandSettings settings = readBandSettings(tableReader(), band);
        const BandLaneAssignment assignment = bandLaneAssignment(plan_, lane, tableReader(), band);
        engines.bands.setBand(band, settings, assignment.applies, assignment.channelMode);
        engines.linearPhase.markDirty();
        applySpectralBand(lane, band);
    }
}

}  // namespace CorvaneEQ
