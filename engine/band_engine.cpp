#include "engine/band_engine.h"

#include "engine/band_design.h"
#include "engine/decibels.h"
#include "engine/finite.h"

#include <algorithm>
#include <cmath>

namespace CorvaneEQ {

namespace {

// Lower bounds that also catch NaN.
double atLeast(double x, double lo) { return x >= lo ? x : lo; }

bool validBand(int b) { return b >= 0 && b < kBandCount; }

// Far below anything a float output can show (its smallest subnormal is
// 1.4e-45) and far above the double subnormals, where every operation on a
// decaying state would cost a hundred times more.
constexpr double kStateFloor = 1e-200;

// Without a branch, so that the loops over states vectorise.
void flushTiny(double& x) { x = std::fabs(x) < kStateFloor ? 0.0 : x; }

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
    band.updateDynamicsTiming(band.sampleRate);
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

// What a dynamic band's main pass changes besides its states, between a
// band and its saved copy (the same field names on both).
template <class From, class To>
void copyDynamics(const From& from, To& to, int sections) {
    std::copy_n(from.sections, sections, to.sections);
    to.envelope = from.envelope;
    to.referenceLevel = from.referenceLevel;
    to.dynamicGain = from.dynamicGain;
    to.gainReduction = from.gainReduction;
    to.sectionGain = from.sectionGain;
    to.holdCounter = from.holdCounter;
}

}  // namespace

EqBandEngine::EqBandEngine() : liveData_(&EqLiveData::instance()) {}

void EqBandEngine::reset(double sampleRate) {
    sampleRate_ = designSampleRate(sampleRate);
    for (EqBand& band : bands_) band.resetState();
    ringLeft_.fill(0.0);
    ringRight_.fill(0.0);
    ringPosition_ = 0;
    planStale_ = true;
}

void EqBandEngine::setBand(int b, const EqBandSettings& s, bool applies, int channelMode) {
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
    band.updateDynamicGain();
}

void EqBandEngine::configureBand(int b, int shape, double frequency, double gain, double q, int slope) {
    if (!validBand(b)) return;
    planStale_ = true;
    EqBand& band = bands_[static_cast<std::size_t>(b)];
    CorvaneEQ::configureBand(band, shape, frequency, gain, q, slope, sampleRate_);
    band.updateDynamicGain();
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
    rebuildBlockOps();
    rebuildRunningStates();
    planStale_ = false;
}

void EqBandEngine::rebuildRunningStates() {
    runningStateCount_ = 0;
    runningOnePoleCount_ = 0;
    dynamicBandCount_ = 0;
    for (int i = 0; i < planSize_; ++i) {
        EqBand& band = *plan_[static_cast<std::size_t>(i)].band;
        for (int c = 0; c < 2; ++c) {
            if (band.onePole) {
                runningOnePoles_[static_cast<std::size_t>(runningOnePoleCount_++)] = &band.onePoleStates[c];
                continue;
            }
            for (int k = 0; k < band.sectionCount; ++k)
                runningStates_[static_cast<std::size_t>(runningStateCount_++)] = &band.states[c][k];
        }
        if (!band.dynamicsOn) continue;
        runningStates_[static_cast<std::size_t>(runningStateCount_++)] = &band.detectorState;
        dynamicBands_[static_cast<std::size_t>(dynamicBandCount_++)] = plan_[static_cast<std::size_t>(i)].index;
    }
}

void EqBandEngine::addBlockOp(BlockOp::Kind kind, EqPairHalves halves, int first, int count) {
    if (kind == BlockOp::kSections && blockOpCount_ > 0) {
        BlockOp& last = blockOps_[static_cast<std::size_t>(blockOpCount_ - 1)];
        if (last.kind == BlockOp::kSections && last.halves == halves && last.first + last.count == first) {
            last.count += count;  // one run across bands
            return;
        }
    }
    blockOps_[static_cast<std::size_t>(blockOpCount_++)] = {kind, halves, first, count};
}

void EqBandEngine::rebuildBlockOps() {
    blockOpCount_ = 0;
    packedSectionCount_ = 0;
    packedOnePoleCount_ = 0;
    insertInPlan_ = false;
    idleSectionState_ = {};
    idleOnePoleState_ = 0.0;
    for (int i = 0; i < planSize_; ++i) {
        const Step& step = plan_[static_cast<std::size_t>(i)];
        EqBand& band = *step.band;
        const bool flagged = insert_ && insertFlags_[static_cast<std::size_t>(step.index)];
        insertInPlan_ = insertInPlan_ || flagged;
        if (band.dynamicsOn || flagged) {
            addBlockOp(BlockOp::kPerSampleBand, EqPairHalves::kBoth, step.index, 1);
            continue;
        }
        const int mode = band.channelMode;
        const bool midSide = mode == kChannelMid || mode == kChannelSide;
        const EqPairHalves halves = mode == kChannelLeft || mode == kChannelMid    ? EqPairHalves::kFirst
                              : mode == kChannelRight || mode == kChannelSide ? EqPairHalves::kSecond
                                                                              : EqPairHalves::kBoth;
        const bool first = halves != EqPairHalves::kSecond, second = halves != EqPairHalves::kFirst;
        if (midSide) addBlockOp(BlockOp::kToMidSide, EqPairHalves::kBoth, 0, 0);
        if (band.onePole) {
            EqPackedOnePole& p = packedOnePoles_[static_cast<std::size_t>(packedOnePoleCount_)];
            p.g = band.onePoleG;
            p.lowCut = band.shape == kShapeLowCut;
            p.state[0] = first ? &band.onePoleStates[0] : &idleOnePoleState_;
            p.state[1] = second ? &band.onePoleStates[1] : &idleOnePoleState_;
            addBlockOp(BlockOp::kOnePole, halves, packedOnePoleCount_++, 1);
        } else if (band.sectionCount > 0) {
            const EqSectionCoefs identity{};
            for (int k = 0; k < band.sectionCount; ++k) {
                EqPackedSection& p = packedSections_[static_cast<std::size_t>(packedSectionCount_ + k)];
                const EqSectionCoefs& l = first ? band.sections[k] : identity;
                const EqSectionCoefs& r = second ? band.sections[k] : identity;
                p = {{l.b0, r.b0}, {l.b1, r.b1}, {l.b2, r.b2}, {l.a1, r.a1}, {l.a2, r.a2},
                     {first ? &band.states[0][k] : &idleSectionState_, second ? &band.states[1][k] : &idleSectionState_}};
            }
            addBlockOp(BlockOp::kSections, halves, packedSectionCount_, band.sectionCount);
            packedSectionCount_ += band.sectionCount;
        }
        if (midSide) addBlockOp(BlockOp::kFromMidSide, EqPairHalves::kBoth, 0, 0);
    }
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

void EqBandEngine::processBandsStereoBlock(double* left, double* right, int count,
                                           const EqSidechainPairs& sidechains, int firstSampleIndex) {
    if (left == nullptr || right == nullptr) return;
    for (int done = 0; done < count;) {
        if (planStale_) {
            rebuildPlan();
            samplesSinceStaticPublish_ = kStaticPublishInterval;  // publish the new values now
        }
        // Runs end where the subnormal states are cleared, so that the
        // clearing falls before a run's first sample as it falls before
        // that sample's main pass.
        const bool flushFirst = samplesSinceFlush_ == kFlushInterval - 1;
        const int room = flushFirst ? kMaxRun : kFlushInterval - 1 - samplesSinceFlush_;
        const int n = std::min(count - done, room);
        runBlock(left + done, right + done, n, flushFirst, sidechains, firstSampleIndex + done);
        done += n;
    }
}

void EqBandEngine::runBlock(double* left, double* right, int count, bool flushFirst,
                            const EqSidechainPairs& sidechains, int firstSampleIndex) {
    if (insertInPlan_ || (insertActive_ && insert_)) {
        for (int n = 0; n < count; ++n) processBandsStereo(left[n], right[n], sidechains, firstSampleIndex + n);
        return;
    }
    saveRunningState();
    // With no filter to run the block only passes the look-ahead rings.
    const bool filtering = blockOpCount_ > 0;
    double* frames = frames_.data();
    for (int n = 0; n < count;) {
        const int run = std::min(count - n, kRingSize - ringPosition_);
        const std::size_t at = static_cast<std::size_t>(ringPosition_);
        if (filtering) {
            packFrames(left + n, right + n, frames + 2 * n, run, &ringLeft_[at], &ringRight_[at]);
        } else {
            sanitiseFrames(left + n, right + n, run, &ringLeft_[at], &ringRight_[at]);
        }
        ringPosition_ = (ringPosition_ + run) % kRingSize;
        n += run;
    }
    if (flushFirst) {
        clearSubnormalStates();
        samplesSinceFlush_ = count - 1;
    } else {
        samplesSinceFlush_ += count;
    }

    if (filtering) runBlockOps(count, sidechains, firstSampleIndex);

    if (filtering && !unpackFrames(frames, left, right, count)) {
        // Rare enough to pay for twice: the per-sample path clears the
        // states at the very sample that went wrong. The rings still hold
        // the block's input.
        const int first = savedRingPosition_;
        restoreRunningState();
        for (int n = 0; n < count; ++n) {
            const std::size_t at = static_cast<std::size_t>((first + n) % kRingSize);
            left[n] = ringLeft_[at];
            right[n] = ringRight_[at];
            processBandsStereo(left[n], right[n], sidechains, firstSampleIndex + n);
        }
        return;
    }
    // The constants of bands without dynamics, at the samples where the
    // per-sample path stores them.
    const int firstPublish = std::max(0, kStaticPublishInterval - 1 - samplesSinceStaticPublish_);
    if (firstPublish < count) {
        publishStaticBands();
        samplesSinceStaticPublish_ = (count - 1 - firstPublish) % kStaticPublishInterval;
    } else {
        samplesSinceStaticPublish_ += count;
    }
}

void EqBandEngine::runBlockOps(int count, const EqSidechainPairs& sidechains, int firstSampleIndex) {
    double* frames = frames_.data();
    for (int i = 0; i < blockOpCount_; ++i) {
        const BlockOp& op = blockOps_[static_cast<std::size_t>(i)];
        switch (op.kind) {
        case BlockOp::kSections:
            runPackedSections(&packedSections_[static_cast<std::size_t>(op.first)], op.count, op.halves, frames, count);
            break;
        case BlockOp::kOnePole:
            runPackedOnePole(packedOnePoles_[static_cast<std::size_t>(op.first)], op.halves, frames, count);
            break;
        case BlockOp::kToMidSide: toMidSide(frames, count); break;
        case BlockOp::kFromMidSide: fromMidSide(frames, count); break;
        case BlockOp::kPerSampleBand: {
            EqBand& band = bands_[static_cast<std::size_t>(op.first)];
            for (int n = 0; n < count; ++n) {
                const Sample out = runBand(op.first, band, frames[2 * n], frames[2 * n + 1], sidechains,
                                           firstSampleIndex + n);
                frames[2 * n] = out.left;
                frames[2 * n + 1] = out.right;
            }
            break;
        }
        }
    }
}

void EqBandEngine::saveRunningState() {
    savedRingPosition_ = ringPosition_;
    savedSamplesSinceFlush_ = samplesSinceFlush_;
    savedSamplesSinceStaticPublish_ = samplesSinceStaticPublish_;
    for (int i = 0; i < runningStateCount_; ++i)
        savedStates_[static_cast<std::size_t>(i)] = *runningStates_[static_cast<std::size_t>(i)];
    for (int i = 0; i < runningOnePoleCount_; ++i)
        savedOnePoles_[static_cast<std::size_t>(i)] = *runningOnePoles_[static_cast<std::size_t>(i)];
    for (int i = 0; i < dynamicBandCount_; ++i) {
        const EqBand& band = bands_[static_cast<std::size_t>(dynamicBands_[static_cast<std::size_t>(i)])];
        copyDynamics(band, savedDynamics_[static_cast<std::size_t>(i)], band.sectionCount);
    }
}

void EqBandEngine::restoreRunningState() {
    ringPosition_ = savedRingPosition_;
    samplesSinceFlush_ = savedSamplesSinceFlush_;
    samplesSinceStaticPublish_ = savedSamplesSinceStaticPublish_;
    for (int i = 0; i < runningStateCount_; ++i)
        *runningStates_[static_cast<std::size_t>(i)] = savedStates_[static_cast<std::size_t>(i)];
    for (int i = 0; i < runningOnePoleCount_; ++i)
        *runningOnePoles_[static_cast<std::size_t>(i)] = savedOnePoles_[static_cast<std::size_t>(i)];
    for (int i = 0; i < dynamicBandCount_; ++i) {
        EqBand& band = bands_[static_cast<std::size_t>(dynamicBands_[static_cast<std::size_t>(i)])];
        copyDynamics(savedDynamics_[static_cast<std::size_t>(i)], band, band.sectionCount);
    }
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
    for (int i = 0; i < runningStateCount_; ++i) flushTiny(*runningStates_[static_cast<std::size_t>(i)]);
    for (int i = 0; i < runningOnePoleCount_; ++i) flushTiny(*runningOnePoles_[static_cast<std::size_t>(i)]);
    // Idle look-ahead states are overwritten when the insert starts.
    if (!insertActive_) return;
    for (int i = 0; i < planSize_; ++i) {
        EqBand& band = *plan_[static_cast<std::size_t>(i)].band;
        for (int c = 0; c < 2; ++c) {
            for (int k = 0; k < band.sectionCount; ++k) flushTiny(band.lookAheadStates[c][k]);
            flushTiny(band.lookAheadOnePoleStates[c]);
        }
    }
}

void EqBandEngine::recoverFromNonFinite() {
    for (EqBand& band : bands_) band.resetState();
    planStale_ = true;
}

}  // namespace CorvaneEQ
