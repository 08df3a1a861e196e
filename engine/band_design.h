#pragma once

#include "engine/band.h"

namespace CorvaneEQ {

// Designs the band for shape, frequency (Hz), gain (dB), q and slope index at
// the sample rate. Out-of-range values are clamped: frequency to
// 10 Hz .. 0.45 x rate, q to at least 0.01; a rate that is not a positive
// finite number designs at 48 kHz. Enabled, channel mode and the matched
// flag are read, not written.
void designBand(EqBandDesign& band, int shape, double frequency, double gain, double q, int slope, double sampleRate);

// designBand, and the band's dynamics detector and timing for the new
// design. Keeps every filter state, so a band can be re-configured while
// audio runs without a click.
void configureBand(EqBand& band, int shape, double frequency, double gain, double q, int slope, double sampleRate);

// --- the pieces a band is built from, shared with the band response ---

inline constexpr double kFallbackSampleRate = 48000.0;

// The rate a design uses: sampleRate, or 48 kHz when that is not a positive
// finite number.
double designSampleRate(double sampleRate);

// Sections per slope step: 1 for slope 0 (clamped to 0..4), else 2^(slope-1).
int sectionsPerSlope(int slope);

// Steep shelves and cuts spread their resonance over the cascade, so that
// the whole band keeps the Q asked for: q^(1/n) when n > 1 and q > 1.
double sectionQFor(int shape, double q, int n);

// The three section types whose design depends on gain.
enum class EqGainSection { kPeaking, kLowShelf, kHighShelf };

// The section type of Bell (and any other shape), Low Shelf and High Shelf.
EqGainSection gainSectionForShape(int shape);

// Audio EQ Cookbook (R. Bristow-Johnson) sections, a0 not divided out.
EqBiquad cookbookGainSection(EqGainSection type, double gainDb, double frequency, double q, double sampleRate);
EqBiquad cookbookHighPass(double frequency, double q, double sampleRate);
EqBiquad cookbookLowPass(double frequency, double q, double sampleRate);
EqBiquad cookbookNotch(double frequency, double q, double sampleRate);
EqBiquad cookbookBandPass(double frequency, double q, double sampleRate);
EqBiquad cookbookAllpass(double frequency, double q, double sampleRate);

// The matched fit from a grid made once per band frequency and rate (its
// tangents cost more than the rest of a redesign).
EqBiquad matchedGainSection(EqGainSection type, double gainDb, double q, const EqMatchedGrid& grid,
                            bool* fitted = nullptr);
EqMatchedGrid matchedGrid(double frequency, double sampleRate);

// The analog-matched section for gainDb: poles of the analog prototype mapped
// by z = e^(p w0), numerator fitted to the prototype's magnitude in least
// squares of the relative error from about w0/2 to Nyquist, with the 0 Hz
// gain exact. Falls back to the cookbook section when the fit has no
// realisable numerator; fitted (when given) tells which happened.
EqBiquad matchedGainSection(EqGainSection type, double gainDb, double frequency, double q, double sampleRate,
                            bool* fitted = nullptr);

// The first-order low-pass coefficient of Low Cut and High Cut at slope 0.
double onePoleCoefficient(double frequency, double sampleRate);

}  // namespace CorvaneEQ
