/*
 * Writes the running sections of gain shapes and clears a band's running state. designGainSections
 * splits a gain over the sections, takes the matched or cookbook design and loads it divided by
 * a0. Filter states are left alone by a redesign, so the audio runs on through new coefficients.
 * Shape, frequency, sectionQ and sectionCount have to be set before it is called.
 */
#include "engine/band.h"

#include "engine/band_design.h"

#include <cmath>

namespace CorvaneEQ {

namespace {

// a0 must not be zero, so a default EqBiquad that no design has filled must not get here.
EqSectionCoefs normalised(const EqBiquad& s) {
    const double inv = 1.0 / s.a0;
    return {s.b0 * inv, s.b1 * inv, s.b2 * inv, s.a1 * inv, s.a2 * inv};
}

}  // namespace

void EqBandDesign::setAllSections(const EqBiquad& design) {
    const EqSectionCoefs c = normalised(design);
    for (int i = 0; i < sectionCount; ++i) sections[i] = c;
}

void EqBandDesign::loadGainSections(const EqBiquad& a, const EqBiquad& b) {
    if (shape != kShapeTiltShelf) {
        setAllSections(a);
        return;
    }
    // Tilt pairs: even sections the low shelf, odd ones the high shelf.
    const EqSectionCoefs lo = normalised(a), hi = normalised(b);
    for (int i = 0; i + 1 < sectionCount; i += 2) {
        sections[i] = lo;
        sections[i + 1] = hi;
    }
}

void EqBandDesign::designMatched(double gainDb, EqBiquad& a, EqBiquad& b) const {
    if (!isGainShape(shape)) return;
    const int n = gainSectionCount();
    if (n <= 0) return;
    // The band's own grid unless it was made for other values.
    EqMatchedGrid fresh;
    // An exact comparison is enough, because the grid stores the very values it was made from.
    const bool current = matchedGrid.frequency == frequency && matchedGrid.sampleRate == sampleRate;
    if (!current) fresh = CorvaneEQ::matchedGrid(frequency, sampleRate);
    const EqMatchedGrid& grid = current ? matchedGrid : fresh;
    if (shape == kShapeTiltShelf) {
        // The tilt is split between both ends: 12 dB over 2 steps gives g = 3, so the lows fall by
        // 6 dB in all and the highs rise by 6.
        const double g = gainDb / (2.0 * n);
        a = matchedGainSection(EqGainSection::kLowShelf, -g, sectionQ, grid);
        b = matchedGainSection(EqGainSection::kHighShelf, g, sectionQ, grid);
    } else {
        a = matchedGainSection(gainSectionForShape(shape), gainDb / n, sectionQ, grid);
    }
}

void EqBandDesign::designGainSections(double gainDb) {
    // A gain that is not finite leaves the previous sections and sectionGain in force.
    if (!isGainShape(shape) || !std::isfinite(gainDb)) return;
    const int n = gainSectionCount();
    if (n <= 0) return;
    EqBiquad a, b;
    if (matched) {
        // Into locals: the records keep the static design.
        designMatched(gainDb, a, b);
    } else if (shape == kShapeTiltShelf) {
        const double g = gainDb / (2.0 * n);
        a = cookbookGainSection(EqGainSection::kLowShelf, -g, frequency, sectionQ, sampleRate);
        b = cookbookGainSection(EqGainSection::kHighShelf, g, frequency, sectionQ, sampleRate);
    } else {
        a = cookbookGainSection(gainSectionForShape(shape), gainDb / n, frequency, sectionQ, sampleRate);
    }
    loadGainSections(a, b);
    sectionGain = gainDb;
}

void EqBandState::clear() {
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < kMaxSections; ++i) {
            states[c][i] = {};
            lookAheadStates[c][i] = {};
        }
        onePoleStates[c] = 0.0;
        lookAheadOnePoleStates[c] = 0.0;
    }
}

// The sections keep the gain they were last designed for, and sectionGain still names it.
void EqBand::resetState() {
    EqBandState::clear();
    clearMeasurement(gain);
}

}  // namespace CorvaneEQ
