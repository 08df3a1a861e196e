// The band engine's dynamic EQ: the gain law, the time constants and the
// hold period, against a tone whose detector level is a constant.

#include "engine/band_engine.h"

#include "engine/band_design.h"
#include "engine/band_response.h"
#include "tests/support/band_engine_run.h"
#include "tests/support/designed_band.h"
#include "tests/support/test_signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

namespace CorvaneEQ {
namespace {

using test::bellSettings;
using test::kNoSidechains;
using test::quarterRateTone;
using test::run;
using test::Stereo;
using test::tone;
using test::toneAmplitude;

constexpr double kPi = std::numbers::pi;
using cd = std::complex<double>;

// The detector sees a quarter-rate tone (test::quarterRateTone) as a
// constant level: the exact oracle for the gain law and the time constants.
constexpr double kRate = 48000, kQuarter = kRate / 4;

double levelDb(double amplitude) { return 20 * std::log10(amplitude / std::sqrt(2.0)); }

TEST(BandEngineTest, DynamicGainFollowsTheStaticCurve) {
    struct Case {
        int direction;
        double gain, ratio, range, threshold, inputDb;  // inputDb: the detector's level
        double expected;
    };
    // over = inputDb - threshold; gr = min(over (1 - 1/ratio), range).
    const Case cases[] = {
        {kDynamicsCompress, 6, 4, 12, -30, -10, 0},    // gr 12 would cross 0 dB: stops there
        {kDynamicsCompress, 6, 2, 30, -30, -10, 0},    // gr 10
        {kDynamicsCompress, 12, 2, 30, -30, -10, 2},   // 12 - 10
        {kDynamicsCompress, -6, 2, 30, -30, -10, 0},   // a cut rises to 0 dB, not above
        {kDynamicsCompress, -12, 4, 3, -30, -10, -9},  // range 3
        {kDynamicsCompress, 9, 3, 30, -20, -26, 9},    // below threshold
        {kDynamicsCompress, 9, 1, 30, -60, -6, 9},     // ratio 1: nothing
        {kDynamicsCompress, 0, 2, 30, -30, -10, 0},    // a flat band never moves
        {kDynamicsExpand, 6, 2, 30, -30, -10, 16},     // away from 0 dB
        {kDynamicsExpand, -6, 2, 4, -30, -10, -10},    // range 4
        {kDynamicsExpand, 0, 2, 30, -30, -10, 10},     // flat: boosts by gr
        {kDynamicsExpand, -3, 1, 30, -60, -6, -3},     // ratio 1
    };
    for (const Case& c : cases) {
        for (const bool matched : {false, true}) {
            EqBandEngine engine;
            engine.reset(kRate);
            engine.setMatched(matched);
            EqBandSettings s = bellSettings(kQuarter, c.gain);
            s.dynamicsOn = true;
            s.threshold = c.threshold;
            s.ratio = c.ratio;
            s.range = c.range;
            s.direction = c.direction;
            s.attack = 1;
            s.release = 20;
            engine.setBand(0, s, true, kChannelStereo);
            const double amplitude = std::sqrt(2.0) * std::pow(10.0, c.inputDb / 20);
            const std::vector<double> x = quarterRateTone(amplitude, kRate, 9600);
            const Stereo y = run(engine, x, x);
            const EqBand& band = engine.band(0);
            const std::string what = "direction " + std::to_string(c.direction) + " gain " + std::to_string(c.gain) +
                                     " ratio " + std::to_string(c.ratio) + " range " + std::to_string(c.range) +
                                     (matched ? " matched" : "");
            EXPECT_NEAR(band.envelope, levelDb(amplitude), 1e-9) << what;
            EXPECT_NEAR(band.dynamicGain, c.expected, 1e-8) << what;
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

TEST(BandEngineTest, ConfiguringADynamicBandAgainKeepsItsDynamicGain) {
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
        EqBandSettings s = bellSettings(kQuarter, 12);
        s.dynamicsOn = true;
        s.threshold = -40;
        s.ratio = 10;
        s.range = 6;
        s.attack = 1;
        s.release = 100;
        engine.setBand(0, s, true, kChannelStereo);
        const double amplitude = 0.5;  // -9 dB at the detector: far over the threshold
        const std::vector<double> x = quarterRateTone(amplitude, kRate, 9600);
        Stereo y{x, x};
        s.gain = c.gainAfter;
        const EqBand reference = test::designedBand(kShapeBell, kQuarter, c.expected, 0.707, 0, kRate);
        for (int n = 0; n < 9600; ++n) {
            const auto i = static_cast<std::size_t>(n);
            if (n >= 4800 && n % 64 == 0) {
                if (c.singlePurposeSetter) {
                    engine.configureBand(0, s.shape, s.frequency, s.gain, s.q, s.slope);
                } else {
                    s.threshold = -40 + c.thresholdStep * (n / 64 % 2);
                    engine.setBand(0, s, true, kChannelStereo);
                }
                ASSERT_NEAR(engine.band(0).dynamicGain, c.expected, 1e-9) << c.what << " at " << n;
                ASSERT_NEAR(engine.band(0).sections[0].b0, reference.sections[0].b0, 1e-12) << c.what << " at " << n;
            }
            engine.processBandsStereo(y.left[i], y.right[i], kNoSidechains, n);
        }
        const cd out = toneAmplitude(y.left, kQuarter, kRate, 6400, 3200);
        EXPECT_NEAR(20 * std::log10(std::abs(out) / amplitude), c.expected, 0.01) << c.what;
    }
}

TEST(BandEngineTest, OnlyGainShapesAreDynamic) {
    for (const int shape : {kShapeLowCut, kShapeHighCut, kShapeNotch, kShapeBandPass, kShapeAllpass}) {
        EqBandEngine engine;
        engine.reset(kRate);
        EqBandSettings s = bellSettings(3000, 6);
        s.shape = shape;
        s.slope = 1;
        s.dynamicsOn = true;
        s.threshold = -60;
        s.ratio = 10;
        s.range = 30;
        engine.setBand(0, s, true, kChannelStereo);
        const EqSectionCoefs design = engine.band(0).sections[0];
        const std::vector<double> x = quarterRateTone(0.9, kRate, 2000);
        run(engine, x, x);
        EXPECT_EQ(engine.band(0).gainReduction, 0.0) << shape;
        EXPECT_EQ(engine.band(0).envelope, -120.0) << shape;
        EXPECT_EQ(engine.band(0).sections[0].b0, design.b0) << shape;
    }
}

TEST(BandEngineTest, EnvelopeAttacksAndReleasesWithItsTimeConstants) {
    EqBandEngine engine;
    engine.reset(kRate);
    EqBandSettings s = bellSettings(kQuarter, 6);
    s.dynamicsOn = true;
    s.attack = 5;
    s.release = 40;
    engine.setBand(0, s, true, kChannelStereo);
    const double amplitude = 0.5, level = levelDb(amplitude);
    const int attack = static_cast<int>(0.005 * kRate), release = static_cast<int>(0.040 * kRate);
    std::vector<double> x = quarterRateTone(amplitude, kRate, attack + 40000);
    x.resize(x.size() + static_cast<std::size_t>(release), 0.0);
    double atAttack = 0, atRelease = 0, settled = 0;
    for (std::size_t n = 0; n < x.size(); ++n) {
        double l = x[n], r = x[n];
        engine.processBandsStereo(l, r, kNoSidechains, static_cast<int>(n));
        if (n + 1 == static_cast<std::size_t>(attack)) atAttack = engine.band(0).envelope;
        if (n + 1 == static_cast<std::size_t>(attack) + 40000) settled = engine.band(0).envelope;
        if (n + 1 == x.size()) atRelease = engine.band(0).envelope;
    }
    // One time constant: 1 - 1/e of the way. The detector's few samples of
    // onset and ring-out shift this slightly.
    const double e = std::exp(-1.0);
    EXPECT_NEAR(atAttack, level + (-120 - level) * e, 0.5);
    EXPECT_NEAR(settled, level, 1e-9);
    EXPECT_NEAR(atRelease, -120 + (level + 120) * e, 0.5);
}

TEST(BandEngineTest, RedesignsFollowTheHoldPeriod) {
    struct Case {
        double sr;
        int hold;
    };
    for (const Case c : {Case{48000, 48}, {44100, 44}, {1000, 1}}) {
        EqBandEngine engine;
        engine.reset(c.sr);
        EqBandSettings s = bellSettings(c.sr / 4, 6);
        s.dynamicsOn = true;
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

TEST(BandEngineTest, ExternalKeyWithoutItsBusReleases) {
    EqBandEngine engine;
    engine.reset(kRate);
    EqBandSettings s = bellSettings(kQuarter, 9);
    s.dynamicsOn = true;
    s.sidechainSource = kSidechainExternal;
    s.sidechainBus = 2;
    s.threshold = -40;
    s.ratio = 2;
    s.range = 30;
    s.release = 10;
    engine.setBand(0, s, true, kChannelStereo);
    // Bus 3 carries a loud key; the band's own signal is quiet.
    const std::vector<double> key = quarterRateTone(0.8, kRate, 4800);
    std::vector<float> keyLeft(key.begin(), key.end()), keyRight = keyLeft;
    EqSidechainPairs pairs{};
    pairs[2] = {keyLeft.data(), keyRight.data()};
    pairs[0] = {nullptr, keyRight.data()};
    const std::vector<double> quiet = quarterRateTone(1e-4, kRate, 4800);
    run(engine, quiet, quiet, pairs);
    EXPECT_NEAR(engine.band(0).envelope, levelDb(0.8), 0.01);  // the key is in single precision
    EXPECT_NEAR(engine.band(0).dynamicGain, 0.0, 1e-9);        // over 37 dB: all of +9 dB compressed away
    // The bus goes away (a half-present pair counts as absent): driven by 0.
    pairs[2] = {keyLeft.data(), nullptr};
    const std::vector<double> longQuiet = quarterRateTone(1e-4, kRate, 20000);
    run(engine, longQuiet, longQuiet, pairs);
    EXPECT_NEAR(engine.band(0).envelope, -120.0, 1e-9);
    EXPECT_EQ(engine.band(0).dynamicGain, 9.0);
    EXPECT_EQ(engine.band(0).gainReduction, 0.0);
}

TEST(BandEngineTest, LinearPhaseMeasurementRunsTheDetectorsOnly) {
    EqBandEngine engine, reference;
    for (EqBandEngine* e : {&engine, &reference}) {
        e->reset(kRate);
        EqBandSettings s = bellSettings(kQuarter, 6);
        s.dynamicsOn = true;
        s.threshold = -30;
        e->setBand(0, s, true, kChannelLeft);
    }
    const std::vector<double> x = quarterRateTone(0.5, kRate, 3000), silent(3000, 0.0);
    for (int n = 0; n < 3000; ++n) {
        engine.measureBandDynamics(x[static_cast<std::size_t>(n)], silent[static_cast<std::size_t>(n)], kNoSidechains,
                                   n);
        double l = x[static_cast<std::size_t>(n)], r = 0.0;
        reference.processBandsStereo(l, r, kNoSidechains, n);
    }
    EXPECT_EQ(engine.band(0).envelope, reference.band(0).envelope);
    EXPECT_EQ(engine.band(0).gainReduction, reference.band(0).gainReduction);
    EXPECT_EQ(engine.band(0).states[0][0].z1, 0.0);  // no filtering
}

}  // namespace
}  // namespace CorvaneEQ
