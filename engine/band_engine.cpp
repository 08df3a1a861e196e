#include "engine/band_engine.h"

#include "engine/band_design.h"
#include "engine/decibels.h"

#include <algorithm>
#include <cmath>

namespace CorvaneEQ {

namespace {

double finiteOrZero(double x) { return std::isfinite(x) ? x : 0.0; }

// Lower bounds that also catch NaN.
double atLeast(double x, double lo) { return x >= lo ? x : lo; }

bool validBand(int b) { return b >= 0 && b < kBandCount; }

// Far below anything a float output can show (its smallest subnormal is
// 1.4e-45) and far above the double subnormals, where every operation on a
// decaying state would cost a hundred times more.
constexpr double kStateFloor = 1e-200;

void flushTiny(double& x) {
    if (std::fabs(x) < kStateFloor) x = 0.0;
}

void flushTiny(EqSectionState& s) {
    flushTiny(s.z1);
    flushTiny(s.z2);
}

void storeDynamics(EqBand& band, double threshold, double ratio, double attack, double release, double range,
                   int sidechainSource, int direction, int sidechainBus) {
    band.threshold = finiteOrZero(threshold);
    band.direction = direction;
    band.sidechainSource = sidechainSource;
    band.release = atLeast(release, 0.1);
    band.ratio = atLeast(ratio, 1.0);
    band.attack = atLeast(attack, 0.1);
    band.sidechainBus = std::clamp(sidechainBus, 0, kSidechainBusCount - 1);
    band.range = atLeast(range, 0.0);
    band.updateDynamicsTiming();
}

// One band on the signal its channel mode selects: filter(c, x) is the
// band's filter on channel c, after(c, input, output) what becomes of its
// output. Any mode other than Left, Right, Mid and Side is Stereo.
template <class Filter, class After>
void throughChannelMode(int mode, double& l, double& r, Filter filter, After after) {
    switch (mode) {
    case kChannelLeft: l = after(0, l, filter(0, l)); return;
    case kChannelRight: r = after(1, r, filter(1, r)); return;
    case kChannelMid: {
        const double m = (l + r) / 2.0, d = (l - r) / 2.0;
        const double y = after(0, m, filter(0, m));
        l = y + d;
        r = y - d;
        return;
    }
    case kChannelSide: {
        const double m = (l + r) / 2.0, d = (l - r) / 2.0;
        const double y = after(1, d, filter(1, d));
        l = m + y;
        r = m - y;
        return;
    }
    default: {
        const double yl = after(0, l, filter(0, l));
        const double yr = after(1, r, filter(1, r));
        l = yl;
        r = yr;
        return;
    }
    }
}

}  // namespace

void EqBand::tickDynamics(double x) {
    if (!dynamicsOn || !isGainShape(shape)) return;
    EqSectionState& s = detectorState;
    const double y = detector.b0 * x + s.z1;
    s.z1 = detector.b1 * x - detector.a1 * y + s.z2;
    s.z2 = detector.b2 * x - detector.a2 * y;

    const double level = magnitudeToDb(std::fabs(y));
    const double coef = level > envelope ? attackCoef : releaseCoef;
    envelope = (envelope - level) * coef + level;
    referenceLevel = (referenceLevel - level) * referenceCoef + level;

    if (++holdCounter < holdSamples) return;
    holdCounter = 0;
    if (!std::isfinite(envelope + referenceLevel + s.z1 + s.z2)) {
        s = {};
        envelope = kSilenceDb;
        referenceLevel = kSilenceDb;
    }

    const double gr = std::min(std::max(envelope - threshold, 0.0) * (1.0 - 1.0 / ratio), range);
    const double g = gain;
    double target;
    if (direction == kDynamicsExpand)
        target = g >= 0.0 ? g + gr : g - gr;  // away from 0 dB
    else
        target = g >= 0.0 ? std::max(g - gr, 0.0) : std::min(g + gr, 0.0);  // toward 0 dB, never past it
    dynamicGain = target;
    gainReduction = std::fabs(g - target);
    // The same gain would design the same sections again.
    if (target != sectionGain) designGainSections(target);
}

EqBandEngine::EqBandEngine() : liveData_(&EqLiveData::instance()) {}

void EqBandEngine::reset(double sampleRate) {
    sampleRate_ = designSampleRate(sampleRate);
    for (EqBand& band : bands_) band.resetState();
    ringLeft_.fill(0.0);
    ringRight_.fill(0.0);
    ringPosition_ = 0;
    planStale_ = true;
}

void EqBandEngine::applyBand(int b, const EqBandSettings& s, bool applies, int channelMode) {
    if (!validBand(b)) return;
    planStale_ = true;
    EqBand& band = bands_[static_cast<std::size_t>(b)];
    band.enabled = s.enabled && applies;
    CorvaneEQ::configureBand(band, s.shape, s.frequency, s.gain, s.q, s.slope, sampleRate_);
    if (channelMode != band.channelMode) {
        band.channelMode = channelMode;
        band.resetState();
    }
    if (s.dynamicsOn != band.dynamicsOn) {
        band.dynamicsOn = s.dynamicsOn;
        band.resetState();
    }
    storeDynamics(band, s.threshold, s.ratio, s.attack, s.release, s.range, s.sidechainSource, s.direction,
                  s.sidechainBus);
}

void EqBandEngine::configureBand(int b, int shape, double frequency, double gain, double q, int slope) {
    if (!validBand(b)) return;
    planStale_ = true;
    CorvaneEQ::configureBand(bands_[static_cast<std::size_t>(b)], shape, frequency, gain, q, slope, sampleRate_);
}

void EqBandEngine::setBandEnabled(int b, bool enabled) {
    if (!validBand(b)) return;
    bands_[static_cast<std::size_t>(b)].enabled = enabled;
    planStale_ = true;
}

void EqBandEngine::setBandChannelMode(int b, int channelMode) {
    if (!validBand(b)) return;
    planStale_ = true;
    EqBand& band = bands_[static_cast<std::size_t>(b)];
    if (band.channelMode == channelMode) return;
    band.channelMode = channelMode;
    band.resetState();
}

void EqBandEngine::setBandDynamicsOn(int b, bool on) {
    if (!validBand(b)) return;
    planStale_ = true;
    EqBand& band = bands_[static_cast<std::size_t>(b)];
    if (band.dynamicsOn == on) return;
    band.dynamicsOn = on;
    band.resetState();
}

void EqBandEngine::setBandDynamics(int b, double threshold, double ratio, double attack, double release,
                                   double range, int sidechainSource, int direction, int sidechainBus) {
    if (!validBand(b)) return;
    storeDynamics(bands_[static_cast<std::size_t>(b)], threshold, ratio, attack, release, range, sidechainSource,
                  direction, sidechainBus);
}

void EqBandEngine::setMatched(bool on) {
    for (EqBand& band : bands_) band.matched = on;
}

void EqBandEngine::setLookAhead(int samples) { lookAhead_ = std::clamp(samples, 0, kMaxLookAhead); }

void EqBandEngine::setInsertFlag(int b, bool on) {
    if (!validBand(b)) return;
    insertFlags_[static_cast<std::size_t>(b)] = on;
    planStale_ = true;
}

bool EqBandEngine::insertFlag(int b) const { return validBand(b) && insertFlags_[static_cast<std::size_t>(b)]; }

void EqBandEngine::setInsertActive(bool active) {
    if (active && !insertActive_) {
        for (EqBand& band : bands_) {
            for (int c = 0; c < 2; ++c) {
                std::copy(std::begin(band.states[c]), std::end(band.states[c]), std::begin(band.lookAheadStates[c]));
                band.lookAheadOnePoleStates[c] = band.onePoleStates[c];
            }
        }
    }
    insertActive_ = active;
}

double EqBandEngine::detectorInput(const EqBand& band, double left, double right, const EqSidechainPairs& sidechains,
                                   int sampleIndex) const {
    if (band.sidechainSource == kSidechainExternal) {
        const EqChannelPair& pair = sidechains[static_cast<std::size_t>(band.sidechainBus)];
        if (!pair.left || !pair.right) return 0.0;
        const float sum = pair.left[sampleIndex] + pair.right[sampleIndex];
        return finiteOrZero(sum / 2.0);
    }
    switch (band.channelMode) {
    case kChannelLeft: return left;
    case kChannelRight: return right;
    case kChannelSide: return (left - right) / 2.0;
    default: return (left + right) / 2.0;
    }
}

void EqBandEngine::lookAheadPass(double l, double r) {
    EqBandInsert& insert = *insert_;
    for (int b = 0; b < kBandCount; ++b) {
        EqBand& band = bands_[static_cast<std::size_t>(b)];
        if (!band.enabled) continue;
        const bool flagged = insertFlags_[static_cast<std::size_t>(b)];
        throughChannelMode(
            band.channelMode, l, r, [&](int c, double x) { return band.tickLookAhead(c, x); },
            [&](int c, double in, double out) {
                if (flagged) insert.processBand(b, c, in, out);
                return out;
            });
    }
}

void EqBandEngine::rebuildPlan() {
    planSize_ = 0;
    enabledCount_ = 0;
    for (int b = 0; b < kBandCount; ++b) {
        EqBand& band = bands_[static_cast<std::size_t>(b)];
        if (!band.enabled) continue;
        enabled_[static_cast<std::size_t>(enabledCount_++)] = b;
        gainReductionOut_[static_cast<std::size_t>(b)] = static_cast<float>(band.gainReduction);
        referenceLevelOut_[static_cast<std::size_t>(b)] = static_cast<float>(band.referenceLevel);
        const bool flagged = insert_ && insertFlags_[static_cast<std::size_t>(b)];
        const bool plain = !band.onePole && !band.dynamicsOn && !flagged &&
                           (band.channelMode < kChannelLeft || band.channelMode > kChannelSide);
        if (plain && band.sectionCount == 0) continue;  // passes audio unchanged
        plan_[static_cast<std::size_t>(planSize_++)] = {&band, b, plain ? band.sectionCount : -1};
    }
    planStale_ = false;
}

EqBandEngine::Sample EqBandEngine::runBand(int b, EqBand& band, double L, double R,
                                           const EqSidechainPairs& sidechains, int sampleIndex) {
    EqBandInsert* const insert = insertFlags_[static_cast<std::size_t>(b)] ? insert_ : nullptr;
    if (band.dynamicsOn) {
        band.tickDynamics(detectorInput(band, L, R, sidechains, sampleIndex));
        gainReductionOut_[static_cast<std::size_t>(b)] = static_cast<float>(band.gainReduction);
        referenceLevelOut_[static_cast<std::size_t>(b)] = static_cast<float>(band.referenceLevel);
        if (publish_) publishBand(static_cast<std::size_t>(b));
    }
    throughChannelMode(
        band.channelMode, L, R, [&](int c, double x) { return band.tick(c, x); },
        [&](int c, double in, double out) { return insert ? insert->applyBand(b, c, in, out) : out; });
    return {L, R};
}

void EqBandEngine::publishBand(std::size_t b) {
    liveData_->bandGainReductions()[b].store(gainReductionOut_[b], std::memory_order_relaxed);
    liveData_->bandReferenceLevels()[b].store(referenceLevelOut_[b], std::memory_order_relaxed);
}

void EqBandEngine::publishStaticBands() {
    samplesSinceStaticPublish_ = 0;
    if (!publish_) return;
    for (int i = 0; i < enabledCount_; ++i) {
        const std::size_t b = static_cast<std::size_t>(enabled_[static_cast<std::size_t>(i)]);
        if (!bands_[b].dynamicsOn) publishBand(b);
    }
}

void EqBandEngine::processBandsStereo(double& left, double& right, const EqSidechainPairs& sidechains,
                                      int sampleIndex) {
    if (planStale_) {
        rebuildPlan();
        samplesSinceStaticPublish_ = kStaticPublishInterval;  // publish the new values now
    }
    double L = finiteOrZero(left), R = finiteOrZero(right);
    ringLeft_[static_cast<std::size_t>(ringPosition_)] = L;
    ringRight_[static_cast<std::size_t>(ringPosition_)] = R;
    if (insertActive_ && insert_) {
        insert_->beginSample();
        lookAheadPass(L, R);
        int delayed = ringPosition_ - lookAhead_;
        if (delayed < 0) delayed += kRingSize;
        L = ringLeft_[static_cast<std::size_t>(delayed)];
        R = ringRight_[static_cast<std::size_t>(delayed)];
    }
    if (++ringPosition_ == kRingSize) ringPosition_ = 0;
    if (++samplesSinceFlush_ == kFlushInterval) clearSubnormalStates();

    for (int i = 0; i < planSize_; ++i) {
        const Step& step = plan_[static_cast<std::size_t>(i)];
        if (step.sections < 0) {
            // By value: a reference would keep L and R in memory through
            // the whole chain.
            const Sample out = runBand(step.index, *step.band, L, R, sidechains, sampleIndex);
            L = out.left;
            R = out.right;
            continue;
        }
        step.band->runStereoSections(step.sections, L, R);  // a plain Stereo band
    }
    // A band without dynamics publishes constants: they are stored when
    // the plan changes and then refreshed every few samples rather than
    // every sample, which would add half again to a chain of plain bells.
    if (++samplesSinceStaticPublish_ >= kStaticPublishInterval) publishStaticBands();

    if (!(std::isfinite(L) && std::isfinite(R))) {
        recoverFromNonFinite();
        L = R = 0.0;
    }
    left = L;
    right = R;
}

double EqBandEngine::processBandsMono(double x) {
    if (planStale_) rebuildPlan();
    x = finiteOrZero(x);
    for (int i = 0; i < enabledCount_; ++i)
        x = bands_[static_cast<std::size_t>(enabled_[static_cast<std::size_t>(i)])].tick(0, x);
    if (!std::isfinite(x)) {
        recoverFromNonFinite();
        x = 0.0;
    }
    if (++samplesSinceFlush_ == kFlushInterval) clearSubnormalStates();
    return x;
}

void EqBandEngine::measureBandDynamics(double left, double right, const EqSidechainPairs& sidechains,
                                       int sampleIndex) {
    if (planStale_) rebuildPlan();
    const double L = finiteOrZero(left), R = finiteOrZero(right);
    for (int i = 0; i < enabledCount_; ++i) {
        const std::size_t b = static_cast<std::size_t>(enabled_[static_cast<std::size_t>(i)]);
        EqBand& band = bands_[b];
        if (!band.dynamicsOn) continue;
        band.tickDynamics(detectorInput(band, L, R, sidechains, sampleIndex));
        gainReductionOut_[b] = static_cast<float>(band.gainReduction);
        referenceLevelOut_[b] = static_cast<float>(band.referenceLevel);
        if (publish_) publishBand(b);
    }
    if (++samplesSinceFlush_ == kFlushInterval) clearSubnormalStates();
}

void EqBandEngine::clearSubnormalStates() {
    samplesSinceFlush_ = 0;
    for (EqBand& band : bands_) {
        if (!band.enabled) continue;
        for (int c = 0; c < 2; ++c) {
            for (int i = 0; i < band.sectionCount; ++i) {
                flushTiny(band.states[c][i]);
                flushTiny(band.lookAheadStates[c][i]);
            }
            flushTiny(band.onePoleStates[c]);
            flushTiny(band.lookAheadOnePoleStates[c]);
        }
        flushTiny(band.detectorState);
    }
}

void EqBandEngine::recoverFromNonFinite() {
    for (EqBand& band : bands_) band.resetState();
    planStale_ = true;
}

}  // namespace CorvaneEQ
