/*
 * Runs a chain of EQ bands over audio, either sample by sample or in blocks meant to give the same
 * bits. Setters change the bands and mark the plan stale where it depends on them; the next
 * processing call rebuilds it as a list of steps, a list of block operations on packed
 * coefficients, and lists of the states in use. The block path saves those states first, and when
 * its output is not finite it restores them and replays the input from the rings through the
 * per-sample path. Sample counters shared by the paths keep the flushing of tiny states and the
 * publishing of meter values at the same positions.
 */
#include "engine/band_engine.h"

#include "engine/band_design.h"
#include "engine/decibels.h"
#include "engine/detector_level.h"
#include "engine/finite.h"
#include "engine/sample_level.h"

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

// The bounds keep the later arithmetic defined: a ratio of at least 1 holds 1 - 1/ratio within
// 0..1, and 0.1 ms keeps the divisor of the attack and release exponents above zero. A NaN lands
// on the bound, so a NaN ratio becomes 1 and changes no gain. The timing uses the rate stored in
// the band, which is why setBand configures the band first.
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
    // Mid filters with channel 0 and Side with channel 1, and the other component passes
    // unchanged. With l = 1 and r = 0.5, m is 0.75 and d is 0.25; a Mid filter that halves its
    // input gives y = 0.375, so l = 0.625 and r = 0.125, still 0.5 apart.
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
    // The sections belong to the copy because a redesign at a hold boundary overwrites them.
    // Filter and detector states are not copied here: saveRunningState and restoreRunningState
    // move those through runningStates_.
    std::copy_n(from.sections, sections, to.sections);
    to.envelope = from.envelope;
    to.referenceLevel = from.referenceLevel;
    to.dynamicGain = from.dynamicGain;
    to.gainReduction = from.gainReduction;
    to.sectionGain = from.sectionGain;
    to.holdCounter = from.holdCounter;
}

// One dynamic band over a run of interleaved frames, with the bits of
// runBand on each frame in turn: tickDynamics on the band's input (key: an
// External band's detector input, nullptr for its own signal), a redesign
// at each hold boundary, then the sections in channel mode Mode. Without
// Filter only the detector runs (measureBandDynamics). levels holds a run.
//
// The detector reads only the band's input, so it runs over the whole run
// first and the logarithms of its levels are taken at once, vectorised;
// the envelope and the filter, two independent recurrences, then share one
// pass, the running values in locals between the boundaries. A detector
// that goes non-finite is cleared at the next boundary, which this order
// cannot do: such a run (hostile input only) goes through tickDynamics.
template <int Mode, bool Filter, bool Single>
void dynamicBandPass(EqBand& band, double* frames, int count, const double* key, double* levels) {
    // Must select the same signal as detectorInput, or the block and per-sample paths drift apart.
    // It reads the band's input from frames, so a frame has to be detected before advance
    // overwrites it with the filtered value.
    const auto input = [key, frames](int n) {
        const double L = frames[2 * n], R = frames[2 * n + 1];
        return key                     ? key[n]
               : Mode == kChannelLeft  ? L
               : Mode == kChannelRight ? R
               : Mode == kChannelSide  ? (L - R) / 2.0
                                       : (L + R) / 2.0;
    };
    const EqSectionCoefs det = band.detector;
    EqSectionState ds = band.detectorState;
    double infinities = 0.0;  // y - y over a chunk's outputs: 0 while all are finite
    const auto detect = [&](int n) {
        const double x = input(n);
        const double y = det.b0 * x + ds.z1;
        ds.z1 = det.b1 * x - det.a1 * y + ds.z2;
        ds.z2 = det.b2 * x - det.a2 * y;
        levels[n] = std::fabs(y);
        // y - y is 0 for a finite y and NaN for an infinity or a NaN, and a NaN stays in the sum.
        // One test per chunk therefore covers all its outputs without a branch at each sample.
        infinities += y - y;
    };
    // The definition itself from sample first on, the detector from saved.
    const auto definition = [&](int first, const EqSectionState& saved) {
        // Works on the band's own fields, not on the locals of the fast pass, so values already
        // advanced must be written back before this is called. The frames from first on must still
        // hold the unfiltered input.
        band.detectorState = saved;
        for (int n = first; n < count; ++n) {
            band.tickDynamics(input(n));
            if constexpr (!Filter) continue;
            double L = frames[2 * n], R = frames[2 * n + 1];
            throughChannelMode(
                Mode, L, R, [&](int c, double x) { return band.tick(c, x); },
                [](int, double, double out) { return out; });
            frames[2 * n] = L;
            frames[2 * n + 1] = R;
        }
    };

    // One section (a bell, a shelf at the lowest slope) with constant
    // indices, so that its states stay in registers across samples.
    const int sections = !Filter ? 0 : Single ? 1 : band.sectionCount;
    double envelope = band.envelope, reference = band.referenceLevel;
    const double attack = band.attackCoef, release = band.releaseCoef, referenceCoef = band.referenceCoef;
    const std::int32_t holdSamples = band.holdSamples;
    std::int32_t hold = band.holdCounter;
    // Coefficients are copied like the states, so a redesign, which writes band.sections, has no
    // effect on this pass until advance reloads them.
    EqSectionCoefs c[kMaxSections];
    EqSectionState s0[kMaxSections], s1[kMaxSections];
    for (int k = 0; k < sections; ++k) {
        c[k] = band.sections[k];
        s0[k] = band.states[0][k];
        s1[k] = band.states[1][k];
    }
    // Runs the cascade on one channel, each section's output feeding the next. z1 has to be
    // updated before z2, because it takes in the z2 of the previous sample.
    const auto one = [&](EqSectionState* st, double x) {
        for (int k = 0; k < sections; ++k) {
            const double y = c[k].b0 * x + st[k].z1;
            st[k].z1 = c[k].b1 * x - c[k].a1 * y + st[k].z2;
            st[k].z2 = c[k].b2 * x - c[k].a2 * y;
            x = y;
        }
        return x;
    };
    const auto advance = [&](int n) {
        const double level = levels[n];
        // Both candidates, then a select: on noise the choice between attack
        // and release flips unpredictably, and taking it after the multiply
        // keeps the comparison off the envelope's critical path (the same
        // product either way, so the same bits).
        const double above = envelope - level;
        const double attacked = above * attack + level, released = above * release + level;
        envelope = level > envelope ? attacked : released;
        reference = (reference - level) * referenceCoef + level;
        // The redesign comes before the filtering of the same sample, as in runBand, where
        // tickDynamics runs ahead of tick. With holdSamples 48 and hold at 47, this sample is
        // already filtered with the new sections.
        if (++hold >= holdSamples) [[unlikely]] {
            hold = 0;
            // updateDynamicGain reads the band's fields, so the running values go back first. Only
            // the sections are reloaded afterwards: the method leaves the envelope and reference
            // alone while they and the detector state are finite, which the chunk checks ensure.
            band.envelope = envelope;
            band.referenceLevel = reference;
            band.holdCounter = 0;
            band.updateDynamicGain();
            for (int k = 0; k < sections; ++k) c[k] = band.sections[k];
        }
        if constexpr (!Filter) return;
        double L = frames[2 * n], R = frames[2 * n + 1];
        if constexpr (Mode == kChannelLeft) {
            frames[2 * n] = one(s0, L);
        } else if constexpr (Mode == kChannelRight) {
            frames[2 * n + 1] = one(s1, R);
        } else if constexpr (Mode == kChannelMid) {
            const double m = (L + R) / 2.0, d = (L - R) / 2.0;
            const double v = one(s0, m);
            frames[2 * n] = v + d;
            frames[2 * n + 1] = v - d;
        } else if constexpr (Mode == kChannelSide) {
            const double m = (L + R) / 2.0, d = (L - R) / 2.0;
            const double v = one(s1, d);
            frames[2 * n] = m + v;
            frames[2 * n + 1] = m - v;
        } else {
            // Both channels in one loop: two independent recurrences.
            for (int k = 0; k < sections; ++k) {
                const double yl = c[k].b0 * L + s0[k].z1;
                const double yr = c[k].b0 * R + s1[k].z1;
                s0[k].z1 = c[k].b1 * L - c[k].a1 * yl + s0[k].z2;
                s1[k].z1 = c[k].b1 * R - c[k].a1 * yr + s1[k].z2;
                s0[k].z2 = c[k].b2 * L - c[k].a2 * yl;
                s1[k].z2 = c[k].b2 * R - c[k].a2 * yr;
                L = yl;
                R = yr;
            }
            frames[2 * n] = L;
            frames[2 * n + 1] = R;
        }
    };
    // The detector state is left out on purpose. On a normal end the caller stores ds, and on an
    // early exit definition installs the saved state, since ds has by then run through a chunk
    // that is to be repeated.
    const auto writeBack = [&] {
        band.envelope = envelope;
        band.referenceLevel = reference;
        band.holdCounter = hold;
        for (int k = 0; k < sections; ++k) {
            band.states[0][k] = s0[k];
            band.states[1][k] = s1[k];
        }
    };
    // A chunk's detector outputs are good when they and the state after
    // them are finite (a boundary's check reads that state); a detector
    // that goes non-finite is cleared at the next boundary, which running
    // ahead cannot do, so from that chunk on the definition runs instead
    // (hostile input only).
    const auto chunkFinite = [&] {
        const bool finite = infinities == 0.0 && std::isfinite(ds.z1 + ds.z2);
        infinities = 0.0;
        return finite;
    };

    // The detector runs a chunk ahead of the envelope and the filter, in
    // the same loop: the three recurrences are independent, so their
    // latencies overlap, and each chunk's logarithms are taken at once,
    // vectorised, in between.
    constexpr int kChunk = 32;
    // updateDynamicGain would clear such an envelope at the next boundary, but only in the band's
    // fields, and the local copies would never see it. Nothing has advanced yet, so the whole run
    // can go through definition with no write-back.
    if (!std::isfinite(envelope + reference)) {
        definition(0, ds);
        return;
    }
    EqSectionState saved = ds;
    int ahead = std::min(count, kChunk);
    for (int n = 0; n < ahead; ++n) detect(n);
    if (!chunkFinite()) {
        definition(0, saved);
        return;
    }
    // With 80 samples, the first 32 are detected before the loop. Pass one detects 32..63 while
    // advancing 0..31; pass two detects 64..79 while advancing 32..47, then advances 48..63 alone;
    // pass three only advances 64..79. Detection thus stays ahead of the filter that overwrites
    // the frames.
    for (int start = 0; start < count;) {
        const int end = ahead;  // of this chunk, whose levels are ready
        detectorLevelsDb(levels + start, levels + start, end - start);
        band.detectorState = ds;  // what the boundaries' check reads: finite
        // The detector state after sample end - 1. If the chunk detected next turns out
        // non-finite, definition restarts it from here.
        saved = ds;
        ahead = std::min(count, end + kChunk);
        const int both = ahead - end;  // never more than this chunk
        for (int i = 0; i < both; ++i) {
            detect(end + i);
            advance(start + i);
        }
        // The chunk detected alongside may be shorter than this one, or empty at the end of the
        // run, so the remaining samples are advanced without a partner.
        for (int n = start + both; n < end; ++n) advance(n);
        if (!chunkFinite()) {
            // The current chunk is complete and valid, so its envelope, hold count and filter
            // states are kept. Only the samples from end on, not yet filtered, are run again.
            writeBack();
            definition(end, saved);
            return;
        }
        start = end;
    }
    band.detectorState = ds;
    writeBack();
}

template <int Mode, bool Filter>
void runDynamicBandIn(EqBand& band, double* frames, int count, const double* key, double* levels) {
    // Makes the section count a compile-time choice. In a measuring pass no section runs, so the
    // count is not looked at.
    if (Filter && band.sectionCount == 1)
        dynamicBandPass<Mode, Filter, true>(band, frames, count, key, levels);
    else
        dynamicBandPass<Mode, Filter, false>(band, frames, count, key, levels);
}

template <bool Filter>
void runDynamicBand(EqBand& band, double* frames, int count, const double* key, double* levels) {
    // Picks the channel mode once per run instead of once per sample. Values outside the four
    // named modes run as Stereo, the same rule as in throughChannelMode.
    switch (band.channelMode) {
        case kChannelLeft: runDynamicBandIn<kChannelLeft, Filter>(band, frames, count, key, levels); return;
        case kChannelRight: runDynamicBandIn<kChannelRight, Filter>(band, frames, count, key, levels); return;
        case kChannelMid: runDynamicBandIn<kChannelMid, Filter>(band, frames, count, key, levels); return;
        case kChannelSide: runDynamicBandIn<kChannelSide, Filter>(band, frames, count, key, levels); return;
        default: runDynamicBandIn<kChannelStereo, Filter>(band, frames, count, key, levels); return;
    }
}

}  // namespace

EqBandEngine::EqBandEngine() : liveData_(&EqLiveData::instance()) {}

// Clears history but designs nothing. The new rate enters a band through setBand or configureBand,
// so those calls have to follow a change of rate.
void EqBandEngine::reset(double sampleRate) {
    sampleRate_ = designSampleRate(sampleRate);
    for (EqBand& band : bands_) band.resetState();
    ringLeft_.fill(0.0);
    ringRight_.fill(0.0);
    ringPosition_ = 0;
    planStale_ = true;
}

// Takes over a full set of settings in a fixed order: design first, then resets where the signal
// path changed, then the dynamics values, and last the gain that depends on all of them. Channel
// mode and dynamicsOn reset the states only when they differ, so repeated calls with the same
// values do not interrupt the audio.
void EqBandEngine::setBand(int b, const EqBandSettings& s, bool applies, int channelMode) {
    if (!validBand(b)) return;
    planStale_ = true;
    EqBand& band = bands_[static_cast<std::size_t>(b)];
    band.enabled = s.enabled && applies;
    CorvaneEQ::configureBand(band, s.shape, s.frequency, s.gain, s.q, s.slope, sampleRate_);
    if (channelMode != band.channelMode) {
        band.channelMode = channelMode;
        // The stored states are the history of another signal, for instance of the left channel
        // where the filter now gets the mid. Carrying on from them would mix the two.
        band.resetState();
    }
    if (s.dynamicsOn != band.dynamicsOn) {
        band.dynamicsOn = s.dynamicsOn;
        band.resetState();
    }
    storeDynamics(band, s.threshold, s.ratio, s.attack, s.release, s.range, s.sidechainSource, s.direction,
                  s.sidechainBus);
    // Applies the new gain, threshold and ratio now rather than at the next hold boundary, working
    // from the envelope measured so far. With dynamics off or a shape without gain it returns at
    // once.
    band.updateDynamicGain();
}

// Changes the design only and leaves channel mode and dynamics settings alone. The dynamic gain is
// computed again because it starts from the static gain that has just changed.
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
    // Setting the same mode again must not reset the filters, so a caller may repeat it while
    // audio runs.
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

// Does not mark the plan stale, because the plan holds none of these values: the side-chain source
// and bus are read again for each sample or run, and threshold, ratio and range at the next hold
// boundary.
void EqBandEngine::setBandDynamics(int b, double threshold, double ratio, double attack, double release, double range,
                                   int sidechainSource, int direction, int sidechainBus) {
    if (!validBand(b)) return;
    storeDynamics(bands_[static_cast<std::size_t>(b)], threshold, ratio, attack, release, range, sidechainSource,
                  direction, sidechainBus);
}

// Only stores the flag. Designs read it, so set it before configuring the bands that should use
// it.
void EqBandEngine::setMatched(bool on) {
    for (EqBand& band : bands_) band.matched = on;
}

void EqBandEngine::setLookAhead(int samples) { lookAhead_ = std::clamp(samples, 0, kMaxLookAhead); }

void EqBandEngine::setInsertFlag(int b, bool on) {
    if (!validBand(b)) return;
    insertFlags_[static_cast<std::size_t>(b)] = on;
    // The flag decides whether a band can run as a plain or packed one, so the plan has to be made
    // again.
    planStale_ = true;
}

bool EqBandEngine::insertFlag(int b) const { return validBand(b) && insertFlags_[static_cast<std::size_t>(b)]; }

void EqBandEngine::setInsertActive(bool active) {
    // Only on the change from off to on do the look-ahead filters take over the states of the main
    // ones, so both passes start from the same history. Copying on a repeated call would throw
    // away what the look-ahead pass has computed since.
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

// Gives the detector the band's own input or a side-chain pair. An External band whose bus lacks
// either channel hears silence, so its envelope falls instead of following the band's own signal.
// Mid and Stereo share the default, the average of both channels.
double EqBandEngine::detectorInput(const EqBand& band, double left, double right, const EqSidechainPairs& sidechains,
                                   int sampleIndex) const {
    if (band.sidechainSource == kSidechainExternal) {
        const EqChannelPair& pair = sidechains[static_cast<std::size_t>(band.sidechainBus)];
        if (!pair.left || !pair.right) return 0.0;
        // Added in float, exactly as runKey does it, so that the two paths feed the detector the
        // same bits.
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

// Runs the chain ahead of the delayed audio on the undelayed input, with the look-ahead states.
// The arguments are copies and the filtered result is dropped: what remains are the advanced
// states and what the insert was shown, namely input and output of each flagged band. insert_ must
// be set, which the caller checks.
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

// Derives what processing needs from the current settings, so the audio loops need not inspect
// disabled bands. The two rebuilds at the end read plan_ and must come after the loop.
void EqBandEngine::rebuildPlan() {
    planSize_ = 0;
    enabledCount_ = 0;
    for (int b = 0; b < kBandCount; ++b) {
        EqBand& band = bands_[static_cast<std::size_t>(b)];
        if (!band.enabled) continue;
        enabled_[static_cast<std::size_t>(enabledCount_++)] = b;
        // Bands without dynamics get their published values here and nowhere else, so a change to
        // one becomes visible only through a rebuild.
        gainReductionOut_[static_cast<std::size_t>(b)] = static_cast<float>(band.gainReduction);
        referenceLevelOut_[static_cast<std::size_t>(b)] = static_cast<float>(band.referenceLevel);
        const bool flagged = insert_ && insertFlags_[static_cast<std::size_t>(b)];
        // A plain band is Stereo, with second-order sections only, no dynamics and no insert; its
        // step holds the section count, and -1 sends the others through runBand. A static Stereo
        // bell with one section gets 1, the same bell on Mid gets -1.
        const bool plain = !band.onePole && !band.dynamicsOn && !flagged &&
                           (band.channelMode < kChannelLeft || band.channelMode > kChannelSide);
        // It stays in enabled_, so its meter values are still published.
        if (plain && band.sectionCount == 0) continue;  // passes audio unchanged
        plan_[static_cast<std::size_t>(planSize_++)] = {&band, b, plain ? band.sectionCount : -1};
    }
    rebuildBlockOps();
    rebuildRunningStates();
    planStale_ = false;
}

// Lists pointers to the states that processing changes, for saving, restoring and flushing. A
// dynamic bell with one section adds three: one per channel and the detector's. A one-pole band
// adds two one-pole states and no sections. The order must stay fixed between a save and its
// restore, so the plan may not be rebuilt in between.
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

// Joins neighbouring bands into one run when they filter the same halves and their packed sections
// adjoin: an entry with first 0 and count 1, followed by first 1 and count 2, becomes first 0 and
// count 3. An operation of another kind in between prevents this, which keeps the order of the
// chain.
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

// Translates the plan into operations on whole runs of frames. Packed sections and one-poles hold
// copies of the coefficients, so a design change must mark the plan stale to be heard. Dynamic
// bands are referred to by index instead, because their sections change in the middle of a run.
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
        // Tested before the dynamics, since runBand handles both. One such band in the plan makes
        // runBlock take the per-sample path for the whole chain.
        if (flagged) {
            addBlockOp(BlockOp::kPerSampleBand, EqPairHalves::kBoth, step.index, 1);
            continue;
        }
        // With another shape the dynamics do nothing: a plain band.
        if (band.dynamicsOn && isGainShape(band.shape)) {
            addBlockOp(BlockOp::kDynamicBand, EqPairHalves::kBoth, step.index, 1);
            continue;
        }
        const int mode = band.channelMode;
        const bool midSide = mode == kChannelMid || mode == kChannelSide;
        // Between the two conversions the first half of a frame holds mid and the second side, so
        // Mid filters the first half like Left, and Side the second like Right.
        const EqPairHalves halves = mode == kChannelLeft || mode == kChannelMid     ? EqPairHalves::kFirst
                                    : mode == kChannelRight || mode == kChannelSide ? EqPairHalves::kSecond
                                                                                    : EqPairHalves::kBoth;
        const bool first = halves != EqPairHalves::kSecond, second = halves != EqPairHalves::kFirst;
        if (midSide) addBlockOp(BlockOp::kToMidSide, EqPairHalves::kBoth, 0, 0);
        if (band.onePole) {
            EqPackedOnePole& p = packedOnePoles_[static_cast<std::size_t>(packedOnePoleCount_)];
            p.g = band.onePoleG;
            p.lowCut = band.shape == kShapeLowCut;
            // The half that is not filtered still needs a state to point to. One idle state serves
            // them all, so the real state of the other channel stays untouched.
            p.state[0] = first ? &band.onePoleStates[0] : &idleOnePoleState_;
            p.state[1] = second ? &band.onePoleStates[1] : &idleOnePoleState_;
            addBlockOp(BlockOp::kOnePole, halves, packedOnePoleCount_++, 1);
        } else if (band.sectionCount > 0) {
            const EqSectionCoefs identity{};
            for (int k = 0; k < band.sectionCount; ++k) {
                EqPackedSection& p = packedSections_[static_cast<std::size_t>(packedSectionCount_ + k)];
                const EqSectionCoefs& l = first ? band.sections[k] : identity;
                const EqSectionCoefs& r = second ? band.sections[k] : identity;
                p = {
                    {l.b0, r.b0},
                    {l.b1, r.b1},
                    {l.b2, r.b2},
                    {l.a1, r.a1},
                    {l.a2, r.a2},
                    {first ? &band.states[0][k] : &idleSectionState_, second ? &band.states[1][k] : &idleSectionState_}};
            }
            // The operation takes the count before it grows as the index of its first section, so
            // the addition has to follow.
            addBlockOp(BlockOp::kSections, halves, packedSectionCount_, band.sectionCount);
            packedSectionCount_ += band.sectionCount;
        }
        if (midSide) addBlockOp(BlockOp::kFromMidSide, EqPairHalves::kBoth, 0, 0);
    }
}

// One sample through one band that needs more than plain Stereo sections. The detector hears the
// input before the filter runs, so a redesign at a hold boundary already applies to this sample.
// The insert may then replace the output of each filtered channel.
EqBandEngine::Sample EqBandEngine::runBand(int b, EqBand& band, double L, double R, const EqSidechainPairs& sidechains,
                                           int sampleIndex) {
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

// Returns the detector signal of a run, or nullptr when the band listens to itself. Each bus has
// its own buffer and a bit in keysMade_ (bus 2 is bit value 4), so several bands on one bus
// convert it once. The bits must be cleared at the start of each run, or a band would hear the
// previous run's samples.
const double* EqBandEngine::runKey(const EqBand& band, const EqSidechainPairs& sidechains, int firstSampleIndex,
                                   int count) {
    if (band.sidechainSource != kSidechainExternal) return nullptr;
    const std::size_t bus = static_cast<std::size_t>(band.sidechainBus);
    double* key = keys_[bus].data();
    const std::uint32_t bit = 1u << bus;
    if (keysMade_ & bit) return key;
    keysMade_ |= bit;
    const EqChannelPair& pair = sidechains[bus];
    if (!pair.left || !pair.right) {
        std::fill_n(key, count, 0.0);
        return key;
    }
    const float* l = pair.left + firstSampleIndex;
    const float* r = pair.right + firstSampleIndex;
    for (int n = 0; n < count; ++n) {
        const float sum = l[n] + r[n];
        key[n] = finiteOrZero(sum / 2.0);
    }
    return key;
}

// The values of the last sample: a dynamic band stores them at every
// sample of the per-sample path.
void EqBandEngine::publishDynamicBands() {
    for (int i = 0; i < dynamicBandCount_; ++i) {
        const std::size_t b = static_cast<std::size_t>(dynamicBands_[static_cast<std::size_t>(i)]);
        gainReductionOut_[b] = static_cast<float>(bands_[b].gainReduction);
        referenceLevelOut_[b] = static_cast<float>(bands_[b].referenceLevel);
        if (publish_) publishBand(b);
    }
}

// Relaxed order is enough because each value stands alone. A reader may see the two values of a
// band from different samples.
void EqBandEngine::publishBand(std::size_t b) {
    liveData_->bandGainReductions()[b].store(gainReductionOut_[b], std::memory_order_relaxed);
    liveData_->bandReferenceLevels()[b].store(referenceLevelOut_[b], std::memory_order_relaxed);
}

void EqBandEngine::publishStaticBands() {
    // Reset even when nothing is published, so that the interval keeps its place in the stream.
    samplesSinceStaticPublish_ = 0;
    if (!publish_) return;
    for (int i = 0; i < enabledCount_; ++i) {
        const std::size_t b = static_cast<std::size_t>(enabled_[static_cast<std::size_t>(i)]);
        if (!bands_[b].dynamicsOn) publishBand(b);
    }
}

// One sample through the chain, and the reference that the block path has to match. The sequence
// matters: sanitise and store the input, run the look-ahead pass, flush, filter, publish, then
// check the result.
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
        // At position 2 with a look-ahead of 5 this is -3, and adding the ring size gives the slot
        // written five samples ago. A look-ahead of 0 reads the sample just stored, which is why
        // the ring is written first.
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

    // A NaN or infinity in a recursive filter would feed itself from then on, so the states are
    // cleared and this sample becomes silence.
    if (!(std::isfinite(L) && std::isfinite(R))) {
        recoverFromNonFinite();
        L = R = 0.0;
    }
    left = L;
    right = R;
}

void EqBandEngine::processBandsStereoBlock(double* left, double* right, int count, const EqSidechainPairs& sidechains,
                                           int firstSampleIndex) {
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
        // The sample that brings the counter to kFlushInterval is the one that flushes, so a run
        // stops just before it and the next run starts with it. room is at least 1, because the
        // counter stands below kFlushInterval - 1 here. After a flush the run may have kMaxRun
        // samples, which must not exceed kFlushInterval.
        const int room = flushFirst ? kMaxRun : kFlushInterval - 1 - samplesSinceFlush_;
        const int n = std::min(count - done, room);
        runBlock(left + done, right + done, n, flushFirst, sidechains, firstSampleIndex + done);
        done += n;
    }
}

void EqBandEngine::runBlock(double* left, double* right, int count, bool flushFirst, const EqSidechainPairs& sidechains,
                            int firstSampleIndex) {
    // The insert works on single samples and may hold state of its own, so such a run goes through
    // the per-sample path from the start, not through the save and replay below.
    if (insertInPlan_ || (insertActive_ && insert_)) {
        for (int n = 0; n < count; ++n) processBandsStereo(left[n], right[n], sidechains, firstSampleIndex + n);
        return;
    }
    // Has to come before the rings, counters and filters move, since a failed run starts again
    // from this point.
    saveRunningState();
    // With no filter to run the block only passes the look-ahead rings.
    const bool filtering = blockOpCount_ > 0;
    double* frames = frames_.data();
    for (int n = 0; n < count;) {
        // Cuts the copy where the ring wraps: with 10 slots left before its end, the first piece
        // is at most 10 samples and the next starts at slot 0.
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
        // The flush belongs to the first sample of the run and sets the counter to 0 there, so
        // only the others count: 7 after a run of 8.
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
        // Rewinds the ring position too, so the replay writes each sample back to the slot it was
        // read from and later slots keep their input. left and right are filled again from the
        // rings because the failed unpack may have changed them.
        restoreRunningState();
        for (int n = 0; n < count; ++n) {
            const std::size_t at = static_cast<std::size_t>((first + n) % kRingSize);
            left[n] = ringLeft_[at];
            right[n] = ringRight_[at];
            processBandsStereo(left[n], right[n], sidechains, firstSampleIndex + n);
        }
        return;
    }
    publishDynamicBands();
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

// Applies the operations in chain order to the interleaved frames in place, each reading what the
// one before it wrote.
void EqBandEngine::runBlockOps(int count, const EqSidechainPairs& sidechains, int firstSampleIndex) {
    double* frames = frames_.data();
    keysMade_ = 0;
    for (int i = 0; i < blockOpCount_; ++i) {
        const BlockOp& op = blockOps_[static_cast<std::size_t>(i)];
        switch (op.kind) {
            case BlockOp::kSections:
                runPackedSections(&packedSections_[static_cast<std::size_t>(op.first)], op.count, op.halves, frames,
                                  count);
                break;
            case BlockOp::kOnePole:
                runPackedOnePole(packedOnePoles_[static_cast<std::size_t>(op.first)], op.halves, frames, count);
                break;
            case BlockOp::kToMidSide: toMidSide(frames, count); break;
            case BlockOp::kFromMidSide: fromMidSide(frames, count); break;
            case BlockOp::kDynamicBand: {
                EqBand& band = bands_[static_cast<std::size_t>(op.first)];
                runDynamicBand<true>(band, frames, count, runKey(band, sidechains, firstSampleIndex, count),
                                     levels_.data());
                break;
            }
            case BlockOp::kPerSampleBand: {
                EqBand& band = bands_[static_cast<std::size_t>(op.first)];
                for (int n = 0; n < count; ++n) {
                    const Sample out =
                        runBand(op.first, band, frames[2 * n], frames[2 * n + 1], sidechains, firstSampleIndex + n);
                    frames[2 * n] = out.left;
                    frames[2 * n + 1] = out.right;
                }
                break;
            }
        }
    }
}

// Copies what a run changes: ring position, counters, filter and detector states, and the dynamics
// of the dynamic bands. The saved entries match the running lists by position, so they are only
// good for the plan they were taken under.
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

// The exact mirror of saveRunningState. The ring contents are not rolled back, because the replay
// reads its input from them.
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

// Filters one signal through channel 0 of the enabled bands in order, whatever their channel mode.
// No detector, insert or ring takes part, so a dynamic band keeps the sections of its last design.
// Mixing these calls with stereo ones on one engine would mix their histories in channel 0.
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

// Advances the detectors and meter values without filtering audio. Each band hears the same
// unfiltered input, whereas in processBandsStereo it hears the output of the bands before it, so
// the readings of the two can differ.
void EqBandEngine::measureBandDynamics(double left, double right, const EqSidechainPairs& sidechains, int sampleIndex) {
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

void EqBandEngine::measureBandDynamicsBlock(const double* left, const double* right, int count,
                                            const EqSidechainPairs& sidechains, int firstSampleIndex) {
    if (left == nullptr || right == nullptr) return;
    double* frames = frames_.data();
    for (int done = 0; done < count;) {
        if (planStale_) rebuildPlan();
        // Runs end where the per-sample calls clear the subnormal states.
        const int n = std::min(count - done, kFlushInterval - samplesSinceFlush_);
        // Static bands have nothing to measure: only the flush keeps its
        // place in the stream.
        const bool measuring = dynamicBandCount_ > 0;
        for (int i = 0; measuring && i < n; ++i) {
            frames[2 * i] = finiteOrZero(left[done + i]);
            frames[2 * i + 1] = finiteOrZero(right[done + i]);
        }
        keysMade_ = 0;
        // A band with dynamics on is never plain, so rebuildPlan always keeps it in the plan and
        // this list misses none.
        for (int i = 0; i < dynamicBandCount_; ++i) {
            EqBand& band = bands_[static_cast<std::size_t>(dynamicBands_[static_cast<std::size_t>(i)])];
            // tickDynamics returns at once for a shape without gain. The block pass has no such
            // test, so it is made here; the band's values are still published below.
            if (isGainShape(band.shape))
                runDynamicBand<false>(band, frames, n, runKey(band, sidechains, firstSampleIndex + done, n),
                                      levels_.data());
        }
        publishDynamicBands();
        samplesSinceFlush_ += n;
        if (samplesSinceFlush_ == kFlushInterval) clearSubnormalStates();
        done += n;
    }
}

// Sets the counter to 0 itself, so a caller whose run goes on after the flush has to count the
// remaining samples afterwards. The lists cover the bands in the plan, the ones whose filters move
// in stereo processing.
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

// Resets disabled bands as well, so none comes back later with a bad state. The rings are left
// alone: a block replay may be in progress and still needs the input stored there. The stale plan
// makes the next call take up and publish the values after the reset.
void EqBandEngine::recoverFromNonFinite() {
    for (EqBand& band : bands_) band.resetState();
    planStale_ = true;
}

}  // namespace CorvaneEQ
