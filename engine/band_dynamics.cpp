/*
 * Turns a band's input into a moving gain: a band-pass filter, a level in dB and two smoothers run
 * at each sample, and once per hold a new gain redesigns the band's sections. designDetector and
 * updateDynamicsTiming must have set the coefficients before tickDynamics runs; clearMeasurement
 * returns the measured state to silence.
 */
#include "engine/band.h"

#include "engine/band_design.h"
#include "engine/decibels.h"
#include "engine/sample_level.h"

#include <algorithm>
#include <cmath>

namespace CorvaneEQ {

void EqBandDynamics::designDetector(double frequency, double q, double sampleRate) {
    // The cookbook band-pass of constant 0 dB peak gain, divided by its a0.
    const EqBiquad bp = cookbookBandPass(frequency, q, sampleRate);
    const double inv = 1.0 / bp.a0;
    detector = {bp.b0 * inv, 0.0, bp.b2 * inv, bp.a1 * inv, bp.a2 * inv};
}

void EqBandDynamics::updateDynamicsTiming(double sampleRate) {
    attackCoef = std::exp(-1.0 / (attack * 0.001 * sampleRate));
    releaseCoef = std::exp(-1.0 / (release * 0.001 * sampleRate));
    // The reference level has a fixed time constant of half a second, independent of attack and
    // release.
    referenceCoef = std::exp(-2.0 / sampleRate);
    const long hold = std::lround(0.001 * sampleRate);
    // About one millisecond between redesigns: 48 samples at 48 kHz, and never fewer than 1.
    holdSamples = hold < 2 ? 1 : static_cast<std::int32_t>(hold);
}

void EqBandDynamics::clearMeasurement(double staticGain) {
    detectorState = {};
    envelope = kSilenceDb;
    referenceLevel = kSilenceDb;
    dynamicGain = staticGain;
    gainReduction = 0.0;
}

void EqBand::tickDynamics(double x) {
    if (!dynamicsOn || !isGainShape(shape)) return;
    EqSectionState& s = detectorState;
    const double y = detector.b0 * x + s.z1;
    s.z1 = detector.b1 * x - detector.a1 * y + s.z2;
    s.z2 = detector.b2 * x - detector.a2 * y;

    const double level = CorvaneEQ::level::detectorDb(std::fabs(y));
    const double coef = level > envelope ? attackCoef : releaseCoef;
    envelope = (envelope - level) * coef + level;
    referenceLevel = (referenceLevel - level) * referenceCoef + level;

    if (++holdCounter < holdSamples) return;
    holdCounter = 0;
    updateDynamicGain();
}

void EqBand::updateDynamicGain() {
    if (!dynamicsOn || !isGainShape(shape)) return;
    EqSectionState& s = detectorState;
    if (!std::isfinite(envelope + referenceLevel + s.z1 + s.z2)) {
        s = {};
        envelope = kSilenceDb;
        referenceLevel = kSilenceDb;
    }

    // With the envelope at -10, threshold -20 and ratio 4, 10 dB over gives 10 x 0.75 = 7.5 dB,
    // capped at range. Ratio 1 gives no change.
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

}  // namespace CorvaneEQ
