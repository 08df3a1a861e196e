/*
 * Computes the frequency response of one band analytically from its design, without running audio
 * through a filter. A band is modelled as a cascade of identical sections, so response() evaluates
 * one section, or a low and high shelf pair for a tilt, on the unit circle and raises the result
 * to the section count. The public functions return that value as a complex number, as a
 * magnitude, or as a 2x2 left/right matrix that accounts for the band's channel mode. Nothing is
 * kept between calls.
 */
#include "engine/band_response.h"

#include "engine/band_design.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace CorvaneEQ {

namespace {

// Plain complex arithmetic: std::complex's operators add NaN recovery that
// the response neither needs nor should pay for.
struct Complex {
    double re, im;
};

Complex multiply(Complex a, Complex b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }

// Smith's method: scaling by the larger part of the denominator keeps the
// quotient from overflowing where the naive formula would.
Complex divide(Complex n, Complex d) {
    // A zero or non-finite denominator gives NaN in both parts, so callers see an undefined
    // response as NaN, not as infinity.
    if (!(std::isfinite(d.re) && std::isfinite(d.im)) || (d.re == 0.0 && d.im == 0.0)) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return {nan, nan};
    }
    // Dividing by the larger part keeps |r| at most 1. For 1 / (3 + 4i) the second branch runs: r
    // = 0.75, t = 6.25, result 0.12 - 0.16i.
    if (std::fabs(d.re) >= std::fabs(d.im)) {
        const double r = d.im / d.re, t = d.re + d.im * r;
        return {(n.re + n.im * r) / t, (n.im - n.re * r) / t};
    }
    const double r = d.re / d.im, t = d.im + d.re * r;
    return {(n.re * r + n.im) / t, (n.im * r - n.re) / t};
}

// Any n below 2 returns h itself; n = 0 does not give 1.
Complex power(Complex h, int n) {
    Complex p = h;
    for (int i = 1; i < n; ++i) p = multiply(p, h);
    return p;
}

// z^-1 and z^-2 on the unit circle at one frequency.
struct UnitDelay {
    Complex z1, z2;
};

UnitDelay unitDelay(double frequency, double sampleRate) {
    const double w = 2.0 * std::numbers::pi * frequency / sampleRate;
    const double c = std::cos(w), s = std::sin(w);
    // z^-2 comes from the double-angle identities, which saves a second sine and cosine. At a
    // quarter of the sample rate z1 is -i and z2 is -1.
    return {{c, -s}, {2.0 * c * c - 1.0, -2.0 * s * c}};
}

Complex evaluate(const EqBiquad& s, const UnitDelay& z) {
    const Complex num{s.b0 + s.b1 * z.z1.re + s.b2 * z.z2.re, s.b1 * z.z1.im + s.b2 * z.z2.im};
    // a0 takes part in the sum, so the coefficients need not be normalised to a0 = 1.
    const Complex den{s.a0 + s.a1 * z.z1.re + s.a2 * z.z2.re, s.a1 * z.z1.im + s.a2 * z.z2.im};
    return divide(num, den);
}

// The first-order cuts: low-pass HLP = k (1 + z^-1) / (1 - (1 - 2k) z^-1),
// high-pass 1 - HLP = (1 - k)(1 - z^-1) / (same). 1 - cos w comes from the
// half angle, so that the high-pass is exactly 0 and the low-pass exactly 1
// at 0 Hz, and low cut-offs keep their precision.
Complex onePoleCut(bool highPass, double k, double frequency, double sampleRate) {
    const double w = 2.0 * std::numbers::pi * frequency / sampleRate;
    const double sinHalf = std::sin(0.5 * w);
    const double oneMinusCos = 2.0 * sinHalf * sinHalf, c = 1.0 - oneMinusCos, s = std::sin(w);
    const Complex den{oneMinusCos + 2.0 * k * c, (1.0 - 2.0 * k) * s};
    if (highPass) return divide({(1.0 - k) * oneMinusCos, (1.0 - k) * s}, den);
    return divide({k * (1.0 + c), -k * s}, den);
}

Complex response(const EqBandDesign& band, double f, double sampleRate) {
    if (!band.enabled) return {1.0, 0.0};
    // The sections and the unit delay must both use this adjusted rate, otherwise the curve would
    // shift in frequency.
    const double sr = designSampleRate(sampleRate);
    const int n = sectionsPerSlope(band.slope);
    const double q = sectionQFor(band.shape, band.q, n);
    const double fc = band.frequency, g = band.gain;
    const UnitDelay z = unitDelay(f, sr);

    // Only gain shapes have a matched form here; the other shapes reach the switch below even with
    // matched set.
    if (band.matched && isGainShape(band.shape)) {
        const bool tilt = band.shape == kShapeTiltShelf;
        EqBiquad a = band.matchedA, b = band.matchedB;
        // The stored sections hold only for the rate they were designed at, so another rate needs
        // a redesign.
        if (sr != band.sampleRate) {
            if (tilt) {
                // Each shelf takes half the gain, with opposite signs, spread over n sections: g =
                // 12 with n = 2 gives -3 and +3 per section, which the power turns into -6 and +6.
                a = matchedGainSection(EqGainSection::kLowShelf, -g / (2.0 * n), fc, q, sr);
                b = matchedGainSection(EqGainSection::kHighShelf, g / (2.0 * n), fc, q, sr);
            } else {
                a = matchedGainSection(gainSectionForShape(band.shape), g / n, fc, q, sr);
            }
        }
        Complex h = evaluate(a, z);
        if (tilt) h = multiply(h, evaluate(b, z));
        return power(h, n);
    }

    const int s = std::clamp(band.slope, 0, kSlopeCount - 1);
    switch (band.shape) {
        case kShapeBell:
        case kShapeLowShelf:
        case kShapeHighShelf:
            return power(evaluate(cookbookGainSection(gainSectionForShape(band.shape), g / n, fc, q, sr), z), n);
        case kShapeTiltShelf: {
            const Complex lo = evaluate(cookbookGainSection(EqGainSection::kLowShelf, -g / (2.0 * n), fc, q, sr), z);
            const Complex hi = evaluate(cookbookGainSection(EqGainSection::kHighShelf, g / (2.0 * n), fc, q, sr), z);
            return power(multiply(lo, hi), n);
        }
        case kShapeNotch: return power(evaluate(cookbookNotch(fc, q, sr), z), n);
        case kShapeBandPass: return power(evaluate(cookbookBandPass(fc, q, sr), z), n);
        case kShapeAllpass: return power(evaluate(cookbookAllpass(fc, q, sr), z), n);
        case kShapeLowCut:
        case kShapeHighCut: {
            // Slope 0 is a single first-order filter: q is unused and no power is applied. The
            // clamp above sends negative slopes here too.
            if (s == 0) return onePoleCut(band.shape == kShapeLowCut, onePoleCoefficient(fc, sr), f, sr);
            const EqBiquad section =
                band.shape == kShapeLowCut ? cookbookHighPass(fc, q, sr) : cookbookLowPass(fc, q, sr);
            return power(evaluate(section, z), n);
        }
        default: return {1.0, 0.0};
    }
}

}  // namespace

std::complex<double> bandResponse(const EqBandDesign& band, double frequency, double sampleRate) {
    const Complex h = response(band, frequency, sampleRate);
    return {h.re, h.im};
}

double bandMagnitude(const EqBandDesign& band, double frequency, double sampleRate) {
    const Complex h = response(band, frequency, sampleRate);
    // hypot avoids overflow or underflow in the intermediate squares.
    return std::hypot(h.re, h.im);
}

EqMagnitudeMatrix bandMagnitudeMatrix(const EqBandDesign& band, double frequency, double sampleRate) {
    const double m = bandMagnitude(band, frequency, sampleRate);
    switch (band.channelMode) {
        case kChannelLeft: return {m, 0.0, 0.0, 1.0};
        case kChannelRight: return {1.0, 0.0, 0.0, m};
        // Encoding to mid/side, scaling the mid by m and decoding gives these entries. With m = 2
        // they are 1.5 and 0.5: equal left and right inputs double, opposite ones pass unchanged.
        case kChannelMid: return {(m + 1.0) / 2.0, (m - 1.0) / 2.0, (m - 1.0) / 2.0, (m + 1.0) / 2.0};
        case kChannelSide: return {(m + 1.0) / 2.0, (1.0 - m) / 2.0, (1.0 - m) / 2.0, (m + 1.0) / 2.0};
        default: return {m, 0.0, 0.0, m};
    }
}

}  // namespace CorvaneEQ
