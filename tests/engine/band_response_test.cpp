/*
 * Checks the frequency response functions of an equaliser band against independent answers. Most
 * tests build a band with designedBand and ask bandResponse or bandMagnitude for its value at a
 * frequency and sample rate. The reference comes from the band's own filter output through an FFT,
 * from analog prototype formulas, from digital formulas written out here, or from the same band
 * designed at another rate. Later tests alter a designed band by hand, so there the order of
 * designing, reading and altering is part of what is checked.
 */
#include "engine/band_response.h"

#include "engine/band_design.h"
#include "engine/fft.h"

#include "tests/support/designed_band.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace CorvaneEQ {
namespace {

constexpr double kPi = std::numbers::pi;
using cd = std::complex<double>;

using test::designedBand;

std::string describe(int shape, int slope, double f, double gain, double q, double sr, bool matched) {
    char text[160];
    std::snprintf(text, sizeof text, "shape %d slope %d f %g gain %g q %g sr %g%s", shape, slope, f, gain, q, sr,
                  matched ? " matched" : "");
    return text;
}

// The band's impulse response through its running sections, long enough
// that what is cut off lies below the comparison tolerance.
std::vector<double> impulseResponse(EqBand band) {
    std::vector<double> h;
    // Room for two doublings past the first 4096 samples before the vector has to reallocate.
    h.reserve(1 << 14);
    double peak = 0.0;
    std::size_t length = 1 << 12;
    while (true) {
        while (h.size() < length) {
            // The input is 1 on the first tick, while h is still empty, and 0 from then on. Later
            // rounds carry on from the same filter state instead of starting again, so h stays one
            // unbroken response. The band is taken by value, which leaves the caller's const band
            // as it was.
            const double y = band.tick(0, h.empty() ? 1.0 : 0.0);
            peak = std::max(peak, std::fabs(y));
            h.push_back(y);
        }
        // Only the last quarter is searched, samples 3072 to 4095 in the first round. A response
        // that still rings shows up there, while the loud start does not count.
        double tail = 0.0;
        for (std::size_t i = length - length / 4; i < length; ++i) tail = std::max(tail, std::fabs(h[i]));
        // The limit scales with the peak once that exceeds 1: a peak of 50 accepts a tail below
        // 5e-13. The length cap of 1048576 samples ends the loop for slow decays, whatever tail is
        // left. Both exits return a power of two, since the length starts at 4096 and only
        // doubles.
        if (tail < 1e-14 * std::max(peak, 1.0) || length >= (1u << 20)) return h;
        length *= 2;
    }
}

TEST(BandResponseTest, RunningFilterEqualsItsResponse) {
    // The FFT of the impulse response of the running sections against the
    // analytic response, bin by bin.
    struct Params {
        double f, gain, q;
    };
    const Params params[] = {{60, 9, 0.5}, {1000, -12, 4}, {15000, 6, 0.9}};
    // Kept across all bands for the summary line at the end; the pass or fail decision is made bin
    // by bin.
    double worst = 0.0;
    for (const double sr : {44100.0, 48000.0, 96000.0}) {
        for (int shape = 0; shape < kShapeCount; ++shape) {
            for (int slope = 0; slope < kSlopeCount; ++slope) {
                for (const Params& p : params) {
                    for (const bool matched : {false, true}) {
                        // The matched design is exercised here for gain shapes only, so other
                        // shapes run once per parameter set.
                        if (matched && !isGainShape(shape)) continue;
                        const EqBand band = designedBand(shape, p.f, p.gain, p.q, slope, sr, matched);
                        std::vector<double> h = impulseResponse(band);
                        const int n = static_cast<int>(h.size());
                        // The transform length follows the response length, so a slowly decaying
                        // band gets a larger FFT and finer bins. Nothing is windowed or padded,
                        // which is why the tail must have died away first.
                        FftSetup fft(n);
                        ASSERT_TRUE(fft.valid());
                        std::vector<double> spectrum(h.size());
                        fft.forwardOrdered(h.data(), spectrum.data());
                        const std::string what = describe(shape, slope, p.f, p.gain, p.q, sr, matched);
                        // About 150 bins, evenly spread in logarithm, plus DC and Nyquist.
                        int lastBin = -1;
                        // With n = 4096, i = 75 gives 2048^0.5 = 45.25, hence bin 45, and i = 150
                        // gives 2048, the Nyquist bin. DC needs its own case because a power of n
                        // / 2 does not reach 0.
                        for (int i = 0; i <= 150; ++i) {
                            const int bin =
                                i == 0 ? 0 : std::min(n / 2, static_cast<int>(std::pow(n / 2.0, i / 150.0)));
                            // Near the bottom several steps truncate to the same bin, such as 1,
                            // and comparing it once is enough.
                            if (bin == lastBin) continue;
                            lastBin = bin;
                            // The ordered spectrum packs two purely real values into its first
                            // pair: DC at index 0 and Nyquist at index 1. Every bin between them
                            // has its real part at 2 * bin and its imaginary part right after, so
                            // reading bin 0 or n / 2 by the general rule would be wrong.
                            const cd measured = bin == 0       ? cd(spectrum[0], 0)
                                                : bin == n / 2 ? cd(spectrum[1], 0)
                                                               : cd(spectrum[2 * bin], spectrum[2 * bin + 1]);
                            const cd expected = bandResponse(band, bin * sr / n, sr);
                            // The error is relative where the response exceeds 1 and absolute
                            // below that. Without the floor, deep cuts and the zeros of a filter
                            // would divide by almost nothing.
                            const double error = std::abs(measured - expected) / std::max(1.0, std::abs(expected));
                            worst = std::max(worst, error);
                            ASSERT_LT(error, 1e-9) << what << " at " << bin * sr / n << " Hz";
                        }
                    }
                }
            }
        }
    }
    // An ASSERT failure leaves the test early, so this line appears only when each compared bin
    // has passed.
    std::printf("running filter vs response: worst relative error %.3g\n", worst);
}

// --- the analog-matched design against its analog prototype ---

// The cookbook's analog prototypes, s normalised to the band frequency.
cd analogSection(EqGainSection type, double gain, double q, double w) {
    // On the frequency axis s is purely imaginary, and w = 1 is the band frequency.
    const cd s(0, w);
    // A is the square root of the linear gain. For the peaking section at w = 1, s * s + 1
    // vanishes and (A / q) / (1 / (A * q)) = A * A remains: +6 dB gives A = 1.4125 and a peak of
    // 1.995.
    const double A = std::pow(10, gain / 40), r = std::sqrt(A);
    switch (type) {
        case EqGainSection::kPeaking: return (s * s + s * (A / q) + 1.0) / (s * s + s / (A * q) + 1.0);
        // At w = 0 this is A * A, the full gain, and for large w it tends to 1. The high shelf
        // below is the mirror image.
        case EqGainSection::kLowShelf: return A * (s * s + s * (r / q) + A) / (A * s * s + s * (r / q) + 1.0);
        // Leaves the switch for the final return, so the function has a value on every path.
        case EqGainSection::kHighShelf: break;
    }
    return A * (A * s * s + s * (r / q) + 1.0) / (s * s + s * (r / q) + A);
}

// The whole band's analog magnitude at f: every section at the section Q.
double analogBandMagnitude(const EqBand& band, double f) {
    // The gain is shared equally in dB among n identical sections, and the nth power at the end
    // puts it together again. A tilt splits each share between two opposite shelves: gain 12 with
    // n = 2 gives a -3 dB low shelf and a +3 dB high shelf per section, so the band ends at -6 dB
    // in the lows and +6 dB in the highs.
    const int n = sectionsPerSlope(band.slope);
    const double w = f / band.frequency, g = band.gain;
    cd h;
    if (band.shape == kShapeTiltShelf)
        h = analogSection(EqGainSection::kLowShelf, -g / (2 * n), band.sectionQ, w) *
            analogSection(EqGainSection::kHighShelf, g / (2 * n), band.sectionQ, w);
    else
        h = analogSection(gainSectionForShape(band.shape), g / n, band.sectionQ, w);
    return std::pow(std::abs(h), n);
}

// Both values are absolute errors in dB, so zero is a valid start for taking maxima.
struct Deviation {
    double inBand = 0.0, atNyquist = 0.0;
};

// Worst |dB error| from 20 Hz to 0.45 x rate, and at Nyquist.
Deviation deviationFromAnalog(const EqBand& band, double sr) {
    Deviation d;
    const auto dbError = [&](double f) {
        return std::fabs(20 * std::log10(bandMagnitude(band, f, sr)) - 20 * std::log10(analogBandMagnitude(band, f)));
    };
    // The 301 points are evenly spaced in logarithm. At 44.1 kHz they run from 20 Hz to 19845 Hz,
    // with i = 150 at 630 Hz. Nyquist is kept apart because a bilinear design squeezes the whole
    // analog axis below it and strays furthest there.
    for (int i = 0; i <= 300; ++i) d.inBand = std::max(d.inBand, dbError(20 * std::pow(0.45 * sr / 20, i / 300.0)));
    d.atNyquist = dbError(sr / 2);
    return d;
}

TEST(BandResponseTest, MatchedDesignFollowsTheAnalogPrototypeToNyquist) {
    // Bells, shelves and tilts up to 20 kHz at 44.1 kHz (the design clamps
    // 20 kHz to 19845 Hz). The same bands without HF accuracy show what the
    // matched design buys.
    constexpr double sr = 44100;
    struct Row {
        const char* name;
        int shape;
        Deviation matched, standard;
    };
    Row rows[] = {{"Bell", kShapeBell, {}, {}},
                  {"Low Shelf", kShapeLowShelf, {}, {}},
                  {"High Shelf", kShapeHighShelf, {}, {}},
                  {"Tilt Shelf", kShapeTiltShelf, {}, {}}};
    // Each shape and slope meets 320 settings, and each is designed twice, with and without
    // matching. The rows keep the worst case over all of them, so one bad corner is enough to fail
    // a shape.
    for (Row& row : rows) {
        for (int slope = 0; slope < kSlopeCount; ++slope) {
            for (const double f : {20.0, 100.0, 1000.0, 5000.0, 10000.0, 15000.0, 18000.0, 20000.0}) {
                for (const double gain : {-24.0, -12.0, -6.0, -1.0, 1.0, 6.0, 12.0, 24.0}) {
                    for (const double q : {0.3, 0.707, 1.0, 2.0, 4.0}) {
                        const Deviation m =
                            deviationFromAnalog(designedBand(row.shape, f, gain, q, slope, sr, true), sr);
                        const Deviation s =
                            deviationFromAnalog(designedBand(row.shape, f, gain, q, slope, sr, false), sr);
                        row.matched.inBand = std::max(row.matched.inBand, m.inBand);
                        row.matched.atNyquist = std::max(row.matched.atNyquist, m.atNyquist);
                        row.standard.inBand = std::max(row.standard.inBand, s.inBand);
                        row.standard.atNyquist = std::max(row.standard.atNyquist, s.atNyquist);
                    }
                }
            }
        }
    }
    std::printf(
        "worst |error| against the analog prototype, dB (44.1 kHz, f <= 20 kHz, |gain| <= 24 dB, "
        "Q 0.3..4, all slopes)\n");
    for (const Row& row : rows) {
        std::printf("  %-10s  matched: to 0.45 fs %6.3f  at Nyquist %6.3f   standard: %6.3f  %6.3f\n", row.name,
                    row.matched.inBand, row.matched.atNyquist, row.standard.inBand, row.standard.atNyquist);
        EXPECT_LT(row.matched.inBand, 2.1) << row.name;
        EXPECT_LT(row.matched.atNyquist, 3.5) << row.name;
        // An order of magnitude better than the plain bilinear design.
        EXPECT_LT(4 * row.matched.atNyquist, row.standard.atNyquist) << row.name;
    }
}

// --- edge cases ---

TEST(BandResponseTest, DisabledAndShapelessBandsAnswerOne) {
    // The band is switched off after a complete design, so its coefficients still describe a 12 dB
    // bell and only the flag can make the answer 1.
    EqBand off = designedBand(kShapeBell, 1000, 12, 2, 3, 48000, true);
    off.enabled = false;
    const EqBand shapeless = designedBand(9, 1000, 12, 2, 3, 48000);
    // The list covers DC, Nyquist and a point beyond it. The comparison is exact, so a result
    // merely close to 1 fails.
    for (const double f : {0.0, 20.0, 1000.0, 23999.0, 24000.0, 70000.0}) {
        EXPECT_EQ(bandResponse(off, f, 48000), cd(1, 0));
        EXPECT_EQ(bandResponse(shapeless, f, 44100), cd(1, 0));
    }
}

TEST(BandResponseTest, SteepBellIsThePowerOfItsSection) {
    // +12 dB at "24 dB/oct": two +6 dB peaking sections.
    const EqBand band = designedBand(kShapeBell, 2500, 12, 1.4, 2, 48000);
    // The standard digital peaking formula, with half of the 12 dB in A and the full Q of 1.4 in
    // alpha. The common factor a0 is left in, since it cancels in the quotient below.
    const double w0 = 2 * kPi * 2500 / 48000, A = std::pow(10, 6.0 / 40), alpha = std::sin(w0) / (2 * 1.4);
    for (const double f : {100.0, 2500.0, 9000.0}) {
        // Multiplying by z1 is a delay of one sample at frequency f.
        const cd z1 = std::polar(1.0, -2 * kPi * f / 48000);
        const cd section = (1 + alpha * A - 2 * std::cos(w0) * z1 + (1 - alpha * A) * z1 * z1) /
                           (1 + alpha / A - 2 * std::cos(w0) * z1 + (1 - alpha / A) * z1 * z1);
        EXPECT_LT(std::abs(bandResponse(band, f, 48000) - section * section), 1e-13) << f;
    }
    // At the centre frequency each section gives 6 dB, and the squared magnitude brings back the
    // 12 dB asked for.
    EXPECT_NEAR(20 * std::log10(bandMagnitude(band, 2500, 48000)), 12.0, 1e-12);
}

TEST(BandResponseTest, FirstOrderLowCutHasItsHalfPowerPointAtTheCutoff) {
    // Slope 0 selects the first-order cut. The magnitude at the cutoff is sqrt(0.5), about -3.01
    // dB, whatever the rate. At DC the comparison is exact: the low cut must cancel to a true zero
    // and the high cut must give precisely 1.
    for (const double sr : {44100.0, 96000.0}) {
        for (const double fc : {20.0, 800.0, 12000.0}) {
            const EqBand band = designedBand(kShapeLowCut, fc, 0, 0.707, 0, sr);
            EXPECT_NEAR(bandMagnitude(band, fc, sr), std::sqrt(0.5), 1e-13) << fc;
            EXPECT_EQ(bandResponse(band, 0, sr), cd(0, 0)) << fc;
            EXPECT_NEAR(bandMagnitude(band, sr / 2, sr), 1.0, 1e-13) << fc;
            const EqBand highCut = designedBand(kShapeHighCut, fc, 0, 0.707, 0, sr);
            EXPECT_NEAR(bandMagnitude(highCut, fc, sr), std::sqrt(0.5), 1e-13) << fc;
            EXPECT_EQ(bandResponse(highCut, 0, sr), cd(1, 0)) << fc;
        }
    }
}

TEST(BandResponseTest, AboveNyquistIsThePeriodicContinuation) {
    for (const int shape : {kShapeBell, kShapeLowCut, kShapeTiltShelf, kShapeAllpass}) {
        for (const bool matched : {false, true}) {
            const EqBand band = designedBand(shape, 3000, -7, 1.2, shape == kShapeLowCut ? 0 : 2, 48000, matched);
            for (const double f : {50.0, 3000.0, 17000.0}) {
                // A sampled filter's response repeats every 48000 Hz, and real coefficients make
                // it conjugate symmetric. From the value at 3000 Hz follow the same value at 51000
                // Hz and its conjugate at 45000 Hz.
                const cd h = bandResponse(band, f, 48000);
                EXPECT_LT(std::abs(bandResponse(band, f + 48000, 48000) - h), 1e-9) << shape << " " << f;
                EXPECT_LT(std::abs(bandResponse(band, 48000 - f, 48000) - std::conj(h)), 1e-9) << shape << " " << f;
            }
        }
    }
}

TEST(BandResponseTest, MatchedBandsReadTheirRecordsAtTheirRateAndRedesignAtOthers) {
    for (const int shape : {kShapeBell, kShapeLowShelf, kShapeHighShelf, kShapeTiltShelf}) {
        EqBand band = designedBand(shape, 7000, 9, 0.8, 2, 48000, true);
        // The section count that belongs to slope 2, used as the exponent below.
        const int n = 2;
        // At its own rate: the records, as a polynomial in z^-1.
        for (const double f : {500.0, 7000.0, 23000.0}) {
            const cd z1 = std::polar(1.0, -2 * kPi * f / 48000);
            const auto eval = [&](const EqBiquad& s) {
                return (s.b0 + s.b1 * z1 + s.b2 * z1 * z1) / (s.a0 + s.a1 * z1 + s.a2 * z1 * z1);
            };
            // One record describes a whole repeated section. A tilt needs the second record as
            // well, multiplied in before the power is taken.
            cd section = eval(band.matchedA);
            if (shape == kShapeTiltShelf) section *= eval(band.matchedB);
            EXPECT_LT(std::abs(bandResponse(band, f, 48000) - std::pow(section, n)), 1e-12) << shape << " " << f;
        }
        // Records scribbled over: the response at the band's rate follows
        // them, at another rate it does not read them.
        const EqBand at96 = designedBand(shape, 7000, 9, 0.8, 2, 96000, true);
        // Taken before the record is changed, as the reference for the exact comparison after it.
        const cd other = bandResponse(band, 30000, 96000);
        EXPECT_LT(std::abs(other - bandResponse(at96, 30000, 96000)), 1e-12) << shape;
        band.matchedA.b0 *= 2;
        EXPECT_EQ(bandResponse(band, 30000, 96000), other) << shape;
        // Asked at 48000, at96 is itself away from its own rate and is designed afresh, so it
        // stands for the unaltered band. The two differ only if the doubled b0 has really been
        // read.
        EXPECT_NE(bandResponse(band, 7000, 48000), bandResponse(at96, 7000, 48000)) << shape;
    }
}

TEST(BandResponseTest, StandardBandsDesignAtTheRateAsked) {
    // The response at another rate is that of the band designed at that
    // rate, and never reads the running sections (which dynamics rewrite).
    for (int shape = 0; shape < kShapeCount; ++shape) {
        EqBand band = designedBand(shape, 5000, 6, 2, 3, 44100);
        const EqBand at96 = designedBand(shape, 5000, 6, 2, 3, 96000);
        for (const double f : {200.0, 5000.0, 30000.0})
            EXPECT_LT(std::abs(bandResponse(band, f, 96000) - bandResponse(at96, f, 96000)), 1e-12) << shape;
        // The value has to be stored before the running sections are redesigned for -3 dB. Exact
        // equality then shows that the response still comes from the band's 6 dB settings.
        const cd before = bandResponse(band, 5000, 44100);
        band.designGainSections(-3);
        EXPECT_EQ(bandResponse(band, 5000, 44100), before) << shape;
    }
}

TEST(BandResponseTest, MagnitudeMatrixFollowsTheChannelMode) {
    // A band of magnitude m on the signal its mode selects, applied to a unit
    // left and a unit right input.
    const auto through = [](int mode, double m, double l, double r) {
        switch (mode) {
            case kChannelLeft: return std::pair{m * l, r};
            case kChannelRight: return std::pair{l, m * r};
            // Only the mid is scaled before going back to left and right. With m = 3 and a unit
            // left input, mid is 1.5 and side 0.5, so left gets 2 and right gets 1.
            case kChannelMid: {
                const double mid = m * (l + r) / 2, side = (l - r) / 2;
                return std::pair{mid + side, mid - side};
            }
            // The same input with m = 3 gives mid 0.5 and side 1.5, so left gets 2 and right gets
            // -1. Matrix entries therefore carry a sign, although m itself is a magnitude.
            case kChannelSide: {
                const double mid = (l + r) / 2, side = m * (l - r) / 2;
                return std::pair{mid + side, mid - side};
            }
            // A mode that matches no case scales both channels alike, without crosstalk.
            default: return std::pair{m * l, m * r};
        }
    };
    for (const int mode : {0, 1, 2, 3, 4, 7, -1}) {
        EqBand band = designedBand(kShapeHighShelf, 3000, 9, 0.707, 1, 48000);
        // The mode is set after the design; it decides where the magnitude is applied, not its
        // value.
        band.channelMode = mode;
        for (const double f : {100.0, 3000.0, 15000.0}) {
            const double m = bandMagnitude(band, f, 48000);
            EXPECT_DOUBLE_EQ(m, std::abs(bandResponse(band, f, 48000)));
            // In each matrix entry the first letter names the output and the second the input. A
            // unit left input thus yields the column ll and rl, and a unit right input yields lr
            // and rr.
            const auto [ll, rl] = through(mode, m, 1, 0);
            const auto [lr, rr] = through(mode, m, 0, 1);
            const EqMagnitudeMatrix got = bandMagnitudeMatrix(band, f, 48000);
            EXPECT_NEAR(got.ll, ll, 1e-15) << mode;
            EXPECT_NEAR(got.lr, lr, 1e-15) << mode;
            EXPECT_NEAR(got.rl, rl, 1e-15) << mode;
            EXPECT_NEAR(got.rr, rr, 1e-15) << mode;
        }
    }
}

}  // namespace
}  // namespace CorvaneEQ
