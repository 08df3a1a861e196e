/*
 * Maps one band's normalised values to engine units, field by field, through the shared mapping
 * functions; it keeps no state, so equal input gives equal settings.
 */
#include "plugin/band_params.h"

namespace CorvaneEQ {

EqBandSettings bandSettingsFromValues(const EqBandValues& values) {
    namespace m = mapping;
    const auto v = [&](int k) { return values[static_cast<std::size_t>(k)]; };
    EqBandSettings s;
    s.enabled = m::toggleOn(v(kBandEnabled));
    // listIndex takes the number of entries, not the highest index.
    s.shape = m::listIndex(v(kBandShape), kShapeCount);
    s.frequency = m::frequencyHz(v(kBandFreq));
    s.gain = m::gainDb(v(kBandGain));
    s.q = m::q(v(kBandQ));
    s.slope = m::listIndex(v(kBandSlope), kSlopeCount);
    s.channelMode = m::listIndex(v(kBandChannel), kChannelModeCount);
    s.dynamicsOn = m::toggleOn(v(kBandDynamicsEnabled));
    s.threshold = m::thresholdDb(v(kBandThreshold));
    s.ratio = m::ratio(v(kBandRatio));
    s.attack = m::attackMs(v(kBandAttack));
    s.release = m::releaseMs(v(kBandRelease));
    s.range = m::rangeDb(v(kBandRange));
    // With two entries the result is 0 or 1: a value of 0.3 gives 0, 0.8 gives 1.
    s.sidechainSource = m::listIndex(v(kBandSidechainSource), 2);
    s.direction = m::listIndex(v(kBandDynamicsDirection), 2);
    s.sidechainBus = m::listIndex(v(kBandSidechainBus), kParamSidechainBusCount);
    return s;
}

}  // namespace CorvaneEQ
