#pragma once

#include <array>
#include <cmath>

#include "engine/band_settings.h"
#include "engine/lane_plan.h"
#include "engine/limits.h"
#include "engine/solo_filter.h"
#include "engine/spectral_stage.h"
#include "params/param_ids.h"
#include "params/value_mapping.h"

// The parameter values of a band turned into the engine's plain settings.
// valueOf(ParamId) -> float is the reader of the processor's value table (a
// missing id reads 0); taking the reader rather than the table lets tests
// drive these with a map. List indices round in single precision, as the
// controller's do for the same float, so both pick the same entry.
namespace CorvaneEQ {

static_assert(kParamBandCount == kBandCount, "a band block for every band of the engine");
static_assert(kParamSidechainBusCount == kSidechainBusCount, "a Sidechain Bus entry for every sidechain of the engine");

// The normalised values of one band's parameters, indexed by k.
using EqBandValues = std::array<float, kBandParamCount>;

EqBandSettings bandSettingsFromValues(const EqBandValues& values);

template <class ValueOf>
EqBandSettings readBandSettings(const ValueOf& valueOf, int band) {
    EqBandValues values{};
    for (int k = 0; k < kBandParamCount; ++k)
        values[static_cast<std::size_t>(k)] = static_cast<float>(valueOf(bandParamId(kBandBase, band, k)));
    return bandSettingsFromValues(values);
}

// The speaker target of a list value: the entry nearest to 23 v, clamped to
// 0..23; 0 for a value that is not finite.
inline int laneTargetIndex(float v) { return std::isfinite(v) ? mapping::listIndex(v, kSpeakerTargetCount) : 0; }

template <class ValueOf>
int bandSpeakerTarget(const ValueOf& valueOf, int band) {
    return laneTargetIndex(static_cast<float>(valueOf(bandParamId(kSpeakerTargetBase, band, 0))));
}

// bandLaneAssignment of the engine, with the band's speaker target and
// channel mode read from the values.
template <class ValueOf>
BandLaneAssignment bandLaneAssignment(const LanePlan& plan, int lane, const ValueOf& valueOf, int band) {
    const int mode =
        mapping::listIndex(static_cast<float>(valueOf(bandParamId(kBandBase, band, kBandChannel))), kChannelModeCount);
    return bandLaneAssignment(plan, lane, bandSpeakerTarget(valueOf, band), mode);
}

// The spectral-dynamics settings of band b: its own frequency and Q, and
// threshold, ratio, attack, release, range and direction.
template <class ValueOf>
EqSpectralBand readSpectralBand(const ValueOf& valueOf, int band) {
    auto v = [&](ParamId base, int k) { return static_cast<float>(valueOf(bandParamId(base, band, k))); };
    EqSpectralBand s;
    s.on = mapping::toggleOn(v(kSpectralBase, kSpectralEnabled));
    s.frequency = mapping::frequencyHz(v(kBandBase, kBandFreq));
    s.q = mapping::q(v(kBandBase, kBandQ));
    s.threshold = mapping::thresholdDb(v(kSpectralBase, kSpectralThreshold));
    s.ratio = mapping::ratio(v(kSpectralBase, kSpectralRatio));
    s.attack = mapping::attackMs(v(kSpectralBase, kSpectralAttack));
    s.release = mapping::releaseMs(v(kSpectralBase, kSpectralRelease));
    s.range = mapping::rangeDb(v(kSpectralBase, kSpectralRange));
    s.expand = mapping::listIndex(v(kSpectralBase, kSpectralDirection), 2) == 1;
    return s;
}

// Band b's spectral settings into the stage of lane `lane` (lane 0 is the
// processor's own). In a surround layout the band is on for the lane only
// where the band acts on it. Returns the band's own on flag, which the
// processor keeps as its per-band spectral flag.
template <class ValueOf>
bool applySpectralBandToLane(EqSpectralStage& stage, const LanePlan& plan, int lane, const ValueOf& valueOf, int band) {
    EqSpectralBand s = readSpectralBand(valueOf, band);
    const bool on = s.on;
    if (on && plan.channelCount != 1 && plan.channelCount != 2)
        s.on = bandLaneAssignment(plan, lane, valueOf, band).applies;
    stage.setBand(band, s);
    return on;
}

// Solo band b (0..23) with its enabled value at least 0.5 auditions with
// the band's shape, frequency and Q; any other band number, or a disabled
// band, releases the solo.
template <class ValueOf>
EqSoloBand readSoloBand(const ValueOf& valueOf, int soloBand) {
    EqSoloBand s;
    if (soloBand < 0 || soloBand >= kBandCount) return s;
    auto v = [&](int k) { return static_cast<float>(valueOf(bandParamId(kBandBase, soloBand, k))); };
    if (!mapping::toggleOn(v(kBandEnabled))) return s;
    s.on = true;
    s.shape = mapping::listIndex(v(kBandShape), kShapeCount);
    s.frequency = mapping::frequencyHz(v(kBandFreq));
    s.q = mapping::q(v(kBandQ));
    s.target = bandSpeakerTarget(valueOf, soloBand);
    s.channelMode = mapping::listIndex(v(kBandChannel), kChannelModeCount);
    return s;
}

template <class ValueOf>
void configureSolo(EqSoloFilter& filter, const ValueOf& valueOf, int soloBand) {
    configureSolo(filter, readSoloBand(valueOf, soloBand));
}

template <class FilterOf, class ValueOf>
void updateLaneSolo(const FilterOf& filterOf, int laneCount, const LanePlan& plan, const ValueOf& valueOf,
                    int soloBand) {
    updateLaneSolo(filterOf, laneCount, plan, readSoloBand(valueOf, soloBand));
}

}  // namespace CorvaneEQ
