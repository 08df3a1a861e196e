/*
 * Checks how a band's settings become filter coefficients by computing the expected values a
 * second way and comparing. The first half covers the cookbook design: section counts and Qs,
 * clamping, first-order cuts, the detector, timing and state handling, with rbj() as the
 * reference. The second half covers the analog-matched design, whose poles or zeros are compared
 * with those of the prototypes from analog(), mapped into the z plane. Most tests get a configured
 * band from designedBand() and read its public fields; some also run samples through tick() or ask
 * bandResponse() for the response. The tests share no state, so their order does not matter.
 */
#include "engine/band_design.h"
#include "engine/band_response.h"

#include "tests/support/designed_band.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

namespace CorvaneEQ {
namespace {

constexpr double kPi = std::numbers::pi;
using cd = std::complex<double>;

// The Audio EQ Cookbook, transcribed on its own from the published text
// (w0, alpha, A as it names them), normalised by a0.
struct Rbj {
    double b0, b1, b2, a1, a2;
};

// Gives the reference coefficients for one section. dbGain matters only to the peaking and shelf
// types. A type name that matches none of the branches gets the high shelf, so a misspelt name
// gives wrong numbers and no error.
Rbj rbj(const char* type, double f0, double fs, double q, double dbGain = 0.0) {
    const double w0 = 2 * kPi * f0 / fs;
    const double cw = std::cos(w0), sw = std::sin(w0);
    const double alpha = sw / (2 * q);
    // A is the square root of the linear gain, because numerator and denominator each supply half
    // of it. For 6 dB, A = 10^0.15 = 1.4125 and A * A = 1.995, which is 6 dB.
    const double A = std::pow(10, dbGain / 40);
    const std::string t = type;
    double b0, b1, b2, a0, a1, a2;
    if (t == "LPF") {
        b0 = (1 - cw) / 2, b1 = 1 - cw, b2 = (1 - cw) / 2, a0 = 1 + alpha, a1 = -2 * cw, a2 = 1 - alpha;
    } else if (t == "HPF") {
        b0 = (1 + cw) / 2, b1 = -(1 + cw), b2 = (1 + cw) / 2, a0 = 1 + alpha, a1 = -2 * cw, a2 = 1 - alpha;
    } else if (t == "BPF") {  // constant 0 dB peak gain
        b0 = alpha, b1 = 0, b2 = -alpha, a0 = 1 + alpha, a1 = -2 * cw, a2 = 1 - alpha;
    } else if (t == "notch") {
        b0 = 1, b1 = -2 * cw, b2 = 1, a0 = 1 + alpha, a1 = -2 * cw, a2 = 1 - alpha;
    } else if (t == "APF") {
        b0 = 1 - alpha, b1 = -2 * cw, b2 = 1 + alpha, a0 = 1 + alpha, a1 = -2 * cw, a2 = 1 - alpha;
    } else if (t == "peakingEQ") {
        b0 = 1 + alpha * A, b1 = -2 * cw, b2 = 1 - alpha * A, a0 = 1 + alpha / A, a1 = -2 * cw, a2 = 1 - alpha / A;
    } else if (t == "lowShelf") {
        const double r = 2 * std::sqrt(A) * alpha;
        b0 = A * ((A + 1) - (A - 1) * cw + r);
        b1 = 2 * A * ((A - 1) - (A + 1) * cw);
        b2 = A * ((A + 1) - (A - 1) * cw - r);
        a0 = (A + 1) + (A - 1) * cw + r;
        a1 = -2 * ((A - 1) + (A + 1) * cw);
        a2 = (A + 1) + (A - 1) * cw - r;
    } else {  // highShelf
        const double r = 2 * std::sqrt(A) * alpha;
        b0 = A * ((A + 1) + (A - 1) * cw + r);
        b1 = -2 * A * ((A - 1) + (A + 1) * cw);
        b2 = A * ((A + 1) + (A - 1) * cw - r);
        a0 = (A + 1) - (A - 1) * cw + r;
        a1 = 2 * ((A - 1) - (A + 1) * cw);
        a2 = (A + 1) - (A - 1) * cw - r;
    }
    // Dividing by a0 leaves five numbers with an implied leading 1 in the denominator, the form in
    // which a band's sections are stored.
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

// The tolerance is absolute near zero and relative for large values. A purely relative one would
// demand an exact match where the wanted value is 0, as for b1 of a band-pass.
void expectSection(const EqSectionCoefs& got, const Rbj& want, const std::string& what) {
    const double tol = 1e-12;
    EXPECT_NEAR(got.b0, want.b0, tol * (1 + std::fabs(want.b0))) << what;
    EXPECT_NEAR(got.b1, want.b1, tol * (1 + std::fabs(want.b1))) << what;
    EXPECT_NEAR(got.b2, want.b2, tol * (1 + std::fabs(want.b2))) << what;
    EXPECT_NEAR(got.a1, want.a1, tol * (1 + std::fabs(want.a1))) << what;
    EXPECT_NEAR(got.a2, want.a2, tol * (1 + std::fabs(want.a2))) << what;
}

using test::designedBand;

TEST(BandDesignTest, SectionsFollowTheCookbook) {
    // For each shape the cookbook type and the gain of each section; the
    // section count and Q are spelled out per case in the edge-case table.
    struct Case {
        int shape;
        int slope;
        double f, gain, q, sr;
        int sections;
        double sectionQ;
    };
    // Shelves and cuts with Q above 1 split it over their sections: Q 3 over eight sections gives
    // 3^(1/8) = 1.147 each, so that the product is 3 again, and over four sections 3^(1/4) =
    // 1.316. Q 0.8 and 0.9 stay whole at any slope, and bell, notch, band-pass and allpass keep
    // their Q in each section. Slopes 0 to 4 give 1, 1, 2, 4 and 8 sections; a tilt has twice as
    // many.
    const double q8 = std::pow(3.0, 1.0 / 8.0), q4 = std::pow(3.0, 1.0 / 4.0);
    const Case cases[] = {
        {kShapeBell, 0, 1000, 6, 0.707, 48000, 1, 0.707},      {kShapeBell, 2, 250, -9, 3.0, 44100, 2, 3.0},
        {kShapeBell, 4, 12000, 12, 3.0, 96000, 8, 3.0},        {kShapeLowShelf, 1, 120, 4, 0.5, 48000, 1, 0.5},
        {kShapeLowShelf, 4, 120, -12, 3.0, 48000, 8, q8},      {kShapeHighShelf, 3, 8000, 10, 3.0, 44100, 4, q4},
        {kShapeHighShelf, 3, 8000, -10, 0.9, 44100, 4, 0.9},   {kShapeLowCut, 1, 80, 0, 0.707, 48000, 1, 0.707},
        {kShapeLowCut, 4, 80, 0, 3.0, 48000, 8, q8},           {kShapeLowCut, 4, 80, 0, 0.8, 48000, 8, 0.8},
        {kShapeHighCut, 3, 5000, 0, 3.0, 96000, 4, q4},        {kShapeNotch, 3, 3000, 0, 3.0, 48000, 4, 3.0},
        {kShapeBandPass, 2, 700, 0, 5.0, 44100, 2, 5.0},       {kShapeAllpass, 4, 2000, 0, 3.0, 48000, 8, 3.0},
        {kShapeTiltShelf, 0, 1000, 6, 0.707, 48000, 2, 0.707}, {kShapeTiltShelf, 4, 1000, 6, 3.0, 48000, 16, q8},
    };
    for (const Case& c : cases) {
        const EqBand band = designedBand(c.shape, c.f, c.gain, c.q, c.slope, c.sr);
        const std::string what = "shape " + std::to_string(c.shape) + " slope " + std::to_string(c.slope);
        ASSERT_EQ(band.sectionCount, c.sections) << what;
        EXPECT_FALSE(band.onePole) << what;
        EXPECT_NEAR(band.sectionQ, c.sectionQ, 1e-14) << what;
        // The gain in dB is shared out evenly over the sections. A tilt is made of shelf pairs, so
        // n counts pairs: 16 sections make n = 8, and a 6 dB tilt gives each section 6 / 16 =
        // 0.375 dB.
        const int n = c.shape == kShapeTiltShelf ? c.sections / 2 : c.sections;
        for (int i = 0; i < band.sectionCount; ++i) {
            Rbj want{};
            switch (c.shape) {
                case kShapeBell: want = rbj("peakingEQ", c.f, c.sr, c.sectionQ, c.gain / n); break;
                case kShapeLowShelf: want = rbj("lowShelf", c.f, c.sr, c.sectionQ, c.gain / n); break;
                case kShapeHighShelf: want = rbj("highShelf", c.f, c.sr, c.sectionQ, c.gain / n); break;
                case kShapeLowCut: want = rbj("HPF", c.f, c.sr, c.sectionQ); break;
                case kShapeHighCut: want = rbj("LPF", c.f, c.sr, c.sectionQ); break;
                case kShapeNotch: want = rbj("notch", c.f, c.sr, c.sectionQ); break;
                case kShapeBandPass: want = rbj("BPF", c.f, c.sr, c.sectionQ); break;
                case kShapeAllpass: want = rbj("APF", c.f, c.sr, c.sectionQ); break;
                case kShapeTiltShelf:
                    // Even sections lower the lows and odd ones raise the highs, each side by half
                    // the gain in total. For 6 dB that is -3 dB at the bottom and +3 dB at the
                    // top.
                    want = i % 2 == 0 ? rbj("lowShelf", c.f, c.sr, c.sectionQ, -c.gain / (2 * n))
                                      : rbj("highShelf", c.f, c.sr, c.sectionQ, c.gain / (2 * n));
                    break;
            }
            expectSection(band.sections[i], want, what + " section " + std::to_string(i));
        }
    }
}

TEST(BandDesignTest, ClampsAndDegenerateShapes) {
    struct Case {
        const char* what;
        int shape;
        double f, q;
        int slope;
        double sr;
        double frequency, bandQ;
        int sections;
        bool onePole;
    };
    // NaN fails each comparison with a bound, so it needs a settled result: the table expects the
    // lower limit, 10 Hz for the frequency and 0.01 for Q. The upper frequency limit is 0.45 times
    // the rate, 19845 Hz at 44.1 kHz and 21600 Hz at 48 kHz. Slope 9 acts as 4 and -2 as 0. An
    // unknown shape still stores its frequency and Q but has no sections and no one-pole filter.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"22 kHz at 44.1 kHz", kShapeBell, 22000, 1, 0, 44100, 19845, 1, 1, false},
        {"5 Hz", kShapeBell, 5, 1, 0, 44100, 10, 1, 1, false},
        {"NaN frequency", kShapeBell, nan, 1, 0, 44100, 10, 1, 1, false},
        {"infinite frequency", kShapeBell, double(INFINITY), 1, 0, 48000, 21600, 1, 1, false},
        {"tiny Q", kShapeBell, 1000, 0.001, 0, 48000, 1000, 0.01, 1, false},
        {"NaN Q", kShapeBell, 1000, nan, 0, 48000, 1000, 0.01, 1, false},
        {"slope above 4", kShapeNotch, 1000, 1, 9, 48000, 1000, 1, 8, false},
        {"negative slope", kShapeNotch, 1000, 1, -2, 48000, 1000, 1, 1, false},
        {"Low Cut 6 dB/oct", kShapeLowCut, 100, 1, 0, 48000, 100, 1, 0, true},
        {"High Cut 6 dB/oct", kShapeHighCut, 100, 1, 0, 48000, 100, 1, 0, true},
        {"shape 9", 9, 1000, 1, 2, 48000, 1000, 1, 0, false},
        {"negative shape", -1, 1000, 1, 2, 48000, 1000, 1, 0, false},
    };
    for (const Case& c : cases) {
        const EqBand band = designedBand(c.shape, c.f, 3.0, c.q, c.slope, c.sr);
        EXPECT_DOUBLE_EQ(band.frequency, c.frequency) << c.what;
        EXPECT_DOUBLE_EQ(band.q, c.bandQ) << c.what;
        EXPECT_EQ(band.sectionCount, c.sections) << c.what;
        EXPECT_EQ(band.onePole, c.onePole) << c.what;
    }
}

TEST(BandDesignTest, FirstOrderCutsAreBilinearFirstOrderFilters) {
    // H(s) = s / (s + 1) and 1 / (s + 1) through the bilinear transform,
    // prewarped to fc: with K = tan(pi fc / fs),
    // HP(z) = (1 - z^-1) / ((1 + K) - (1 - K) z^-1), LP = K (1 + z^-1) / (same).
    for (const double fc : {30.0, 1000.0, 15000.0}) {
        for (const int shape : {kShapeLowCut, kShapeHighCut}) {
            EqBand band = designedBand(shape, fc, 0, 0.707, 0, 44100);
            // For 1000 Hz, K = tan(0.0712) = 0.0714, so the first output for an input of 1 is 1 /
            // 1.0714 = 0.933 from the low cut and 0.067 from the high cut.
            const double K = std::tan(kPi * fc / 44100);
            double xPrev = 0, yPrev = 0;
            for (int n = 0; n < 200; ++n) {
                // An impulse first, then -0.5 at n = 3, 10, 17 and so on, so that the filter is
                // driven again while it still rings from before.
                const double x = n == 0 ? 1.0 : (n % 7 == 3 ? -0.5 : 0.0);
                const double num = shape == kShapeLowCut ? x - xPrev : K * (x + xPrev);
                const double y = (num + (1 - K) * yPrev) / (1 + K);
                xPrev = x, yPrev = y;
                // tick() advances the state of the channel it is given, so it is called once per
                // channel and sample. The second call must return exactly the same value, which
                // also shows that the first left the other channel's state alone.
                const double left = band.tick(0, x);
                ASSERT_NEAR(left, y, 1e-13) << fc << " shape " << shape << " n " << n;
                ASSERT_EQ(band.tick(1, x), left);  // the channels run alike
            }
        }
    }
}

TEST(BandDesignTest, DetectorIsAUnityPeakBandPassAtTheBandFrequency) {
    for (const double sr : {44100.0, 96000.0}) {
        for (const double f : {50.0, 2000.0, 18000.0}) {
            const EqBand band = designedBand(kShapeLowCut, f, 0, 2.0, 3, sr);
            // The detector uses the band's whole Q of 2, not the Q of its sections, which for a
            // four-section cut is 2^(1/4) = 1.19. It is a band-pass even though the band itself is
            // a cut.
            const Rbj want = rbj("BPF", band.frequency, sr, 2.0);
            expectSection(band.detector, want, "detector");
        }
    }
}

TEST(BandDesignTest, ReconfiguringKeepsFilterStates) {
    EqBand band = designedBand(kShapeBell, 1000, 6, 1, 2, 48000);
    for (int n = 0; n < 37; ++n) band.tick(0, std::sin(0.3 * n));
    const EqBand before = band;
    // Only the gain changes here. Clearing the states at this point would make the output jump
    // whenever a parameter moves during playback, so they must come through bit for bit. The final
    // check on b0 proves that a new design really was made.
    configureBand(band, kShapeBell, 1000, -3, 1, 2, 48000);
    for (int i = 0; i < kMaxSections; ++i) {
        EXPECT_EQ(band.states[0][i].z1, before.states[0][i].z1);
        EXPECT_EQ(band.states[0][i].z2, before.states[0][i].z2);
    }
    EXPECT_NE(band.sections[0].b0, before.sections[0].b0);
}

TEST(BandDesignTest, UnusableSampleRatesDesignAt48k) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const int shape : {kShapeBell, kShapeLowCut, kShapeHighCut, kShapeTiltShelf, kShapeNotch}) {
        for (const bool matched : {false, true}) {
            // The low cut takes slope 0 to reach the one-pole path, so that onePoleG is compared
            // for a filter that uses it. The other shapes take slope 2 and compare sections.
            const EqBand reference = designedBand(shape, 3000, 6, 2, shape == kShapeLowCut ? 0 : 2, 48000, matched);
            for (const double sr : {0.0, -44100.0, nan, double(INFINITY), -double(INFINITY)}) {
                EqBand band = designedBand(shape, 3000, 6, 2, reference.slope, sr, matched);
                EXPECT_EQ(band.sampleRate, 48000.0);
                EXPECT_EQ(band.holdSamples, 48);
                for (int i = 0; i < band.sectionCount; ++i) {
                    EXPECT_EQ(band.sections[i].b0, reference.sections[i].b0) << sr;
                    EXPECT_EQ(band.sections[i].a2, reference.sections[i].a2) << sr;
                }
                EXPECT_EQ(band.onePoleG, reference.onePoleG);
                // The unusable rate is passed to bandResponse() as well, so that function has to
                // fall back to 48 kHz on its own and not only rely on the band's stored rate.
                const std::complex<double> h = bandResponse(band, 2500, sr);
                EXPECT_EQ(h, bandResponse(reference, 2500, 48000)) << sr;
                EXPECT_TRUE(std::isfinite(band.tick(0, 1.0)));
            }
        }
    }
}

TEST(BandDesignTest, DynamicsTimingFollowsTheRate) {
    struct Case {
        double sr;
        int hold;
    };
    // The hold time is one millisecond rounded to whole samples: 44.1 becomes 44, 1.5 becomes 2
    // and 1.499 becomes 1.
    for (const Case c : {Case{48000, 48}, {44100, 44}, {96000, 96}, {1500, 2}, {1499, 1}, {1000, 1}, {8000, 8}}) {
        EqBand band;
        band.attack = 10;
        band.release = 150;
        configureBand(band, kShapeBell, 100, 0, 1, 0, c.sr);
        EXPECT_EQ(band.holdSamples, c.hold) << c.sr;
        // A time constant in ms: after that many samples a step has moved
        // by 1 - 1/e.
        EXPECT_NEAR(std::pow(band.attackCoef, 0.010 * c.sr), std::exp(-1.0), 1e-12) << c.sr;
        // Raising the per-sample coefficient to the number of samples in the time constant must
        // give 1/e. A release of 150 ms at 48 kHz is 7200 samples, so the coefficient is
        // e^(-1/7200).
        EXPECT_NEAR(std::pow(band.releaseCoef, 0.150 * c.sr), std::exp(-1.0), 1e-12) << c.sr;
        // The reference level has a fixed time constant of 500 ms, which no setting here changes:
        // 24000 samples at 48 kHz.
        EXPECT_NEAR(std::pow(band.referenceCoef, 0.5 * c.sr), std::exp(-1.0), 1e-12) << c.sr;
    }
}

TEST(BandDesignTest, ResetClearsRunningStateButKeepsTheDesign) {
    EqBand band = designedBand(kShapeTiltShelf, 500, 8, 2, 3, 48000);
    for (int n = 0; n < 50; ++n) {
        band.tick(0, 1.0);
        band.tick(1, -1.0);
    }
    // These fields are given values by hand that differ from what a reset leaves, so that one the
    // reset forgets shows up and does not pass on its starting value.
    band.lookAheadStates[1][3] = {0.5, 0.25};
    band.lookAheadOnePoleStates[0] = 0.5;
    band.onePoleStates[1] = 0.5;
    band.detectorState = {0.1, 0.2};
    band.envelope = -10;
    band.referenceLevel = -20;
    band.dynamicGain = 2;
    band.gainReduction = 6;
    const EqSectionCoefs design = band.sections[5];
    band.resetState();
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < kMaxSections; ++i) {
            EXPECT_EQ(band.states[c][i].z1, 0.0);
            EXPECT_EQ(band.states[c][i].z2, 0.0);
            EXPECT_EQ(band.lookAheadStates[c][i].z1, 0.0);
            EXPECT_EQ(band.lookAheadStates[c][i].z2, 0.0);
        }
        EXPECT_EQ(band.onePoleStates[c], 0.0);
        EXPECT_EQ(band.lookAheadOnePoleStates[c], 0.0);
    }
    EXPECT_EQ(band.detectorState.z1, 0.0);
    EXPECT_EQ(band.detectorState.z2, 0.0);
    EXPECT_EQ(band.envelope, -120.0);
    EXPECT_EQ(band.referenceLevel, -120.0);
    // The dynamic gain goes back to the band's static gain of 8 dB, not to 0. The levels go to
    // -120 dB, the floor the readings start from.
    EXPECT_EQ(band.dynamicGain, 8.0);
    EXPECT_EQ(band.gainReduction, 0.0);
    EXPECT_EQ(band.sections[5].b1, design.b1);
}

// --- the analog-matched design ---

// The analog prototypes in the cookbook's own form (s normalised to the
// band frequency), for the signed gain.
struct Analog {
    // Coefficients of a quadratic over a quadratic in s, highest power first. They are complex
    // only so that they can go straight into quadraticRoots() and at() without conversion.
    cd n2, n1, n0, d2, d1, d0;
    cd at(cd s) const { return (n2 * s * s + n1 * s + n0) / (d2 * s * s + d1 * s + d0); }
};

// The constant terms set the gain at 0 Hz: A * A for the low shelf, and 1 for the peak and the
// high shelf. A low shelf of 9 dB has A = 1.679 and so a gain of 2.818 there. The high shelf is
// returned after the switch, which also gives the function a value on each path.
Analog analog(EqGainSection type, double gain, double q) {
    const double A = std::pow(10, gain / 40), r = std::sqrt(A);
    switch (type) {
        case EqGainSection::kPeaking: return {1, A / q, 1, 1, 1 / (A * q), 1};
        case EqGainSection::kLowShelf: return {A, A * r / q, A * A, A, r / q, 1};
        case EqGainSection::kHighShelf: break;
    }
    return {A * A, A * r / q, A, 1, r / q, A};
}

// The complex square root gives a conjugate pair when the discriminant is negative, where a real
// one would give NaN. The leading coefficient must not be zero.
std::pair<cd, cd> quadraticRoots(cd a, cd b, cd c) {
    const cd d = std::sqrt(b * b - 4.0 * a * c);
    return {(-b + d) / (2.0 * a), (-b - d) / (2.0 * a)};
}

// Roots in z of c0 + c1 z^-1 + c2 z^-2.
std::pair<cd, cd> zRoots(double c0, double c1, double c2) { return quadraticRoots(c0, c1, c2); }

// The two roots come in no agreed order, so both pairings are measured and the smaller distance
// counts. For got (p, p*) and want (p*, p) the direct sum is four times the imaginary part of p,
// while the swapped one is 0.
void expectSameRoots(std::pair<cd, cd> got, std::pair<cd, cd> want, const std::string& what) {
    const double direct = std::abs(got.first - want.first) + std::abs(got.second - want.second);
    const double swapped = std::abs(got.first - want.second) + std::abs(got.second - want.first);
    EXPECT_LT(std::min(direct, swapped), 1e-9) << what;
}

TEST(BandDesignTest, MatchedSectionsMapTheAnalogPolesAndKeepTheGainAt0Hz) {
    // The fitted side of a section carries the prototype's poles as
    // z = e^(p w0): the poles of a peaking or low-shelf boost and of a
    // high-shelf cut; the other sign is the reciprocal, so there the
    // section's zeros are the mapped zeros of the prototype.
    struct Case {
        EqGainSection type;
        double gain, f, q, sr;
    };
    const Case cases[] = {
        {EqGainSection::kPeaking, 6, 1000, 0.707, 48000},   {EqGainSection::kPeaking, -12, 9000, 2, 44100},
        {EqGainSection::kPeaking, 18, 16000, 0.4, 44100},   {EqGainSection::kPeaking, -3, 60, 8, 96000},
        {EqGainSection::kLowShelf, 9, 200, 0.707, 48000},   {EqGainSection::kLowShelf, -6, 12000, 1.5, 44100},
        {EqGainSection::kLowShelf, 3, 18000, 0.3, 44100},   {EqGainSection::kHighShelf, -9, 4000, 0.707, 48000},
        {EqGainSection::kHighShelf, 12, 15000, 0.9, 44100}, {EqGainSection::kHighShelf, 4, 19000, 2, 44100},
    };
    for (const Case& c : cases) {
        const std::string what =
            "type " + std::to_string(int(c.type)) + " gain " + std::to_string(c.gain) + " f " + std::to_string(c.f);
        // Starts as false so that the call itself has to report success. A section that had fallen
        // back to the cookbook would not carry the mapped roots, and the comparison below would
        // then mean nothing.
        bool fitted = false;
        const EqBiquad s = matchedGainSection(c.type, c.gain, c.f, c.q, c.sr, &fitted);
        ASSERT_TRUE(fitted) << what;
        const double w0 = 2 * kPi * c.f / c.sr;
        const Analog h = analog(c.type, c.gain, c.q);
        const bool polesFitted = c.type == EqGainSection::kHighShelf ? c.gain < 0 : c.gain > 0;
        // The prototype's roots are relative to the band frequency, so multiplying by w0 turns
        // them into radians per sample before the exponential maps them to z.
        const auto mapped = [&](std::pair<cd, cd> p) {
            return std::pair{std::exp(p.first * w0), std::exp(p.second * w0)};
        };
        if (polesFitted)
            expectSameRoots(zRoots(s.a0, s.a1, s.a2), mapped(quadraticRoots(h.d2, h.d1, h.d0)), what + " poles");
        else
            expectSameRoots(zRoots(s.b0, s.b1, s.b2), mapped(quadraticRoots(h.n2, h.n1, h.n0)), what + " zeros");
        // At 0 Hz z is 1, so the response is the ratio of the coefficient sums. The biquad is not
        // normalised, which is why a0 takes part. For the -6 dB low shelf the result is 0.501.
        const double dc = (s.b0 + s.b1 + s.b2) / (s.a0 + s.a1 + s.a2);
        // Exact in theory; b0 + b1 + b2 cancels terms up to 1/tan^2(w0/2)
        // times larger at low band frequencies.
        EXPECT_NEAR(dc, std::abs(h.at(0.0)), 1e-9 * std::abs(h.at(0.0))) << what << " 0 Hz";
    }
}

TEST(BandDesignTest, MatchedZeroGainIsTheIdentity) {
    // Compared exactly, not within a tolerance: at 0 dB each type must return coefficients that
    // pass the input through. Near 15 kHz at 44.1 kHz even a small remainder of the fit would
    // otherwise colour a band that is set flat.
    for (const auto type : {EqGainSection::kPeaking, EqGainSection::kLowShelf, EqGainSection::kHighShelf}) {
        const EqBiquad s = matchedGainSection(type, 0.0, 15000, 0.707, 44100);
        EXPECT_EQ(s.b0, 1.0);
        EXPECT_EQ(s.b1, 0.0);
        EXPECT_EQ(s.b2, 0.0);
        EXPECT_EQ(s.a0, 1.0);
        EXPECT_EQ(s.a1, 0.0);
        EXPECT_EQ(s.a2, 0.0);
    }
    const EqBand band = designedBand(kShapeBell, 15000, 0.0, 0.707, 2, 44100, true);
    for (int i = 0; i < band.sectionCount; ++i) EXPECT_EQ(band.sections[i].b0, 1.0);
}

TEST(BandDesignTest, MatchedFitWithoutARealNumeratorFallsBackToTheCookbook) {
    // A very sharp shelf close to Nyquist: the fitted numerator polynomial
    // has no real square root.
    struct Case {
        int shape;
        double gain, f, q;
    };
    for (const Case c : {Case{kShapeLowShelf, 12, 15000, 40}, {kShapeHighShelf, -6, 18000, 40}}) {
        // Starts as true, so the function must write false when it falls back; leaving the flag
        // untouched would fail the test.
        bool fitted = true;
        const EqGainSection type = gainSectionForShape(c.shape);
        const EqBiquad s = matchedGainSection(type, c.gain, c.f, c.q, 44100, &fitted);
        EXPECT_FALSE(fitted);
        const EqBiquad want = cookbookGainSection(type, c.gain, c.f, c.q, 44100);
        EXPECT_EQ(s.b0, want.b0);
        EXPECT_EQ(s.a2, want.a2);
        // Slope 0 gives a single section that carries the whole gain and the whole Q, so one
        // reference section is enough to show that the band takes the same fallback.
        const EqBand band = designedBand(c.shape, c.f, c.gain, c.q, 0, 44100, true);
        expectSection(band.sections[0],
                      rbj(c.shape == kShapeLowShelf ? "lowShelf" : "highShelf", c.f, 44100, c.q, c.gain),
                      "fallback section");
    }
}

TEST(BandDesignTest, MatchedSectionsAreStableAndFinite) {
    for (const int shape : {kShapeBell, kShapeLowShelf, kShapeHighShelf, kShapeTiltShelf}) {
        // 10 Hz and 19845 Hz are the ends of the allowed range at 44.1 kHz. With the gains, Qs and
        // slopes the loops cover 800 bands. The gains of 0.01 dB lie right beside the 0 dB case,
        // which is handled as an exact identity.
        for (const double f : {10.0, 300.0, 6000.0, 16000.0, 19845.0}) {
            for (const double gain : {-30.0, -0.01, 0.01, 7.0, 30.0}) {
                for (const double q : {0.025, 0.707, 6.0, 40.0}) {
                    for (const int slope : {0, 4}) {
                        const EqBand band = designedBand(shape, f, gain, q, slope, 44100, true);
                        for (int i = 0; i < band.sectionCount; ++i) {
                            const EqSectionCoefs& s = band.sections[i];
                            // Sections are already divided by a0, hence the leading 1.0. The limit
                            // is strict: a pole on the unit circle would ring forever and one
                            // outside it would grow without bound.
                            const auto [p1, p2] = zRoots(1.0, s.a1, s.a2);
                            ASSERT_TRUE(std::isfinite(s.b0) && std::isfinite(s.b1) && std::isfinite(s.b2));
                            ASSERT_LT(std::max(std::abs(p1), std::abs(p2)), 1.0)
                                << shape << " f " << f << " g " << gain << " q " << q;
                        }
                    }
                }
            }
        }
    }
}

TEST(BandDesignTest, MatchedRecordsHoldTheStaticDesign) {
    // The dynamic EQ redesigns the running sections; the records (what the
    // response and the linear-phase design read) must keep the static gain.
    for (const int shape : {kShapeBell, kShapeHighShelf, kShapeTiltShelf}) {
        EqBand band = designedBand(shape, 12000, 9, 1, 2, 44100, true);
        const EqBiquad a = band.matchedA, b = band.matchedB;
        const std::complex<double> before = bandResponse(band, 15000, 44100);
        // Redesigns the running sections for 2 dB although the band is set to 9 dB. The unchanged
        // response afterwards shows that bandResponse() works from the records, not from the
        // sections.
        band.designGainSections(2.0);
        EXPECT_EQ(band.matchedA.b0, a.b0);
        EXPECT_EQ(band.matchedA.a1, a.a1);
        EXPECT_EQ(band.matchedB.b1, b.b1);
        EXPECT_EQ(bandResponse(band, 15000, 44100), before);
        // ... while the sections now carry the matched design of 2 dB.
        EqBand two = designedBand(shape, 12000, 2, 1, 2, 44100, true);
        for (int i = 0; i < band.sectionCount; ++i) {
            EXPECT_EQ(band.sections[i].b0, two.sections[i].b0);
            EXPECT_EQ(band.sections[i].a1, two.sections[i].a1);
        }
    }
}

TEST(BandDesignTest, MatchedBandsUseTheirRecordsSection) {
    // Bell and shelves: every section the record A; tilt: A, B alternating.
    const EqBand bell = designedBand(kShapeBell, 15000, -8, 0.8, 3, 44100, true);
    const EqBiquad a = bell.matchedA;
    ASSERT_EQ(bell.sectionCount, 4);
    for (int i = 0; i < 4; ++i)
        expectSection(bell.sections[i], {a.b0 / a.a0, a.b1 / a.a0, a.b2 / a.a0, a.a1 / a.a0, a.a2 / a.a0}, "bell");
    // -8 dB over four sections is -2 dB for each, and the record describes one such section.
    // Records keep their own a0, so each coefficient is divided by it before it is compared with a
    // section.
    const EqBiquad expected = matchedGainSection(EqGainSection::kPeaking, -2, 15000, 0.8, 44100);
    EXPECT_EQ(a.b1, expected.b1);
    EXPECT_EQ(a.a2, expected.a2);

    const EqBand tilt = designedBand(kShapeTiltShelf, 9000, 8, 0.707, 2, 44100, true);
    ASSERT_EQ(tilt.sectionCount, 4);
    // Four sections are two pairs, so each shelf carries 8 / 4 = 2 dB, negative for the low one. Q
    // 0.707 is below 1 and therefore not split.
    const EqBiquad lo = matchedGainSection(EqGainSection::kLowShelf, -2, 9000, 0.707, 44100);
    const EqBiquad hi = matchedGainSection(EqGainSection::kHighShelf, 2, 9000, 0.707, 44100);
    EXPECT_EQ(tilt.matchedA.b0, lo.b0);
    EXPECT_EQ(tilt.matchedB.b0, hi.b0);
    for (int i = 0; i < 4; ++i) {
        const EqBiquad& s = i % 2 == 0 ? lo : hi;
        expectSection(tilt.sections[i], {s.b0 / s.a0, s.b1 / s.a0, s.b2 / s.a0, s.a1 / s.a0, s.a2 / s.a0}, "tilt");
    }
}

}  // namespace
}  // namespace CorvaneEQ
