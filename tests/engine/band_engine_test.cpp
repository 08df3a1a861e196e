/*
 * Drives the band engine through its public calls and checks it against results reached another
 * way: band responses, a closed-form gain law, a second engine or hand-ticked copies of the bands.
 * The usual path is reset with a rate, then setBand, then a tone sent sample by sample through
 * processBandsStereo, after which the output's tone amplitude or the band's own state is read.
 * Filter, detector and envelope states carry over from one run to the next on the same engine, and
 * some tests build on that. Comparisons are exact where both sides do the same arithmetic.
 */
#include "engine/band_engine.h"

#include "engine/band_design.h"
#include "engine/band_response.h"
#include "tests/support/designed_band.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace CorvaneEQ {
namespace {

constexpr double kPi = std::numbers::pi;
using cd = std::complex<double>;

const EqSidechainPairs kNoSidechains{};

// The reference bells in the dynamics tests are designed with a q of 0.707 spelled out, so this
// default has to stay equal to theirs.
EqBandSettings bell(double f, double gain, double q = 0.707) {
    return test::enabledBandSettings(kShapeBell, f, gain, q);
}

struct Stereo {
    std::vector<double> left, right;
};

// Runs the signals through the engine sample by sample.
Stereo run(EqBandEngine& engine, const std::vector<double>& left, const std::vector<double>& right,
           const EqSidechainPairs& sidechains = kNoSidechains) {
    // The engine works in place, so the outputs start as copies of the inputs. n counts from 0 in
    // each run and indexes the sidechain buffers, which must then be as long as the signal
    // wherever a pair is present.
    Stereo out{left, right};
    for (std::size_t n = 0; n < left.size(); ++n)
        engine.processBandsStereo(out.left[n], out.right[n], sidechains, static_cast<int>(n));
    return out;
}

std::vector<double> tone(double amplitude, double f, double sr, int count, double phase = 0.0) {
    std::vector<double> x(static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n) x[static_cast<std::size_t>(n)] = amplitude * std::sin(2 * kPi * f * n / sr + phase);
    return x;
}

// The complex amplitude of the tone at f in y[start, start + count), with
// count a whole number of periods: a single DFT bin.
cd toneAmplitude(const std::vector<double>& y, double f, double sr, int start, int count) {
    cd acc = 0.0;
    // Multiplying by the conjugate phasor turns the part at +f into a constant that adds up, while
    // the part at -f goes round whole turns and cancels. A partial period would leave a remainder.
    for (int n = start; n < start + count; ++n) acc += y[static_cast<std::size_t>(n)] * std::polar(1.0, -2 * kPi * f * n / sr);
    // A real tone has half its amplitude at +f and half at -f, and one of them is summed: a tone
    // of amplitude 0.25 gives 0.125 * count, which the factor 2 / count brings back to 0.25.
    return acc * (2.0 / count);
}

// --- channel modes ---

TEST(BandEngine, ChannelModesActOnTheirSignalAsTheMagnitudeMatrixSays) {
    // A tone with L = R (pure mid) and with L = -R (pure side) through one
    // band in each mode. The complex output follows the mode's mixing of the
    // band's response H; its magnitude is the magnitude matrix times the
    // input's magnitudes.
    constexpr double sr = 48000, f = 1500;  // 150 periods in 4800 samples
    for (const int mode : {kChannelStereo, kChannelLeft, kChannelRight, kChannelMid, kChannelSide}) {
        for (const double sign : {1.0, -1.0}) {
            EqBandEngine engine;
            engine.reset(sr);
            // The band is centred at 1200 Hz and the tone is at 1500 Hz, so H has a phase as well
            // as a magnitude and the complex comparison tests both.
            EqBandSettings s = bell(1200, 9, 1.2);
            engine.setBand(0, s, true, mode);
            const std::vector<double> x = tone(0.25, f, sr, 9600);
            std::vector<double> xr = x;
            for (double& v : xr) v *= sign;
            const Stereo y = run(engine, x, xr);
            const cd inL = toneAmplitude(x, f, sr, 4800, 4800), inR = toneAmplitude(xr, f, sr, 4800, 4800);
            const cd outL = toneAmplitude(y.left, f, sr, 4800, 4800), outR = toneAmplitude(y.right, f, sr, 4800, 4800);

            const cd h = bandResponse(engine.band(0), f, sr);
            cd ll = h, lr = 0, rl = 0, rr = h;
            if (mode == kChannelLeft) rr = 1;
            if (mode == kChannelRight) ll = 1;
            // With M = (L + R) / 2 and S = (L - R) / 2, the left output is h M + S, which gives
            // these factors. For h = 2 they are 1.5 and 0.5: L = R = 1 comes out as 2, L = 1 with
            // R = -1 as 1. The comma keeps both assignments under the if.
            if (mode == kChannelMid) ll = rr = (h + 1.0) / 2.0, lr = rl = (h - 1.0) / 2.0;
            // Here the left output is M + h S and the right one M - h S, so the crossing factor
            // changes sign. For h = 2 it is -0.5: L = R = 1 stays 1, and L = 1 with R = -1 gives
            // 2.
            if (mode == kChannelSide) ll = rr = (h + 1.0) / 2.0, lr = rl = (1.0 - h) / 2.0;
            const std::string what = "mode " + std::to_string(mode) + " sign " + std::to_string(sign);
            EXPECT_LT(std::abs(outL - (ll * inL + lr * inR)), 1e-9) << what;
            EXPECT_LT(std::abs(outR - (rl * inL + rr * inR)), 1e-9) << what;

            const EqMagnitudeMatrix m = bandMagnitudeMatrix(engine.band(0), f, sr);
            // A matrix of magnitudes cannot hold phase, but R is sign times L here, so the sign
            // can stand in for it. The fabs drops a sign that remains, as in left mode with sign
            // -1, where the right row comes to -1 times the input.
            EXPECT_NEAR(std::abs(outL), std::fabs(m.ll * std::abs(inL) + m.lr * sign * std::abs(inL)), 1e-9) << what;
            EXPECT_NEAR(std::abs(outR), std::fabs(m.rl * std::abs(inL) + m.rr * sign * std::abs(inL)), 1e-9) << what;
        }
    }
}

TEST(BandEngine, BandsRunInOrderAndDisabledBandsPassAudio) {
    // Three bands in a row equal the product of their responses; a disabled
    // band in between changes nothing.
    constexpr double sr = 44100, f = 2205;  // 100 periods in 2000 samples
    EqBandEngine engine;
    engine.reset(sr);
    engine.setBand(0, bell(2000, 6), true, kChannelStereo);
    EqBandSettings shelf = bell(5000, -4);
    shelf.shape = kShapeHighShelf;
    engine.setBand(3, shelf, true, kChannelStereo);
    // The disabled bell sits on the tone's own frequency with +24 dB, so running it by mistake
    // would raise the output about 16 times.
    EqBandSettings off = bell(2205, 24);
    off.enabled = false;
    engine.setBand(7, off, true, kChannelStereo);
    EqBandSettings cut = bell(300, 0);
    cut.shape = kShapeLowCut;
    cut.slope = 2;
    engine.setBand(23, cut, true, kChannelStereo);
    const std::vector<double> x = tone(0.5, f, sr, 8000, 0.3);
    const Stereo y = run(engine, x, x);
    const cd h = bandResponse(engine.band(0), f, sr) * bandResponse(engine.band(3), f, sr) *
                 bandResponse(engine.band(23), f, sr);
    const cd in = toneAmplitude(x, f, sr, 6000, 2000);
    EXPECT_LT(std::abs(toneAmplitude(y.left, f, sr, 6000, 2000) - h * in), 1e-9);
    EXPECT_LT(std::abs(toneAmplitude(y.right, f, sr, 6000, 2000) - h * in), 1e-9);
}

TEST(BandEngine, OneChannelPathRunsEveryEnabledBandOnChannelZeroOnly) {
    EqBandEngine engine;
    engine.reset(44100);
    engine.setBand(0, bell(900, 6, 2), true, kChannelSide);
    EqBandSettings dynamic = bell(3000, -8);
    dynamic.dynamicsOn = true;
    dynamic.threshold = -60;
    dynamic.range = 30;
    engine.setBand(4, dynamic, true, kChannelRight);
    EqBandSettings cut = bell(150, 0);
    cut.shape = kShapeLowCut;
    engine.setBand(6, cut, true, kChannelStereo);
    EqBandSettings off = bell(5000, 12);
    off.enabled = false;
    engine.setBand(9, off, true, kChannelStereo);
    // Copied before the first sample, so design and cleared states equal the engine's. The copies
    // are then ticked by hand in band order on channel 0, including the side and right bands,
    // since this path pays no heed to the channel mode.
    std::array<EqBand, kBandCount> copy = engine.bands();
    const std::vector<double> x = tone(0.4, 2000, 44100, 500, 0.2);
    for (std::size_t n = 0; n < x.size(); ++n) {
        double want = x[n];
        for (const int b : {0, 4, 6}) want = copy[static_cast<std::size_t>(b)].tick(0, want);
        ASSERT_EQ(engine.processBandsMono(x[n]), want) << n;
    }
    EXPECT_EQ(engine.band(4).envelope, -120.0);  // no dynamics here
    // A change made directly to a band counts from the next sample.
    engine.editBand(6).enabled = false;
    double want = 0.3;
    // The copies have been through the same 500 samples, so their states still match the engine's;
    // leaving out band 6 is the one change.
    for (const int b : {0, 4}) want = copy[static_cast<std::size_t>(b)].tick(0, want);
    EXPECT_EQ(engine.processBandsMono(0.3), want);
}

// --- settings ---

TEST(BandEngine, ApplyingSettingsClampsAndResetsOnlyWhereItShould) {
    EqBandEngine engine;
    engine.reset(48000);
    EqBandSettings s = bell(800, 6);
    // Each of the five values is moved to the nearest limit, separately: a negative attack ends at
    // 0.1, the same lower limit as a release of 0, and a negative range at 0.
    s.release = 0.0;
    s.ratio = 0.5;
    s.attack = -1.0;
    s.sidechainBus = 9;
    s.range = -3.0;
    engine.setBand(2, s, true, kChannelStereo);
    const EqBand& band = engine.band(2);
    EXPECT_EQ(band.release, 0.1);
    EXPECT_EQ(band.ratio, 1.0);
    EXPECT_EQ(band.attack, 0.1);
    EXPECT_EQ(band.sidechainBus, 7);
    EXPECT_EQ(band.range, 0.0);
    EXPECT_EQ(band.sampleRate, 48000.0);

    const auto warm = [&] {
        std::vector<double> x = tone(0.5, 800, 48000, 300);
        run(engine, x, x);
        return band.states[0][0].z1;
    };
    struct Step {
        const char* what;
        EqBandSettings settings;
        int mode;
        bool resets;
    };
    EqBandSettings louder = s;
    louder.gain = -3;
    EqBandSettings dynamic = louder;
    dynamic.dynamicsOn = true;
    // Each entry is applied on top of the one before it. A new channel mode or turning dynamics on
    // clears the states; a new gain, or the same settings once more, leaves the filters ringing
    // on.
    const Step steps[] = {
        {"gain only", louder, kChannelStereo, false},
        {"channel mode", louder, kChannelMid, true},
        {"same mode again", louder, kChannelMid, false},
        {"dynamics on", dynamic, kChannelMid, true},
        {"dynamics values", dynamic, kChannelMid, false},
    };
    for (const Step& step : steps) {
        const double before = warm();
        ASSERT_NE(before, 0.0);
        engine.setBand(2, step.settings, true, step.mode);
        EXPECT_EQ(band.states[0][0].z1 == 0.0, step.resets) << step.what;
        EXPECT_EQ(band.channelMode, step.mode) << step.what;
    }

    // A band that does not act on this path is disabled here but keeps the
    // rest of its settings.
    EqBandSettings other = bell(3000, 5);
    engine.setBand(5, other, false, kChannelSide);
    EXPECT_FALSE(engine.band(5).enabled);
    EXPECT_EQ(engine.band(5).frequency, 3000.0);
    EXPECT_EQ(engine.band(5).channelMode, kChannelSide);

    // Indices outside 0..23 are ignored.
    engine.setBand(24, other, true, kChannelStereo);
    engine.setBand(-1, other, true, kChannelStereo);
    engine.setBandEnabled(99, true);
    engine.setBandChannelMode(-3, kChannelLeft);
    engine.setBandDynamicsOn(24, true);
    engine.setBandDynamics(24, 0, 2, 1, 1, 1, 0, 0, 0);
    engine.configureBand(31, kShapeBell, 100, 3, 1, 0);
    engine.setInsertFlag(24, true);
    EXPECT_FALSE(engine.insertFlag(24));
}

TEST(BandEngine, ResetClearsStatesAndRingsButKeepsTheDesign) {
    EqBandEngine engine;
    engine.reset(44100);
    engine.setBand(0, bell(500, 8, 3), true, kChannelStereo);
    const EqSectionCoefs design = engine.band(0).sections[0];
    std::vector<double> x = tone(0.5, 500, 44100, 500);
    run(engine, x, x);
    // NaN is replaced by 48000. The filters are not designed again for that rate, so b1 still
    // equals the one worked out at 44100.
    engine.reset(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(engine.sampleRate(), 48000.0);
    EXPECT_EQ(engine.band(0).states[0][0].z1, 0.0);
    EXPECT_EQ(engine.band(0).states[1][0].z2, 0.0);
    EXPECT_EQ(engine.band(0).sections[0].b1, design.b1);
    // The rings are clear: a delayed output starts with silence.
    engine.setLookAhead(10);
    engine.setInsertActive(true);
    struct Null : EqBandInsert {
        double applyBand(std::int32_t, std::int32_t, double, double out) override { return out; }
    } null;
    engine.setInsert(&null);
    double l = 1.0, r = 1.0;
    engine.processBandsStereo(l, r, kNoSidechains, 0);
    EXPECT_EQ(l, 0.0);
    EXPECT_EQ(r, 0.0);
}

// --- dynamics ---

// A tone at a quarter of the rate with phase pi/4 has the same magnitude
// A / sqrt 2 at every sample, so the detector's level is a constant and the
// envelope a plain one-pole step: the exact oracle for the gain law and the
// time constants.
constexpr double kRate = 48000, kQuarter = kRate / 4;

// Samples run through +, +, -, - with one magnitude: amplitude 0.5 gives 0.354, 0.354, -0.354,
// -0.354.
std::vector<double> quarterTone(double amplitude, int count) { return tone(amplitude, kQuarter, kRate, count, kPi / 4); }

// The level of that constant magnitude, 3 dB below the peak: 0.5 gives 0.354, or -9.03 dB.
double levelDb(double amplitude) { return 20 * std::log10(amplitude / std::sqrt(2.0)); }

TEST(BandEngine, DynamicGainFollowsTheStaticCurve) {
    struct Case {
        int direction;
        double gain, ratio, range, threshold, inputDb;  // inputDb: the detector's level
        // Compression moves the gain towards 0 dB by gr and stops there; expansion moves it away
        // from 0. The first row has over = -10 + 30 = 20 and 20 * (1 - 1/4) = 15, cut to the range
        // of 12, and 6 - 12 is held at 0. The first expanding row has 20 * (1 - 1/2) = 10 and ends
        // at 16.
        double expected;
    };
    // over = inputDb - threshold; gr = min(over (1 - 1/ratio), range).
    const Case cases[] = {
        {kDynamicsCompress, 6, 4, 12, -30, -10, 0},     // gr 12 would cross 0 dB: stops there
        {kDynamicsCompress, 6, 2, 30, -30, -10, 0},     // gr 10
        {kDynamicsCompress, 12, 2, 30, -30, -10, 2},    // 12 - 10
        {kDynamicsCompress, -6, 2, 30, -30, -10, 0},    // a cut rises to 0 dB, not above
        {kDynamicsCompress, -12, 4, 3, -30, -10, -9},   // range 3
        {kDynamicsCompress, 9, 3, 30, -20, -26, 9},     // below threshold
        {kDynamicsCompress, 9, 1, 30, -60, -6, 9},      // ratio 1: nothing
        {kDynamicsCompress, 0, 2, 30, -30, -10, 0},     // a flat band never moves
        {kDynamicsExpand, 6, 2, 30, -30, -10, 16},      // away from 0 dB
        {kDynamicsExpand, -6, 2, 4, -30, -10, -10},     // range 4
        {kDynamicsExpand, 0, 2, 30, -30, -10, 10},      // flat: boosts by gr
        {kDynamicsExpand, -3, 1, 30, -60, -6, -3},      // ratio 1
    };
    for (const Case& c : cases) {
        for (const bool matched : {false, true}) {
            EqBandEngine engine;
            engine.reset(kRate);
            engine.setMatched(matched);
            EqBandSettings s = bell(kQuarter, c.gain);
            s.dynamicsOn = true;
            s.threshold = c.threshold;
            s.ratio = c.ratio;
            s.range = c.range;
            s.direction = c.direction;
            // The run of 200 ms is 200 attack times long, so the envelope has settled well within
            // the 1e-9 checked below.
            s.attack = 1;
            s.release = 20;
            engine.setBand(0, s, true, kChannelStereo);
            // Inverts levelDb: the sqrt 2 makes up for the samples lying below the peak, so -10 dB
            // needs a peak of 0.447.
            const double amplitude = std::sqrt(2.0) * std::pow(10.0, c.inputDb / 20);
            const std::vector<double> x = quarterTone(amplitude, 9600);
            const Stereo y = run(engine, x, x);
            const EqBand& band = engine.band(0);
            const std::string what = "direction " + std::to_string(c.direction) + " gain " + std::to_string(c.gain) +
                                     " ratio " + std::to_string(c.ratio) + " range " + std::to_string(c.range) +
                                     (matched ? " matched" : "");
            EXPECT_NEAR(band.envelope, levelDb(amplitude), 1e-9) << what;
            EXPECT_NEAR(band.dynamicGain, c.expected, 1e-8) << what;
            // Gain reduction is a distance without sign: an expanding band going from 6 to 16 dB
            // reports 10, just as a compressing one going from 12 to 2 does.
            EXPECT_NEAR(band.gainReduction, std::fabs(c.gain - c.expected), 1e-8) << what;
            // What the listener gets: the tone through a band of the
            // dynamic gain (a cookbook peak has exactly its gain at its
            // centre; a matched one very nearly).
            const auto centreDb = [&](double gain) {
                const EqBand reference = test::designedBand(kShapeBell, kQuarter, gain, 0.707, 0, kRate, matched);
                return 20 * std::log10(bandMagnitude(reference, kQuarter, kRate));
            };
            if (!matched) {
                EXPECT_NEAR(centreDb(c.expected), c.expected, 1e-9) << what;
            }
            const cd out = toneAmplitude(y.left, kQuarter, kRate, 4800, 4800);
            EXPECT_NEAR(20 * std::log10(std::abs(out) / amplitude), centreDb(c.expected), 1e-6) << what;
            // The static design is untouched for the response.
            EXPECT_NEAR(20 * std::log10(bandMagnitude(band, kQuarter, kRate)), centreDb(c.gain), 1e-12) << what;
        }
    }
}

TEST(BandEngine, ConfiguringADynamicBandAgainKeepsItsDynamicGain) {
    // A +12 dB bell held 6 dB down by its dynamics (range 6), configured
    // again every 64 samples as automation would. Configuring designs the
    // static gain; the sections must carry the gain law's gain straight
    // away, not the static gain until the next hold boundary (a jump of the
    // whole gain reduction at every change).
    struct Case {
        const char* what;
        double gainAfter, thresholdStep;
        bool singlePurposeSetter;
        double expected;  // the law's gain after the changes, dB
    };
    const Case cases[] = {
        {"the same settings", 12, 0, false, 6},
        {"a threshold moving by 0.01 dB", 12, 0.01, false, 6},
        {"a new static gain", 10, 0, false, 4},
        {"the single-purpose configure", 12, 0, true, 6},
    };
    for (const Case& c : cases) {
        EqBandEngine engine;
        engine.reset(kRate);
        EqBandSettings s = bell(kQuarter, 12);
        s.dynamicsOn = true;
        s.threshold = -40;
        s.ratio = 10;
        // The detector reads about -9 dB, 31 dB over the threshold. Ratio 10 asks for 0.9 * 31,
        // roughly 28 dB, and the range cuts that to 6. With so much in hand a step of 0.01 dB in
        // the threshold leaves the gain where it is.
        s.range = 6;
        s.attack = 1;
        s.release = 100;
        engine.setBand(0, s, true, kChannelStereo);
        const double amplitude = 0.5;  // -9 dB at the detector: far over the threshold
        const std::vector<double> x = quarterTone(amplitude, 9600);
        Stereo y{x, x};
        // Set after the first setBand, so a new static gain reaches the engine with the first
        // change at sample 4800: 10 - 6 = 4 dB.
        s.gain = c.gainAfter;
        const EqBand reference = test::designedBand(kShapeBell, kQuarter, c.expected, 0.707, 0, kRate);
        for (int n = 0; n < 9600; ++n) {
            const auto i = static_cast<std::size_t>(n);
            // By sample 4800 the envelope has settled. The gain is redesigned each 48 samples at
            // this rate, so of the changes at multiples of 64 two in three fall between those
            // boundaries, where a section holding the static gain would stay wrong until the next
            // one.
            if (n >= 4800 && n % 64 == 0) {
                if (c.singlePurposeSetter) {
                    engine.configureBand(0, s.shape, s.frequency, s.gain, s.q, s.slope);
                } else {
                    // n / 64 % 2 alternates: 75 gives -39.99 at n = 4800, 76 gives -40 at n =
                    // 4864, so with a non-zero step each call brings a different threshold.
                    s.threshold = -40 + c.thresholdStep * (n / 64 % 2);
                    engine.setBand(0, s, true, kChannelStereo);
                }
                // Checked before the next sample is processed, so the value comes from the
                // configuring call itself.
                ASSERT_NEAR(engine.band(0).dynamicGain, c.expected, 1e-9) << c.what << " at " << n;
                ASSERT_NEAR(engine.band(0).sections[0].b0, reference.sections[0].b0, 1e-12) << c.what << " at " << n;
            }
            engine.processBandsStereo(y.left[i], y.right[i], kNoSidechains, n);
        }
        const cd out = toneAmplitude(y.left, kQuarter, kRate, 6400, 3200);
        EXPECT_NEAR(20 * std::log10(std::abs(out) / amplitude), c.expected, 0.01) << c.what;
    }
}

TEST(BandEngine, OnlyGainShapesAreDynamic) {
    for (const int shape : {kShapeLowCut, kShapeHighCut, kShapeNotch, kShapeBandPass, kShapeAllpass}) {
        EqBandEngine engine;
        engine.reset(kRate);
        EqBandSettings s = bell(3000, 6);
        s.shape = shape;
        s.slope = 1;
        s.dynamicsOn = true;
        // With these values a gain shape would be asked for the full 30 dB of reduction: 0.9 reads
        // about -4 dB, 56 dB over the threshold. The zero found below is therefore due to the
        // shape.
        s.threshold = -60;
        s.ratio = 10;
        s.range = 30;
        engine.setBand(0, s, true, kChannelStereo);
        const EqSectionCoefs design = engine.band(0).sections[0];
        const std::vector<double> x = quarterTone(0.9, 2000);
        run(engine, x, x);
        EXPECT_EQ(engine.band(0).gainReduction, 0.0) << shape;
        EXPECT_EQ(engine.band(0).envelope, -120.0) << shape;
        EXPECT_EQ(engine.band(0).sections[0].b0, design.b0) << shape;
    }
}

TEST(BandEngine, EnvelopeAttacksAndReleasesWithItsTimeConstants) {
    EqBandEngine engine;
    engine.reset(kRate);
    EqBandSettings s = bell(kQuarter, 6);
    s.dynamicsOn = true;
    s.attack = 5;
    s.release = 40;
    engine.setBand(0, s, true, kChannelStereo);
    const double amplitude = 0.5, level = levelDb(amplitude);
    const int attack = static_cast<int>(0.005 * kRate), release = static_cast<int>(0.040 * kRate);
    // 240 attack samples are followed by 40000 more, over 160 attack times, which brings the
    // envelope to its final level before the tone stops. The silence appended next lasts one
    // release time, 1920 samples.
    std::vector<double> x = quarterTone(amplitude, attack + 40000);
    x.resize(x.size() + static_cast<std::size_t>(release), 0.0);
    double atAttack = 0, atRelease = 0, settled = 0;
    for (std::size_t n = 0; n < x.size(); ++n) {
        double l = x[n], r = x[n];
        engine.processBandsStereo(l, r, kNoSidechains, static_cast<int>(n));
        // n + 1 is the number of samples already processed, so each reading is taken right after
        // the last sample of its stretch.
        if (n + 1 == static_cast<std::size_t>(attack)) atAttack = engine.band(0).envelope;
        if (n + 1 == static_cast<std::size_t>(attack) + 40000) settled = engine.band(0).envelope;
        if (n + 1 == x.size()) atRelease = engine.band(0).envelope;
    }
    // One time constant: 1 - 1/e of the way. The detector's few samples of
    // onset and ring-out shift this slightly.
    const double e = std::exp(-1.0);
    // From -120 towards -9.03 dB: after one attack time 111 * 0.368, about 40.8 dB, is still
    // missing, which puts the envelope near -49.9.
    EXPECT_NEAR(atAttack, level + (-120 - level) * e, 0.5);
    EXPECT_NEAR(settled, level, 1e-9);
    // The fall starts from the settled level and aims at -120, so the same 40.8 dB remain above
    // the floor: about -79.2.
    EXPECT_NEAR(atRelease, -120 + (level + 120) * e, 0.5);
}

TEST(BandEngine, RedesignsFollowTheHoldPeriod) {
    struct Case {
        double sr;
        // One millisecond in whole samples: 44.1 becomes 44, and at 1000 Hz the gain is redesigned
        // after each sample.
        int hold;
    };
    for (const Case c : {Case{48000, 48}, {44100, 44}, {1000, 1}}) {
        EqBandEngine engine;
        engine.reset(c.sr);
        EqBandSettings s = bell(c.sr / 4, 6);
        s.dynamicsOn = true;
        // Expanding leads the gain away from 6 dB with room to go. Compressing would end at 0 dB
        // after 6 dB of travel, and the coefficients would stop changing.
        s.direction = kDynamicsExpand;
        s.threshold = -110;
        s.ratio = 4;
        s.range = 30;
        s.attack = 100;  // a slow rise: the gain moves at every redesign
        engine.setBand(0, s, true, kChannelStereo);
        const std::vector<double> x = tone(0.5, c.sr / 4, c.sr, 2000, kPi / 4);
        std::vector<int> changes;
        double last = engine.band(0).sections[0].b0;
        for (int n = 0; n < 2000; ++n) {
            double l = x[static_cast<std::size_t>(n)], r = l;
            engine.processBandsStereo(l, r, kNoSidechains, n);
            if (engine.band(0).sections[0].b0 != last) changes.push_back(n + 1);
            last = engine.band(0).sections[0].b0;
        }
        ASSERT_GT(changes.size(), 10u) << c.sr;
        for (const int n : changes) EXPECT_EQ(n % c.hold, 0) << c.sr << " at " << n;
        // While the envelope moves, every hold period redesigns.
        for (std::size_t i = 1; i < 10; ++i) EXPECT_EQ(changes[i] - changes[i - 1], c.hold) << c.sr;
    }
}

TEST(BandEngine, ExternalKeyWithoutItsBusReleases) {
    EqBandEngine engine;
    engine.reset(kRate);
    EqBandSettings s = bell(kQuarter, 9);
    s.dynamicsOn = true;
    s.sidechainSource = kSidechainExternal;
    s.sidechainBus = 2;
    s.threshold = -40;
    s.ratio = 2;
    s.range = 30;
    s.release = 10;
    engine.setBand(0, s, true, kChannelStereo);
    // Bus 3 carries a loud key; the band's own signal is quiet.
    const std::vector<double> key = quarterTone(0.8, 4800);
    std::vector<float> keyLeft(key.begin(), key.end()), keyRight = keyLeft;
    EqSidechainPairs pairs{};
    pairs[2] = {keyLeft.data(), keyRight.data()};
    // A half-present pair on another bus takes part as well and must not disturb the band's own
    // key.
    pairs[0] = {nullptr, keyRight.data()};
    // At about -83 dB this signal is far under the threshold, so a reaction can only come from the
    // key.
    const std::vector<double> quiet = quarterTone(1e-4, 4800);
    run(engine, quiet, quiet, pairs);
    EXPECT_NEAR(engine.band(0).envelope, levelDb(0.8), 0.01);  // the key is in single precision
    EXPECT_NEAR(engine.band(0).dynamicGain, 0.0, 1e-9);  // over 37 dB: all of +9 dB compressed away
    // The bus goes away (a half-present pair counts as absent): driven by 0.
    pairs[2] = {keyLeft.data(), nullptr};
    // Longer than the key buffers of 4800 samples, so the engine must not read the pointer that is
    // still set. At a release of 10 ms the run spans about 40 release times, enough to bring the
    // envelope back to its floor.
    const std::vector<double> longQuiet = quarterTone(1e-4, 20000);
    run(engine, longQuiet, longQuiet, pairs);
    EXPECT_NEAR(engine.band(0).envelope, -120.0, 1e-9);
    // Exact, unlike the envelope: below the threshold there is no reduction to subtract, and the
    // gain is the static value itself.
    EXPECT_EQ(engine.band(0).dynamicGain, 9.0);
    EXPECT_EQ(engine.band(0).gainReduction, 0.0);
}

TEST(BandEngine, LinearPhaseMeasurementRunsTheDetectorsOnly) {
    EqBandEngine engine, reference;
    for (EqBandEngine* e : {&engine, &reference}) {
        e->reset(kRate);
        EqBandSettings s = bell(kQuarter, 6);
        s.dynamicsOn = true;
        s.threshold = -30;
        e->setBand(0, s, true, kChannelLeft);
    }
    const std::vector<double> x = quarterTone(0.5, 3000), silent(3000, 0.0);
    for (int n = 0; n < 3000; ++n) {
        engine.measureBandDynamics(x[static_cast<std::size_t>(n)], silent[static_cast<std::size_t>(n)], kNoSidechains, n);
        double l = x[static_cast<std::size_t>(n)], r = 0.0;
        reference.processBandsStereo(l, r, kNoSidechains, n);
    }
    // Equal to the last bit, so measuring and filtering must share the detector's arithmetic and
    // its timing.
    EXPECT_EQ(engine.band(0).envelope, reference.band(0).envelope);
    EXPECT_EQ(engine.band(0).gainReduction, reference.band(0).gainReduction);
    EXPECT_EQ(engine.band(0).states[0][0].z1, 0.0);  // no filtering
}

// --- the band insert ---

// Records what the engine hands it; passes every band's output through,
// doubled for one band when asked.
struct RecordingInsert : EqBandInsert {
    struct Call {
        int band, channel;
        double input, output;
    };
    std::vector<Call> applied, processed;
    int samples = 0;
    int doubledBand = -1;

    double applyBand(std::int32_t band, std::int32_t channel, double input, double output) override {
        applied.push_back({band, channel, input, output});
        return band == doubledBand ? 2 * output : output;
    }
    void beginSample() override { ++samples; }
    void processBand(std::int32_t band, std::int32_t channel, double input, double output) override {
        processed.push_back({band, channel, input, output});
    }
};

TEST(BandEngine, InsertLookAheadDelaysFlatBandsExactly) {
    constexpr int kDelay = 36;
    EqBandEngine engine;
    engine.reset(kRate);
    // Eight 0 dB bells, of which band 0 alone is flagged below. The exact comparison shows that a
    // flat bell adds no rounding of its own, and the indexing by 2 * i that the seven others do
    // not reach the insert.
    for (int b = 0; b < kBandCount; b += 3) engine.setBand(b, bell(100.0 * (b + 1), 0.0), true, kChannelStereo);
    RecordingInsert insert;
    engine.setInsert(&insert);
    engine.setLookAhead(kDelay);
    engine.setInsertFlag(0, true);
    engine.setInsertActive(true);
    const std::vector<double> x = tone(0.7, 1234, kRate, 1000, 0.1), xr = tone(0.3, 345, kRate, 1000);
    const Stereo y = run(engine, x, xr);
    for (int n = 0; n < 1000; ++n) {
        const std::size_t i = static_cast<std::size_t>(n);
        const double wantL = n < kDelay ? 0.0 : x[i - kDelay], wantR = n < kDelay ? 0.0 : xr[i - kDelay];
        ASSERT_EQ(y.left[i], wantL) << n;
        ASSERT_EQ(y.right[i], wantR) << n;
        // Band 0 sees the undelayed input in the look-ahead pass and the
        // delayed one in the main pass.
        ASSERT_EQ(insert.processed[2 * i].input, x[i]) << n;
        ASSERT_EQ(insert.processed[2 * i + 1].input, xr[i]) << n;
        ASSERT_EQ(insert.applied[2 * i].input, wantL) << n;
    }
    EXPECT_EQ(insert.samples, 1000);
}

TEST(BandEngine, LookAheadPassSeesWhatTheMainPassSeesLater) {
    // From cleared states, every flagged band's (input, output) in the
    // look-ahead pass at sample n is its (input, output) in the main pass at
    // n + look-ahead, in every channel mode.
    constexpr int kDelay = 17;
    EqBandEngine engine;
    engine.reset(44100);
    const int modes[] = {kChannelStereo, kChannelMid, kChannelLeft, kChannelSide, kChannelRight};
    for (int b = 0; b < 5; ++b) {
        EqBandSettings s = bell(300.0 * (b + 1), b % 2 ? -5.0 : 7.0, 1.5);
        s.shape = b == 3 ? kShapeLowCut : (b == 4 ? kShapeTiltShelf : kShapeBell);
        s.slope = b == 3 ? 0 : 2;
        engine.setBand(b, s, true, modes[b]);
        engine.setInsertFlag(b, true);
    }
    RecordingInsert insert;
    engine.setInsert(&insert);
    engine.setLookAhead(kDelay);
    engine.setInsertActive(true);
    const std::vector<double> x = tone(0.6, 440, 44100, 600), xr = tone(0.4, 1750, 44100, 600, 1.0);
    run(engine, x, xr);
    ASSERT_EQ(insert.processed.size(), insert.applied.size());
    // The stereo band reports left and right and the other four report once: 2 + 4 = 6 calls. The
    // index arithmetic below holds only if this number is the same in each sample.
    const std::size_t perSample = insert.applied.size() / 600;
    ASSERT_EQ(perSample, 6u);  // Stereo counts twice
    // For entry i of the early list the partner lies 17 * 6 = 102 places later. Written as an
    // addition, the bound avoids an unsigned subtraction, which would wrap for a short list.
    for (std::size_t i = 0; i + kDelay * perSample < insert.applied.size(); ++i) {
        const auto& early = insert.processed[i];
        const auto& late = insert.applied[i + kDelay * perSample];
        ASSERT_EQ(early.band, late.band);
        ASSERT_EQ(early.channel, late.channel);
        ASSERT_EQ(early.input, late.input) << i;
        ASSERT_EQ(early.output, late.output) << i;
    }
}

TEST(BandEngine, InsertReplacesFlaggedBandsOutputsWhetherActiveOrNot) {
    // Not active: no look-ahead pass and no delay, but the flagged band's
    // output still goes through applyBand.
    EqBandEngine engine, plain;
    for (EqBandEngine* e : {&engine, &plain}) {
        e->reset(kRate);
        e->setBand(4, bell(1000, 5), true, kChannelLeft);
        e->setBand(9, bell(5000, -5), true, kChannelRight);
    }
    RecordingInsert insert;
    insert.doubledBand = 4;
    engine.setInsert(&insert);
    engine.setInsertFlag(4, true);
    engine.setLookAhead(20);
    const std::vector<double> x = tone(0.3, 700, kRate, 200), xr = tone(0.2, 900, kRate, 200);
    const Stereo y = run(engine, x, xr), want = run(plain, x, xr);
    EXPECT_EQ(insert.samples, 0);
    EXPECT_TRUE(insert.processed.empty());
    ASSERT_EQ(insert.applied.size(), 200u);
    for (std::size_t n = 0; n < 200; ++n) {
        EXPECT_EQ(insert.applied[n].band, 4);
        EXPECT_EQ(insert.applied[n].channel, 0);
        EXPECT_EQ(insert.applied[n].input, x[n]);
        // Band 9 comes later in the chain but acts on the right, so the doubled left sample is the
        // final one.
        EXPECT_EQ(y.left[n], 2 * want.left[n]);
        EXPECT_EQ(y.right[n], want.right[n]);
    }
}

TEST(BandEngine, SwitchingTheInsertOnStartsTheLookAheadWhereTheMainFiltersAre) {
    EqBandEngine engine;
    engine.reset(kRate);
    EqBandSettings cut = bell(200, 0);
    cut.shape = kShapeHighCut;
    engine.setBand(0, bell(800, 6, 2), true, kChannelStereo);
    engine.setBand(1, cut, true, kChannelRight);
    const std::vector<double> x = tone(0.5, 300, kRate, 300);
    run(engine, x, x);
    // Must come after the run: activation is the moment at which the look-ahead filters take over
    // the main filters' states, the one-pole ones included.
    engine.setInsertActive(true);
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(engine.band(0).lookAheadStates[c][0].z1, engine.band(0).states[c][0].z1);
        EXPECT_EQ(engine.band(0).lookAheadStates[c][0].z2, engine.band(0).states[c][0].z2);
        EXPECT_EQ(engine.band(1).lookAheadOnePoleStates[c], engine.band(1).onePoleStates[c]);
    }
    EXPECT_NE(engine.band(0).lookAheadStates[0][0].z1, 0.0);
    EXPECT_EQ(engine.lookAhead(), 0);
    engine.setLookAhead(300);
    EXPECT_EQ(engine.lookAhead(), 255);
    engine.setLookAhead(-4);
    EXPECT_EQ(engine.lookAhead(), 0);
}

// --- publishing ---

// A live-data block of the test's own, with every per-band value at v.
std::unique_ptr<EqLiveData> liveDataFilledWith(float v) {
    auto live = std::make_unique<EqLiveData>();
    for (auto& a : live->bandGainReductions()) a.store(v);
    for (auto& a : live->bandReferenceLevels()) a.store(v);
    return live;
}

TEST(BandEngine, PublishesEveryEnabledBandAndNothingElse) {
    EqBandEngine engine;
    engine.reset(kRate);
    auto live = liveDataFilledWith(77.0f);
    engine.setLiveData(*live);
    const auto& gr = live->bandGainReductions();
    const auto& ref = live->bandReferenceLevels();
    EqBandSettings dynamic = bell(kQuarter, 6);
    dynamic.dynamicsOn = true;
    dynamic.threshold = -40;
    dynamic.range = 30;
    engine.setBand(1, dynamic, true, kChannelStereo);
    engine.setBand(2, bell(1000, 3), true, kChannelStereo);
    EqBandSettings off = dynamic;
    // Same dynamics as band 1 with the enabled flag off, so this flag alone decides that nothing
    // is published.
    off.enabled = false;
    engine.setBand(3, off, true, kChannelStereo);
    const std::vector<double> x = quarterTone(0.5, 2400);
    run(engine, x, x);
    EXPECT_EQ(gr[1].load(), static_cast<float>(engine.band(1).gainReduction));
    EXPECT_GT(gr[1].load(), 0.0f);
    EXPECT_EQ(ref[1].load(), static_cast<float>(engine.band(1).referenceLevel));
    EXPECT_EQ(gr[2].load(), 0.0f);  // enabled without dynamics
    EXPECT_EQ(ref[2].load(), -120.0f);
    EXPECT_EQ(gr[3].load(), 77.0f);  // disabled: keeps what was there
    EXPECT_EQ(gr[0].load(), 77.0f);

    // The linear-phase measurement publishes the dynamic bands only.
    live = liveDataFilledWith(77.0f);
    // The engine must be pointed at the new block before the next call, since the previous one,
    // together with what gr and ref refer to, is gone.
    engine.setLiveData(*live);
    engine.measureBandDynamics(0.1, 0.1, kNoSidechains, 0);
    EXPECT_NE(live->bandGainReductions()[1].load(), 77.0f);
    EXPECT_EQ(live->bandGainReductions()[2].load(), 77.0f);

    // A path that does not publish leaves the values alone.
    live = liveDataFilledWith(77.0f);
    engine.setLiveData(*live);
    engine.setPublish(false);
    run(engine, x, x);
    engine.measureBandDynamics(0.1, 0.1, kNoSidechains, 0);
    for (int b = 0; b < kBandCount; ++b) EXPECT_EQ(live->bandReferenceLevels()[static_cast<std::size_t>(b)].load(), 77.0f);
}

TEST(BandEngine, PublishesIntoTheProcessLiveDataByDefault) {
    EqBandEngine engine;
    engine.reset(kRate);
    EqBandSettings s = bell(kQuarter, 6);
    s.dynamicsOn = true;
    s.threshold = -50;
    s.range = 30;
    engine.setBand(23, s, true, kChannelStereo);
    const std::vector<double> x = quarterTone(0.5, 480);
    run(engine, x, x);
    EXPECT_EQ(EqLiveData::instance().bandGainReductions()[23].load(), static_cast<float>(engine.band(23).gainReduction));
    EXPECT_EQ(EqLiveData::instance().bandReferenceLevels()[23].load(),
              static_cast<float>(engine.band(23).referenceLevel));
}

TEST(BandEngineConcurrency, ReadersSeeWholeValuesWhileTheEngineRuns) {
    // The audio thread publishes, a UI thread reads, neither locks.
    EqBandEngine engine;
    engine.reset(kRate);
    auto live = liveDataFilledWith(0.0f);
    engine.setLiveData(*live);
    for (int b = 0; b < kBandCount; ++b) {
        // All 24 bands are dynamic, from 500 to 9700 Hz, so each slot the reader looks at is being
        // written meanwhile.
        EqBandSettings s = bell(500.0 + 400.0 * b, 6);
        s.dynamicsOn = true;
        s.threshold = -50;
        s.range = 30;
        engine.setBand(b, s, true, kChannelStereo);
    }
    std::atomic<bool> done{false};
    std::thread reader([&] {
        float worst = 0.0f;
        while (!done.load(std::memory_order_relaxed))
            for (auto& v : live->bandGainReductions()) worst = std::max(worst, v.load(std::memory_order_relaxed));
        EXPECT_LE(worst, 30.0f);
    });
    const std::vector<double> x = quarterTone(0.5, 20000);
    run(engine, x, x);
    // Ends the reader's loop. Without it the join below would wait for good.
    done = true;
    reader.join();
    EXPECT_GT(live->bandGainReductions()[0].load(), 0.0f);
}

// --- damaged input, denormals ---

TEST(BandEngine, NonFiniteSamplesEnterAsSilence) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    EqBandEngine engine, clean;
    for (EqBandEngine* e : {&engine, &clean}) {
        e->reset(kRate);
        EqBandSettings s = bell(kQuarter, 6);
        s.dynamicsOn = true;
        s.threshold = -40;
        s.sidechainSource = kSidechainExternal;
        e->setBand(0, s, true, kChannelStereo);
        // The mid band mixes left and right, so a damaged left sample that got through would spoil
        // the right output too.
        e->setBand(1, bell(700, -4, 2), true, kChannelMid);
    }
    std::vector<double> x = quarterTone(0.5, 600), damaged = x;
    damaged[100] = nan;
    damaged[101] = inf;
    damaged[300] = -inf;
    std::vector<double> zeroed = x;
    zeroed[100] = zeroed[101] = zeroed[300] = 0.0;
    std::vector<float> key(600, 0.25f), damagedKey = key, zeroedKey = key;
    damagedKey[50] = std::numeric_limits<float>::quiet_NaN();
    zeroedKey[50] = -0.25f;  // (NaN + 0.25) / 2 enters as 0, as (-0.25 + 0.25) / 2 does
    EqSidechainPairs damagedPairs{}, zeroedPairs{};
    damagedPairs[0] = {damagedKey.data(), key.data()};
    zeroedPairs[0] = {zeroedKey.data(), key.data()};
    // Left alone is damaged. The right channel keeps its real values at those samples, so the
    // silence must apply to the single bad channel and not to the pair.
    const Stereo got = run(engine, damaged, x, damagedPairs);
    const Stereo want = run(clean, zeroed, x, zeroedPairs);
    for (std::size_t n = 0; n < x.size(); ++n) {
        ASSERT_EQ(got.left[n], want.left[n]) << n;
        ASSERT_EQ(got.right[n], want.right[n]) << n;
    }
}

TEST(BandEngine, RecoversWhenTheChainOverflows) {
    EqBandEngine engine, fresh;
    for (EqBandEngine* e : {&engine, &fresh}) {
        e->reset(kRate);
        e->setBand(0, bell(1000, 24, 4), true, kChannelStereo);
        e->setBand(1, bell(3000, 12, 2), true, kChannelSide);
    }
    std::vector<double> before = tone(0.5, 1000, kRate, 100);
    run(engine, before, before);
    // Both are finite and pass as valid input, yet the largest double is about 1.8e308, so a boost
    // of 24 dB or the difference of the two channels overflows inside the chain.
    double huge = 1e308, other = -1e308;
    engine.processBandsStereo(huge, other, kNoSidechains, 0);
    EXPECT_EQ(huge, 0.0);
    EXPECT_EQ(other, 0.0);
    const std::vector<double> after = tone(0.5, 1100, kRate, 300), afterR = tone(0.3, 1700, kRate, 300);
    // fresh saw neither the warm-up nor the overflow. Equality therefore needs the recovery to
    // clear the states of both bands, also those built up before.
    const Stereo got = run(engine, after, afterR), want = run(fresh, after, afterR);
    for (std::size_t n = 0; n < after.size(); ++n) {
        ASSERT_EQ(got.left[n], want.left[n]) << n;
        ASSERT_EQ(got.right[n], want.right[n]) << n;
    }
}

bool anySubnormal(const EqBand& band) {
    // Zero is not subnormal, so a state flushed to 0 passes.
    const auto sub = [](double v) { return std::fpclassify(v) == FP_SUBNORMAL; };
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kMaxSections; ++i)
            if (sub(band.states[c][i].z1) || sub(band.states[c][i].z2)) return true;
    return sub(band.detectorState.z1) || sub(band.detectorState.z2);
}

TEST(BandEngine, DecayingStatesNeverBecomeSubnormal) {
    // Without flush-to-zero (the test runs in the default mode), a slowly
    // ringing band left alone drifts into the subnormals within seconds;
    // inside the engine it never does.
    ASSERT_EQ(_mm_getcsr() & 0x8040u, 0u);
    EqBand alone = test::designedBand(kShapeBell, 100, -12, 2, 0, kRate);
    EqBandEngine engine;
    engine.reset(kRate);
    EqBandSettings s = bell(100, -12, 2);
    // Puts the detector's state at stake too, which anySubnormal checks along with the filter
    // sections.
    s.dynamicsOn = true;
    engine.setBand(0, s, true, kChannelStereo);
    bool aloneWent = false;
    for (int n = 0; n < 400000; ++n) {
        // One impulse followed by silence: 400000 samples are a little over 8 seconds of decay.
        const double x = n == 0 ? 1.0 : 0.0;
        double l = x, r = -x;
        alone.tick(0, x);
        engine.processBandsStereo(l, r, kNoSidechains, 0);
        aloneWent = aloneWent || anySubnormal(alone);
        ASSERT_FALSE(anySubnormal(engine.band(0))) << n;
    }
    // The counter-check: if the lone band had not reached the subnormals, the assertions in the
    // loop would prove nothing about the engine.
    EXPECT_TRUE(aloneWent);
}

}  // namespace
}  // namespace CorvaneEQ
