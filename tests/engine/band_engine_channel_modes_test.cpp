// The band engine's channel modes, band order and one-channel path, against
// the band response of each band.

#include "engine/band_engine.h"

#include "engine/band_response.h"
#include "tests/support/band_engine_run.h"
#include "tests/support/designed_band.h"
#include "tests/support/test_signals.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

namespace CorvaneEQ {
namespace {

using test::bellSettings;
using test::run;
using test::Stereo;
using test::tone;
using test::toneAmplitude;

using cd = std::complex<double>;

TEST(BandEngineTest, ChannelModesActOnTheirSignalAsTheMagnitudeMatrixSays) {
    // A tone with L = R (pure mid) and with L = -R (pure side) through one
    // band in each mode. The complex output follows the mode's mixing of the
    // band's response H; its magnitude is the magnitude matrix times the
    // input's magnitudes.
    constexpr double sr = 48000, f = 1500;  // 150 periods in 4800 samples
    for (const int mode : {kChannelStereo, kChannelLeft, kChannelRight, kChannelMid, kChannelSide}) {
        for (const double sign : {1.0, -1.0}) {
            EqBandEngine engine;
            engine.reset(sr);
            EqBandSettings s = bellSettings(1200, 9, 1.2);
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
            if (mode == kChannelMid) ll = rr = (h + 1.0) / 2.0, lr = rl = (h - 1.0) / 2.0;
            if (mode == kChannelSide) ll = rr = (h + 1.0) / 2.0, lr = rl = (1.0 - h) / 2.0;
            const std::string what = "mode " + std::to_string(mode) + " sign " + std::to_string(sign);
            EXPECT_LT(std::abs(outL - (ll * inL + lr * inR)), 1e-9) << what;
            EXPECT_LT(std::abs(outR - (rl * inL + rr * inR)), 1e-9) << what;

            const EqMagnitudeMatrix m = bandMagnitudeMatrix(engine.band(0), f, sr);
            EXPECT_NEAR(std::abs(outL), std::fabs(m.ll * std::abs(inL) + m.lr * sign * std::abs(inL)), 1e-9) << what;
            EXPECT_NEAR(std::abs(outR), std::fabs(m.rl * std::abs(inL) + m.rr * sign * std::abs(inL)), 1e-9) << what;
        }
    }
}

TEST(BandEngineTest, BandsRunInOrderAndDisabledBandsPassAudio) {
    // Three bands in a row equal the product of their responses; a disabled
    // band in between changes nothing.
    constexpr double sr = 44100, f = 2205;  // 100 periods in 2000 samples
    EqBandEngine engine;
    engine.reset(sr);
    engine.setBand(0, bellSettings(2000, 6), true, kChannelStereo);
    EqBandSettings shelf = bellSettings(5000, -4);
    shelf.shape = kShapeHighShelf;
    engine.setBand(3, shelf, true, kChannelStereo);
    EqBandSettings off = bellSettings(2205, 24);
    off.enabled = false;
    engine.setBand(7, off, true, kChannelStereo);
    EqBandSettings cut = bellSettings(300, 0);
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

TEST(BandEngineTest, OneChannelPathRunsEveryEnabledBandOnChannelZeroOnly) {
    EqBandEngine engine;
    engine.reset(44100);
    engine.setBand(0, bellSettings(900, 6, 2), true, kChannelSide);
    EqBandSettings dynamic = bellSettings(3000, -8);
    dynamic.dynamicsOn = true;
    dynamic.threshold = -60;
    dynamic.range = 30;
    engine.setBand(4, dynamic, true, kChannelRight);
    EqBandSettings cut = bellSettings(150, 0);
    cut.shape = kShapeLowCut;
    engine.setBand(6, cut, true, kChannelStereo);
    EqBandSettings off = bellSettings(5000, 12);
    off.enabled = false;
    engine.setBand(9, off, true, kChannelStereo);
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
    for (const int b : {0, 4}) want = copy[static_cast<std::size_t>(b)].tick(0, want);
    EXPECT_EQ(engine.processBandsMono(0.3), want);
}

}  // namespace
}  // namespace CorvaneEQ
