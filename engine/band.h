#pragma once

#include "engine/band_settings.h"
#include "engine/decibels.h"

#include <cstdint>

namespace CorvaneEQ {

// A band runs at most 8 sections per slope step, twice that for a tilt
// (a low and a high shelf per step).
inline constexpr int kMaxSections = 16;

// A biquad with its a0, as designs produce it. The identity is
// {1, 0, 0, 1, 0, 0}.
struct EqBiquad {
    double b0 = 0.0, b1 = 0.0, b2 = 0.0;
    double a0 = 0.0, a1 = 0.0, a2 = 0.0;
};

// Where the analog-matched fit samples the response: 25 angles from about
// half the band frequency to just below Nyquist, with what the fit needs of
// each. Depends only on frequency and rate, so a band keeps one for its
// dynamic redesigns.
struct EqMatchedGrid {
    static constexpr int kPoints = 25;
    double frequency = 0.0, sampleRate = 0.0;  // what it was made for
    double w0 = 0.0;                           // 2 pi frequency / rate
    double tanHalfW0 = 0.0;
    double w[kPoints] = {};   // analog frequency of each angle, 1 at the band frequency
    double t2[kPoints] = {};  // tan^2(angle / 2)
    double x[kPoints] = {};   // (tan(angle / 2) / tan(w0 / 2))^2
};

// Coefficients of a running section, divided by a0. Both channels of a band
// always carry the same design, so the coefficients are kept once and only
// the states are per channel.
struct EqSectionCoefs {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

// Transposed direct form II state.
struct EqSectionState {
    double z1 = 0.0, z2 = 0.0;
};

// What a band is designed as: its settings, the sections that run and the
// matched records. The band response and the linear-phase builder read
// only this, so a builder takes a copy of the designs without any running
// state. The sections are rewritten by the dynamic EQ (sectionGain says for
// which gain); everything else changes only when the band is configured.
struct EqBandDesign {
    bool enabled = false;
    std::int32_t shape = kShapeBell;  // above 8: no sections (pass-through)
    std::int32_t channelMode = kChannelStereo;
    double sampleRate = 48000.0;  // of the current design
    double frequency = 1000.0;    // Hz, as clamped by configureBand
    double gain = 0.0;            // dB, the static gain
    double q = 0.707;             // at least 0.01
    double sectionQ = 0.707;
    std::int32_t slope = 0;  // as passed to configureBand
    bool onePole = false;    // Low Cut or High Cut at slope 0
    std::int32_t sectionCount = 0;
    EqSectionCoefs sections[kMaxSections];
    double onePoleG = 0.0;
    // The gain the running sections carry (dB): the static gain after
    // configuring, the dynamic gain after a redesign.
    double sectionGain = 0.0;

    // Matched: Bell, the shelves and Tilt Shelf use the analog-matched
    // design (designMatched) instead of the cookbook one. This flag, the
    // `naturalHf` feature and its "HF accuracy" parameter are one idea under
    // three names: the parameter (the feature's id 1750) switches it, for
    // all 24 bands at once (EqBandEngine::setMatched). The records hold that
    // design for the static gain at the band's rate (B only for Tilt Shelf:
    // A is its low shelf, B its high shelf); the band response reads them,
    // so dynamic redesigns never touch them.
    bool matched = false;
    EqBiquad matchedA;
    EqBiquad matchedB;
    EqMatchedGrid matchedGrid;

    // Rewrites the sections of a Bell, shelf or tilt band for gainDb;
    // other shapes are left alone.
    void designGainSections(double gainDb);
    // The analog-matched sections of a Bell, shelf or tilt band for gainDb;
    // other shapes write nothing.
    void designMatched(double gainDb, EqBiquad& a, EqBiquad& b) const;
    // Every section the same design.
    void setAllSections(const EqBiquad& design);
    // The sections of a gain shape from the two designs of one step (b only
    // for Tilt Shelf).
    void loadGainSections(const EqBiquad& a, const EqBiquad& b);
    // Sections per design: a tilt step is a low and a high shelf.
    int gainSectionCount() const { return shape == kShapeTiltShelf ? sectionCount / 2 : sectionCount; }
};

// The running filter states of a band, per channel (0 and 1), and a second
// copy of them for the band-insert look-ahead.
struct EqBandState {
    EqSectionState states[2][kMaxSections];
    double onePoleStates[2] = {0.0, 0.0};
    EqSectionState lookAheadStates[2][kMaxSections];
    double lookAheadOnePoleStates[2] = {0.0, 0.0};

    // Clears every state.
    void clear();
};

// The dynamic EQ of a band: its settings, the detector and timing derived
// from them and the band's design, and what it measures as it runs.
struct EqBandDynamics {
    bool dynamicsOn = false;
    double threshold = 0.0;  // dB
    double ratio = 2.0;
    double attack = 10.0;    // ms
    double release = 150.0;  // ms
    double range = 0.0;      // dB
    std::int32_t sidechainSource = kSidechainInternal;
    std::int32_t sidechainBus = 0;
    std::int32_t direction = kDynamicsCompress;

    // A band-pass of 0 dB peak at the band frequency.
    EqSectionCoefs detector;
    EqSectionState detectorState;
    double envelope = kSilenceDb;  // dB
    double dynamicGain = 0.0;      // dB of the current dynamic design
    double gainReduction = 0.0;    // dB, |static - dynamic|
    double attackCoef = 0.0;
    double releaseCoef = 0.0;
    std::int32_t holdCounter = 0;
    std::int32_t holdSamples = 48;       // samples between dynamic redesigns
    double referenceLevel = kSilenceDb;  // slow average of the detector level
    double referenceCoef = 0.0;

    // The detector for a band of this frequency (Hz) and q at sampleRate.
    void designDetector(double frequency, double q, double sampleRate);
    // Envelope, reference and hold constants from attack, release and rate.
    void updateDynamicsTiming(double sampleRate);
    // Forgets what was measured: detector, envelope and reference restart,
    // and the dynamic gain is staticGain again.
    void clearMeasurement(double staticGain);
};

// One band of a band engine: its design, its running filters and its
// dynamic-EQ state. Owns nothing and copies by value, so the curve functions
// and the analyzer keep arrays of their own. The parts are bases so that
// the band's fields read the same from every caller; a function that needs
// one part takes that part.
struct EqBand : EqBandDesign, EqBandState, EqBandDynamics {
    const EqBandDesign& design() const { return *this; }

    // Clears every running state and what the dynamics measured; the design
    // stays.
    void resetState();

    // One sample of channel 0 or 1 through the band's filters.
    double tick(int channel, double x) { return run(states[channel], onePoleStates[channel], x); }
    // The same on the look-ahead copy of the states.
    double tickLookAhead(int channel, double x) {
        return run(lookAheadStates[channel], lookAheadOnePoleStates[channel], x);
    }
    // Both channels at once, as tick(0, left) and tick(1, right): the two
    // independent recurrences interleave, which halves the latency-bound
    // cost of a stereo band.
    void tickStereo(double& left, double& right) {
        if (onePole) {
            left = onePoleStep(onePoleStates[0], left);
            right = onePoleStep(onePoleStates[1], right);
            return;
        }
        runStereoSections(sectionCount, left, right);
    }
    // The first count sections on both channels (no one-pole check).
    void runStereoSections(int count, double& left, double& right) {
        double l = left, r = right;
        EqSectionState* sl = states[0];
        EqSectionState* sr = states[1];
        for (int i = 0; i < count; ++i) {
            const EqSectionCoefs& c = sections[i];
            const double yl = c.b0 * l + sl[i].z1;
            const double yr = c.b0 * r + sr[i].z1;
            sl[i].z1 = c.b1 * l - c.a1 * yl + sl[i].z2;
            sr[i].z1 = c.b1 * r - c.a1 * yr + sr[i].z2;
            sl[i].z2 = c.b2 * l - c.a2 * yl;
            sr[i].z2 = c.b2 * r - c.a2 * yr;
            l = yl;
            r = yr;
        }
        left = l;
        right = r;
    }

    // One sample of the dynamic EQ: detector, envelope, reference level and,
    // once per hold period, a redesign of the sections for the dynamic gain.
    // Only Bell, the shelves and Tilt Shelf with dynamics on are dynamic.
    void tickDynamics(double x);
    // The gain law for the envelope as it stands: dynamic gain, gain
    // reduction and, when that gain differs from the one the sections
    // carry, the sections. Runs at every hold boundary, and when a dynamic
    // band is configured again: configuring designs the static gain, and
    // a band left there until its next hold boundary would jump by its
    // whole gain reduction at every parameter change (automation would
    // make it buzz).
    void updateDynamicGain();

private:
    // Trapezoidal one-pole low-pass; Low Cut takes what it leaves.
    double onePoleStep(double& s, double x) const {
        const double v = (x - s) * onePoleG;
        const double lp = v + s;
        s = lp + v;
        return shape == kShapeLowCut ? x - lp : lp;
    }

    double run(EqSectionState* st, double& onePoleState, double x) const {
        if (onePole) return onePoleStep(onePoleState, x);
        for (int i = 0; i < sectionCount; ++i) {
            const EqSectionCoefs& c = sections[i];
            const double y = c.b0 * x + st[i].z1;
            st[i].z1 = c.b1 * x - c.a1 * y + st[i].z2;
            st[i].z2 = c.b2 * x - c.a2 * y;
            x = y;
        }
        return x;
    }
};

}  // namespace CorvaneEQ
