#include "engine/solo_filter.h"

#include "pluginterfaces/vst/vstspeaker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace CorvaneEQ {
namespace {

enum class Kind { LowPass, HighPass, BandPass };

// |H| of a biquad from its coefficients at frequency f.
double digitalMagnitude(const std::array<double, 5>& c, double f, double rate) {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * f / rate);
    const std::complex<double> z2 = z1 * z1;
    return std::abs((c[0] + c[1] * z1 + c[2] * z2) / (1.0 + c[3] * z1 + c[4] * z2));
}

// The analog second-order prototypes; the cookbook designs are their
// bilinear transforms prewarped at the centre, so the digital response at
// f equals the prototype's at W = tan(pi f / fs) / tan(pi f0 / fs).
double analogMagnitude(Kind kind, double q, double f, double f0, double rate) {
    const double w = std::tan(std::numbers::pi * f / rate) / std::tan(std::numbers::pi * f0 / rate);
    const std::complex<double> s(0.0, w);
    const std::complex<double> den = s * s + s / q + 1.0;
    switch (kind) {
        case Kind::LowPass: return std::abs(1.0 / den);
        case Kind::HighPass: return std::abs(s * s / den);
        default: return std::abs((s / q) / den);
    }
}

TEST(SoloFilterTest, AuditionFilterByShape) {
    struct Case {
        const char* what;
        int shape;
        double frequency;
        double q;
        double rate;
        Kind kind;
        double centre;  // after clamping
        double qUsed;
    };
    const Case cases[] = {
        {"bell 1 kHz Q 0.1 widens to 0.3", kShapeBell, 1000.0, 0.1, 48000.0, Kind::BandPass, 1000.0, 0.3},
        {"band pass keeps its Q", kShapeBandPass, 1000.0, 4.0, 48000.0, Kind::BandPass, 1000.0, 4.0},
        {"notch", kShapeNotch, 2000.0, 1.0, 44100.0, Kind::BandPass, 2000.0, 1.0},
        {"tilt", kShapeTiltShelf, 500.0, 0.2, 48000.0, Kind::BandPass, 500.0, 0.3},
        {"allpass", kShapeAllpass, 700.0, 0.707, 96000.0, Kind::BandPass, 700.0, 0.707},
        {"low shelf", kShapeLowShelf, 200.0, 3.0, 48000.0, Kind::LowPass, 200.0, 0.7071},
        {"low cut", kShapeLowCut, 300.0, 0.5, 48000.0, Kind::LowPass, 300.0, 0.7071},
        {"high shelf", kShapeHighShelf, 5000.0, 2.0, 48000.0, Kind::HighPass, 5000.0, 0.7071},
        {"high cut", kShapeHighCut, 8000.0, 1.0, 44100.0, Kind::HighPass, 8000.0, 0.7071},
        {"above 0.45 fs", kShapeBell, 30000.0, 1.0, 48000.0, Kind::BandPass, 21600.0, 1.0},
        {"below 10 Hz", kShapeLowCut, 5.0, 1.0, 48000.0, Kind::LowPass, 10.0, 0.7071},
        {"NaN frequency", kShapeBell, std::numeric_limits<double>::quiet_NaN(), 1.0, 48000.0, Kind::BandPass, 10.0,
         1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto solo = std::make_unique<EqSoloFilter>();
        solo->prepare(c.rate);
        solo->configure(true, c.shape, c.frequency, c.q);
        EXPECT_EQ(solo->targetMix(), 1.0);
        for (double ratio : {0.1, 0.5, 0.9, 1.0, 1.1, 2.0, 5.0}) {
            const double f = c.centre * ratio;
            if (f >= c.rate / 2) continue;
            const double expected = analogMagnitude(c.kind, c.qUsed, f, c.centre, c.rate);
            EXPECT_NEAR(digitalMagnitude(solo->coefficients(), f, c.rate), expected, 1e-4 * std::max(expected, 1e-3))
                << "at " << f << " Hz";
        }
    }
}

TEST(SoloFilterTest, TickRunsTheDesignedFilter) {
    // A 1 kHz tone through a 1 kHz band-pass comes out at full level in
    // phase; the same tone two octaves up comes out at the design's level.
    auto solo = std::make_unique<EqSoloFilter>();
    solo->prepare(48000.0);
    solo->configure(true, kShapeBandPass, 1000.0, 2.0);
    for (double f : {1000.0, 4000.0}) {
        // Amplitude by correlation over whole periods, after settling.
        EqSoloFilter::State s;
        double inPhase = 0.0, quadrature = 0.0;
        for (int n = 0; n < 48000; ++n) {
            const double phase = 2.0 * std::numbers::pi * f * n / 48000.0;
            const double y = solo->tick(s, std::sin(phase));
            if (n >= 24000) {
                inPhase += y * std::sin(phase);
                quadrature += y * std::cos(phase);
            }
        }
        EXPECT_NEAR(std::hypot(inPhase, quadrature) * 2.0 / 24000.0, digitalMagnitude(solo->coefficients(), f, 48000.0),
                    1e-6)
            << f;
        if (f == 1000.0) {
            EXPECT_NEAR(quadrature / inPhase, 0.0, 1e-6);  // in phase at the centre
        }
    }
    // A NaN or a blow-up resets the states instead of sticking.
    EqSoloFilter::State s;
    EXPECT_EQ(solo->tick(s, std::numeric_limits<double>::quiet_NaN()), 0.0);
    EXPECT_EQ(s.z1, 0.0);
    EXPECT_EQ(s.z2, 0.0);
    EXPECT_EQ(solo->tick(s, 1e300), 0.0);
    EXPECT_TRUE(std::isfinite(solo->tick(s, 0.5)));
}

// The audition of a block of processed signal (all zeros) and a dry input,
// with the solo switched on at the start.
std::vector<double> audition(const std::vector<double>& dry, int latency, EqSoloFilter& solo) {
    std::vector<double> out;
    for (double x : dry) {
        solo.writeDry(x, -x);
        double l = 0.0, r = 0.0;
        solo.crossfade(l, r, latency);
        EXPECT_EQ(r, -l);
        out.push_back(l);
    }
    return out;
}

TEST(SoloFilterTest, AuditionIsTheDryInputDelayedByTheLatency) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<double> dry(50000);
    for (double& x : dry) x = uniform(rng);  // float values: the rings hold floats
    auto run = [&](int latency) {
        auto solo = std::make_unique<EqSoloFilter>();
        solo->prepare(48000.0);
        solo->configure(true, kShapeBell, 2000.0, 1.0);
        return audition(dry, latency, *solo);
    };
    const std::vector<double> now = run(0);
    // The mix snaps to 1 within 7000 samples; from there on in both runs
    // the audition is the undelayed one, shifted.
    struct Case {
        int latency;
        int effective;
    };
    for (const Case& c : {Case{2176, 2176}, Case{16382, 16382}, Case{20000, 16382}, Case{-5, 0}}) {
        const std::vector<double> late = run(c.latency);
        for (int n = c.effective + 7000; n < 50000; ++n)
            ASSERT_EQ(late[static_cast<std::size_t>(n)], now[static_cast<std::size_t>(n - c.effective)])
                << c.latency << " at " << n;
    }
}

TEST(SoloFilterTest, DryBlocksEqualSampleBySampleWrites) {
    // The dry rings written a block at a time (blocks across the ring's
    // end, one longer than the ring) and one sample at a time: a solo
    // switched on afterwards hears the same past, bit for bit, up to the
    // oldest sample it can reach. The samples carry more than float
    // precision, which both forms round alike.
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<double> left(70000), right(70000);
    for (std::size_t i = 0; i < left.size(); ++i) left[i] = uniform(rng), right[i] = uniform(rng);
    const int blocks[] = {1, 255, 256, 7000, 16383, 20000, 3, 16105};
    for (int latency : {0, 300, 16382}) {
        SCOPED_TRACE(latency);
        auto bySample = std::make_unique<EqSoloFilter>();
        auto byBlock = std::make_unique<EqSoloFilter>();
        bySample->prepare(48000.0);
        byBlock->prepare(48000.0);
        std::size_t n = 0;
        for (int size : blocks) {
            for (int i = 0; i < size; ++i) bySample->writeDry(left[n + i], right[n + i]);
            byBlock->writeDry(left.data() + n, right.data() + n, size);
            n += static_cast<std::size_t>(size);
        }
        for (EqSoloFilter* solo : {bySample.get(), byBlock.get()}) solo->configure(true, kShapeBell, 3000.0, 2.0);
        for (int k = 0; k < 17000; ++k) {
            double l[2] = {0.125, 0.125}, r[2] = {-0.5, -0.5};
            int f = 0;
            for (EqSoloFilter* solo : {bySample.get(), byBlock.get()}) {
                solo->writeDry(0.0, 0.0);
                solo->crossfade(l[f], r[f], latency);
                ++f;
            }
            ASSERT_EQ(l[0], l[1]) << k;
            ASSERT_EQ(r[0], r[1]) << k;
        }
    }
}

TEST(SoloFilterTest, MixRampsWithTenMillisecondsAndReleasesCleanly) {
    auto solo = std::make_unique<EqSoloFilter>();
    solo->prepare(48000.0);
    EXPECT_NEAR(solo->mixCoefficient(), 1.0 - std::exp(-100.0 / 48000.0), 1e-15);
    solo->configure(true, kShapeBell, 1000.0, 1.0);
    double l = 0.25, r = 0.25;
    for (int n = 0; n < 480; ++n) {
        solo->writeDry(0.0, 0.0);
        l = r = 0.25;
        solo->crossfade(l, r, 0);
    }
    EXPECT_NEAR(solo->currentMix(), 1.0 - std::exp(-1.0), 1e-9);  // one time constant
    EXPECT_NEAR(l, 0.25 * std::exp(-1.0), 1e-9);
    for (int n = 0; n < 48000 && solo->currentMix() != 1.0; ++n) solo->crossfade(l, r, 0);
    EXPECT_EQ(solo->currentMix(), 1.0);

    // Release: back to the processed signal exactly, and no cost after.
    solo->configure(false, 0, 0.0, 0.0);
    const auto designed = solo->coefficients();
    int n = 0;
    for (; n < 48000 && solo->active(); ++n) {
        solo->writeDry(0.5, 0.5);
        l = r = 0.125;
        solo->crossfade(l, r, 0);
    }
    EXPECT_LT(n, 48000);
    EXPECT_EQ(solo->currentMix(), 0.0);
    EXPECT_EQ(solo->coefficients(), designed);
    solo->writeDry(0.5, 0.5);
    l = r = 0.125;
    solo->crossfade(l, r, 0);
    EXPECT_EQ(l, 0.125);
}

TEST(SoloFilterTest, PrepareResets) {
    auto solo = std::make_unique<EqSoloFilter>();
    EXPECT_EQ(solo->sampleRate(), 48000.0);
    EXPECT_EQ(solo->mixCoefficient(), 0.002);
    solo->configure(true, kShapeBell, 1000.0, 1.0);
    solo->writeDry(1.0, 1.0);
    double l = 0.0, r = 0.0;
    solo->crossfade(l, r, 0);
    solo->prepare(-1.0);
    EXPECT_EQ(solo->sampleRate(), 48000.0);
    EXPECT_FALSE(solo->active());
    // The rings are cleared too: an audition now starts from silence.
    solo->configure(true, kShapeBell, 1000.0, 1.0);
    solo->writeDry(0.0, 0.0);
    solo->crossfade(l = 0.0, r = 0.0, 1);
    EXPECT_EQ(l, 0.0);
}

}  // namespace
}  // namespace CorvaneEQ
