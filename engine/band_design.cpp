/*
 * Turns a band's shape, frequency, gain, q and slope into filter coefficients. configureBand runs
 * designBand first, then derives the detector and timing from the clamped values it stored. Gain
 * shapes use either cookbook formulas or a fit to the analog response; the fit samples a grid that
 * depends on frequency and rate alone, and falls back to the cookbook when it fails. Designs keep
 * their a0 until they are loaded into the band's sections.
 */
#include "engine/band_design.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace CorvaneEQ {

namespace {

constexpr double kPi = std::numbers::pi;

// Swapping numerator and denominator turns a boost into the equal cut. The old b0 becomes the a0
// that is later divided by, so it must not be zero.
EqBiquad reciprocal(const EqBiquad& s) { return {s.a0, s.a1, s.a2, s.b0, s.b1, s.b2}; }

constexpr EqBiquad kIdentity{1.0, 0.0, 0.0, 1.0, 0.0, 0.0};

struct Omega {
    double cosW, alpha;
};

// q must not be zero. At a quarter of the sample rate w is pi/2, so cosW is 0 and alpha is 1 /
// (2q).
Omega omega(double frequency, double q, double sampleRate) {
    const double w = 2.0 * kPi * frequency / sampleRate;
    return {std::cos(w), std::sin(w) / (2.0 * q)};
}

// H(s) = (n2 s^2 + n1 s + n0) / (d2 s^2 + d1 s + d0), s = j at the band
// frequency.
struct AnalogPrototype {
    double n2, n1, n0, d2, d1, d0;

    // With s = jw, s^2 is -w^2: the outer terms are real and the middle one imaginary. w is
    // relative to the band frequency.
    double magnitudeSquared(double w) const {
        const double nr = n0 - n2 * w * w, ni = n1 * w;
        const double dr = d0 - d2 * w * w, di = d1 * w;
        return (nr * nr + ni * ni) / (dr * dr + di * di);
    }
};

// The boost form of the peaking and low-shelf prototypes and the cut form of
// the high shelf; the other sign is the reciprocal.
AnalogPrototype prototypeFor(EqGainSection type, double gainDb, double q, bool& reciprocalNeeded) {
    // The square root of the linear gain, hence 40 and not 20: 12 dB gives a = 2.0 and a^2 = 3.98.
    // The sign is handled by reciprocalNeeded.
    const double a = std::pow(10.0, std::fabs(gainDb) / 40.0);
    const double b = 1.0 / a;
    switch (type) {
        case EqGainSection::kPeaking:
            reciprocalNeeded = gainDb < 0.0;
            return {1.0, a / q, 1.0, 1.0, 1.0 / (a * q), 1.0};
        case EqGainSection::kLowShelf:
            reciprocalNeeded = gainDb < 0.0;
            // At 0 Hz this is a^2 / 1, the full boost; far above the band frequency it is a / a,
            // no change.
            return {a, a * std::sqrt(a) / q, a * a, a, std::sqrt(a) / q, 1.0};
        case EqGainSection::kHighShelf: break;
    }
    reciprocalNeeded = gainDb > 0.0;
    // The mirror case: b / b at 0 Hz, and b^2, the full cut, far above.
    return {b * b, b * std::sqrt(b) / q, b, 1.0, std::sqrt(b) / q, b};
}

// Poles by z = e^(p w0); the numerator from a least-squares fit of its
// squared magnitude, written in t = tan(phi/2) where it is a polynomial in
// t^2 whose constant term is fixed by the 0 Hz gain. False when the fitted
// polynomial is not the squared magnitude of a real biquad numerator.
bool fitMatched(const AnalogPrototype& h, const EqMatchedGrid& grid, EqBiquad& out) {
    const double w0 = grid.w0;
    double a1, a2, dAt1;  // dAt1 = 1 + a1 + a2, the denominator at z = 1
    const double disc = h.d1 * h.d1 - 4.0 * h.d2 * h.d0;
    // Two real poles, or else a conjugate pair. For a bell of nearly 0 dB the border is at q =
    // 0.5.
    if (disc >= 0.0) {
        // The root formula that does not cancel.
        const double m = -0.5 * (h.d1 + std::copysign(std::sqrt(disc), h.d1));
        // The roots multiply to d0 / d2, which gives the second from the first. The prototypes'
        // denominator terms are positive, so both are negative and their exponentials stay below
        // 1.
        const double p1 = m / h.d2 * w0, p2 = h.d0 / m * w0;
        a1 = -(std::exp(p1) + std::exp(p2));
        a2 = std::exp(p1 + p2);
        // Equals 1 + a1 + a2, but that sum would lose its digits at low frequencies, where the
        // terms nearly cancel.
        dAt1 = std::expm1(p1) * std::expm1(p2);
    } else {
        const double sigma = -h.d1 / (2.0 * h.d2) * w0;
        const double theta = std::sqrt(-disc) / (2.0 * h.d2) * w0;
        const double r = std::exp(sigma);
        const double sinHalf = std::sin(0.5 * theta);
        a1 = -2.0 * r * std::cos(theta);
        a2 = r * r;
        // The same sum for a conjugate pair, again written without the cancellation.
        dAt1 = 4.0 * r * sinHalf * sinHalf + (r - 1.0) * (r - 1.0);
    }

    // |A(e^jphi)|^2 (1 + t^2)^2 / 16 as a polynomial in t.
    const double c = a2;
    const double d0 = 0.25 * dAt1, d2 = 0.25 * (1.0 - a1 + c), d1sq = 0.25 * (c - 1.0) * (c - 1.0);
    const auto denominatorPoly = [&](double t2) {
        const double u = d0 - d2 * t2;
        return d1sq * t2 + u * u;
    };

    const double tanHalfW0 = grid.tanHalfW0;
    const double dc = h.n0 / h.d0;
    // Pins the response at 0 Hz to the analog one; only alpha1 and alpha2 are left to fit.
    const double alpha0 = dc * dc * d0 * d0;

    // Sums of the weighted normal equations for target - alpha0 = alpha1 x + alpha2 x^2.
    double s1 = 0.0, s2 = 0.0, s3 = 0.0, s4 = 0.0, s5 = 0.0;
    for (int i = 0; i < EqMatchedGrid::kPoints; ++i) {
        // The squared numerator magnitude that would give the analog response over the poles
        // already chosen.
        const double target = h.magnitudeSquared(grid.w[i]) * denominatorPoly(grid.t2[i]);
        const double x = grid.x[i];
        const double w = 1.0 / (target * target);  // relative error
        const double x2 = x * x;
        s1 += x * (target - alpha0) * w;
        s2 += x2 * (target - alpha0) * w;
        s3 += x2 * x * w;
        s4 += x2 * w;
        s5 += x2 * x2 * w;
    }
    // A zero determinant makes the quotients infinite or NaN, and the tests below turn those down.
    const double det = s5 * s4 - s3 * s3;
    const double alpha2 = (s2 * s4 - s1 * s3) / det;
    const double alpha1 = (s1 * s5 - s2 * s3) / det;

    // Written so that NaN fails every test.
    if (!(alpha2 > 0.0)) return false;
    const double c0 = std::sqrt(alpha0);
    const double middle = alpha1 + 2.0 * c0 * std::sqrt(alpha2);
    if (!(middle >= 0.0)) return false;
    // The numerator is c0 + c1 s + c2 s^2 at s = jt. Its t^2 term is c1^2 - 2 c0 c2, which is why
    // middle adds the product back. The divisions undo the scaling of x by tanHalfW0.
    const double c1 = std::sqrt(middle) / tanHalfW0;
    const double c2 = std::sqrt(alpha2) / (tanHalfW0 * tanHalfW0);
    // The bilinear substitution s = (1 - 1/z) / (1 + 1/z), multiplied out.
    const double b0 = c0 + c1 + c2, b1 = 2.0 * (c0 - c2), b2 = c0 - c1 + c2;
    // out is written only after this test. b0 must be positive because a reciprocal makes it the
    // a0.
    if (!(std::isfinite(b0) && std::isfinite(b1) && std::isfinite(b2) && b0 > 0.0)) return false;
    out = {b0, b1, b2, 1.0, a1, a2};
    return true;
}

}  // namespace

double designSampleRate(double sampleRate) {
    return std::isfinite(sampleRate) && sampleRate > 0.0 ? sampleRate : kFallbackSampleRate;
}

int sectionsPerSlope(int slope) {
    const int s = std::clamp(slope, 0, kSlopeCount - 1);
    // Slopes 0 and 1 both give one section, then the count doubles: slope 3 gives 4.
    return s == 0 ? 1 : 1 << (s - 1);
}

double sectionQFor(int shape, double q, int n) {
    const bool spread = shape == kShapeLowShelf || shape == kShapeHighShelf || shape == kShapeLowCut ||
                        shape == kShapeHighCut || shape == kShapeTiltShelf;
    // The resonances of cascaded sections multiply, so each takes the nth root: q 4 over 2
    // sections is 2 each. A q of 1 or less goes to every section unchanged.
    return spread && n > 1 && q > 1.0 ? std::pow(q, 1.0 / n) : q;
}

// Tilt Shelf has no single section type and would come out as peaking, so callers handle it before
// asking.
EqGainSection gainSectionForShape(int shape) {
    switch (shape) {
        case kShapeLowShelf: return EqGainSection::kLowShelf;
        case kShapeHighShelf: return EqGainSection::kHighShelf;
        default: return EqGainSection::kPeaking;
    }
}

EqBiquad cookbookGainSection(EqGainSection type, double gainDb, double frequency, double q, double sampleRate) {
    // Signed here, so a cut gives a below 1 and needs no reciprocal. At 0 dB a is 1, and numerator
    // and denominator are equal.
    const double a = std::pow(10.0, gainDb / 40.0);
    const auto [cw, alpha] = omega(frequency, q, sampleRate);
    if (type == EqGainSection::kPeaking)
        return {1.0 + alpha * a, -2.0 * cw, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * cw, 1.0 - alpha / a};
    const double sq = 2.0 * std::sqrt(a) * alpha;
    if (type == EqGainSection::kLowShelf)
        return {a * ((a + 1.0) - (a - 1.0) * cw + sq), 2.0 * a * ((a - 1.0) - (a + 1.0) * cw),
                a * ((a + 1.0) - (a - 1.0) * cw - sq), (a + 1.0) + (a - 1.0) * cw + sq,
                -2.0 * ((a - 1.0) + (a + 1.0) * cw),   (a + 1.0) + (a - 1.0) * cw - sq};
    // The low shelf with the sign of cosW and of both middle coefficients turned round.
    return {a * ((a + 1.0) + (a - 1.0) * cw + sq), -2.0 * a * ((a - 1.0) + (a + 1.0) * cw),
            a * ((a + 1.0) + (a - 1.0) * cw - sq), (a + 1.0) - (a - 1.0) * cw + sq,
            2.0 * ((a - 1.0) - (a + 1.0) * cw),    (a + 1.0) - (a - 1.0) * cw - sq};
}

EqBiquad cookbookHighPass(double frequency, double q, double sampleRate) {
    const auto [cw, alpha] = omega(frequency, q, sampleRate);
    // The numerator sums to zero, which blocks 0 Hz.
    return {(1.0 + cw) / 2.0, -(1.0 + cw), (1.0 + cw) / 2.0, 1.0 + alpha, -2.0 * cw, 1.0 - alpha};
}

EqBiquad cookbookLowPass(double frequency, double q, double sampleRate) {
    const auto [cw, alpha] = omega(frequency, q, sampleRate);
    // The numerator vanishes at Nyquist, and the gain at 0 Hz is 1.
    return {(1.0 - cw) / 2.0, 1.0 - cw, (1.0 - cw) / 2.0, 1.0 + alpha, -2.0 * cw, 1.0 - alpha};
}

EqBiquad cookbookNotch(double frequency, double q, double sampleRate) {
    const auto [cw, alpha] = omega(frequency, q, sampleRate);
    return {1.0, -2.0 * cw, 1.0, 1.0 + alpha, -2.0 * cw, 1.0 - alpha};
}

EqBiquad cookbookBandPass(double frequency, double q, double sampleRate) {
    const auto [cw, alpha] = omega(frequency, q, sampleRate);
    return {alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * cw, 1.0 - alpha};
}

EqBiquad cookbookAllpass(double frequency, double q, double sampleRate) {
    const auto [cw, alpha] = omega(frequency, q, sampleRate);
    // The numerator is the denominator in reverse order, so the magnitude is 1 at every frequency
    // and only the phase turns.
    return {1.0 - alpha, -2.0 * cw, 1.0 + alpha, 1.0 + alpha, -2.0 * cw, 1.0 - alpha};
}

EqMatchedGrid matchedGrid(double frequency, double sampleRate) {
    EqMatchedGrid g;
    g.frequency = frequency;
    g.sampleRate = sampleRate;
    g.w0 = 2.0 * kPi * frequency / sampleRate;
    g.tanHalfW0 = std::tan(0.5 * g.w0);
    // From about half the band frequency to just below Nyquist, evenly
    // spaced in logarithm.
    const double phiMin = std::min(0.5 * g.w0, 0.5 * kPi);
    // A constant ratio between neighbours: with w0 = 0.1 the angles start at 0.05 and grow by
    // about 1.19 each. The end stays short of pi, where the tangent of the half angle has its
    // pole.
    const double logStep = std::log(0.999 * kPi / phiMin) / (EqMatchedGrid::kPoints - 1);
    for (int i = 0; i < EqMatchedGrid::kPoints; ++i) {
        const double phi = phiMin * std::exp(i * logStep);
        const double t = std::tan(0.5 * phi);
        g.w[i] = phi / g.w0;
        g.t2[i] = t * t;
        g.x[i] = (t / g.tanHalfW0) * (t / g.tanHalfW0);
    }
    return g;
}

EqBiquad matchedGainSection(EqGainSection type, double gainDb, double q, const EqMatchedGrid& grid, bool* fitted) {
    if (fitted) *fitted = true;
    // An exact identity without a fit, which counts as fitted.
    if (gainDb == 0.0) return kIdentity;
    bool flip = false;
    const AnalogPrototype h = prototypeFor(type, gainDb, q, flip);
    EqBiquad s;
    // The prototype may describe the opposite sign of gain; flip turns the fitted section back.
    if (fitMatched(h, grid, s)) return flip ? reciprocal(s) : s;
    if (fitted) *fitted = false;
    return cookbookGainSection(type, gainDb, grid.frequency, q, grid.sampleRate);
}

EqBiquad matchedGainSection(EqGainSection type, double gainDb, double frequency, double q, double sampleRate,
                            bool* fitted) {
    return matchedGainSection(type, gainDb, q, matchedGrid(frequency, sampleRate), fitted);
}

double onePoleCoefficient(double frequency, double sampleRate) {
    // designBand holds the frequency to 0.45 of the rate, so the tangent stays short of its pole.
    // At a quarter of the rate t is 1 and the result 0.5.
    const double t = std::tan(kPi * frequency / sampleRate);
    return t / (1.0 + t);
}

// Reads band.matched, so that flag has to be set beforehand. Filter states are not touched.
void designBand(EqBandDesign& band, int shape, double frequency, double gain, double q, int slope, double sampleRate) {
    const double sr = designSampleRate(sampleRate);
    band.shape = shape;
    band.sampleRate = sr;
    band.gain = std::isfinite(gain) ? gain : 0.0;
    band.q = q >= 0.01 ? q : 0.01;  // NaN too
    const double nyquistLimit = 0.45 * sr;
    // At 48000 Hz the limit is 21600: 30000 becomes 21600 and 5 becomes 10. NaN fails both
    // comparisons and ends at 10 as well.
    double f = frequency;
    if (f > nyquistLimit)
        f = nyquistLimit;
    else if (!(f >= 10.0))
        f = 10.0;
    band.frequency = f;
    band.slope = slope;

    const int n = sectionsPerSlope(slope);
    band.sectionQ = sectionQFor(shape, band.q, n);
    const int s = std::clamp(slope, 0, kSlopeCount - 1);
    band.onePole = false;
    band.sectionCount = n;

    switch (shape) {
        case kShapeLowCut:
        case kShapeHighCut:
            if (s == 0) {
                band.onePole = true;
                // The band's run functions branch on onePole, so the stale section coefficients
                // are not used.
                band.sectionCount = 0;
                band.onePoleG = onePoleCoefficient(f, sr);
            } else {
                band.setAllSections(shape == kShapeLowCut ? cookbookHighPass(f, band.sectionQ, sr)
                                                          : cookbookLowPass(f, band.sectionQ, sr));
            }
            return;
        case kShapeNotch: band.setAllSections(cookbookNotch(f, band.sectionQ, sr)); return;
        case kShapeBandPass: band.setAllSections(cookbookBandPass(f, band.sectionQ, sr)); return;
        case kShapeAllpass: band.setAllSections(cookbookAllpass(f, band.sectionQ, sr)); return;
        case kShapeBell:
        case kShapeLowShelf:
        case kShapeHighShelf:
        case kShapeTiltShelf:
            // Doubled before designing, because gainSectionCount halves it again. Eight steps fill
            // all 16 sections.
            if (shape == kShapeTiltShelf) band.sectionCount = 2 * n;
            if (band.matched) {
                // A change of gain or q alone keeps the grid and saves its tangents and
                // exponentials.
                if (band.matchedGrid.frequency != f || band.matchedGrid.sampleRate != sr)
                    band.matchedGrid = matchedGrid(f, sr);
                // One fit serves both the records and the running sections.
                band.designMatched(band.gain, band.matchedA, band.matchedB);
                band.loadGainSections(band.matchedA, band.matchedB);
                // loadGainSections does not record the gain, so it is noted here;
                // designGainSections does it itself.
                band.sectionGain = band.gain;
            } else {
                band.designGainSections(band.gain);
            }
            return;
        default: band.sectionCount = 0; return;
    }
}

void configureBand(EqBand& band, int shape, double frequency, double gain, double q, int slope, double sampleRate) {
    designBand(band, shape, frequency, gain, q, slope, sampleRate);
    // Takes the stored values, not the arguments, so the detector follows the clamped frequency
    // and q of the filters.
    band.designDetector(band.frequency, band.q, band.sampleRate);
    band.updateDynamicsTiming(band.sampleRate);
}

}  // namespace CorvaneEQ
