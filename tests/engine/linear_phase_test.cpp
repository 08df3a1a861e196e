/*
 * Drives a linear-phase EQ engine the way a host would: bands are configured, service hands them
 * to a builder on another thread, the tests poll until the player holds a new FIR set, and then
 * samples go through process. The checks cover the settings and their dirty flag, the latency of
 * half the FIR length plus 128 samples, the crossfade between sets of equal length, and reset. The
 * engine starts dirty, so the first set needs no markDirty, while later band edits are followed by
 * one before service runs again.
 */
#include "engine/linear_phase.h"

#include "engine/band_design.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

namespace CorvaneEQ {
namespace {

using Bands = std::array<EqBand, kBandCount>;

// The builder runs on its own thread; a test services the engine until the
// player shows what it waits for. Polling, never sleeping; the deadline only
// turns a hang into a failure.
template <class Done>
void serviceUntil(EqEngineLinearPhase& engine, const Bands& bands, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done(*engine.player())) {
        // ASSERT macros return without a value, so this helper has to stay void.
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no set arrived";
        engine.service(bands);
        std::this_thread::yield();
    }
}

// Waits for a set other than the one current on entry. The old pointer is only compared, not
// dereferenced, so it may have been retired meanwhile; the null test keeps a vanished set from
// counting as a new one.
void serviceUntilInstalled(EqEngineLinearPhase& engine, const Bands& bands) {
    const EqLinearFirSet* before = engine.player()->current();
    serviceUntil(engine, bands,
                 [before](const FirSetPlayer& p) { return p.current() != nullptr && p.current() != before; });
}

// The rate has to be the one the engine runs at, since the band is designed for it.
void bell(EqBand& band, double frequency, double gainDb, double rate) {
    configureBand(band, kShapeBell, frequency, gainDb, 1.0, 0, rate);
    band.enabled = true;
}

TEST(LinearPhaseTest, StartsReadyWithItsDefaults) {
    EqEngineLinearPhase engine;
    EXPECT_TRUE(engine.ready());
    EXPECT_EQ(engine.firLength(), 4096);
    EXPECT_EQ(engine.sampleRate(), 48000.0);
    EXPECT_TRUE(engine.dirty());
    // 4096 / 2 + 128 = 2176.
    EXPECT_EQ(engine.latencySamples(), 2176);
    EXPECT_EQ(engine.player()->current(), nullptr);
}

TEST(LinearPhaseTest, SettersMarkDirtyOnlyOnChangeAndKeepValuesSane) {
    struct Case {
        const char* name;
        // The lambdas in the table capture nothing, so they convert to this plain function
        // pointer.
        void (*apply)(EqEngineLinearPhase&);
        bool dirty;
        int firLength;
        double sampleRate;
    };
    // Dirty follows the value after clamping, not the argument: 4097 is rounded down to the 4096
    // already set and stays clean, while -5 becomes 2048, which differs and marks the engine.
    const Case cases[] = {
        {"same rate", [](EqEngineLinearPhase& e) { e.setSampleRate(48000.0); }, false, 4096, 48000.0},
        {"new rate", [](EqEngineLinearPhase& e) { e.setSampleRate(44100.0); }, true, 4096, 44100.0},
        {"zero rate ignored", [](EqEngineLinearPhase& e) { e.setSampleRate(0.0); }, false, 4096, 48000.0},
        {"NaN rate ignored", [](EqEngineLinearPhase& e) { e.setSampleRate(NAN); }, false, 4096, 48000.0},
        {"infinite rate ignored", [](EqEngineLinearPhase& e) { e.setSampleRate(INFINITY); }, false, 4096, 48000.0},
        {"same length", [](EqEngineLinearPhase& e) { e.setFirLength(4096); }, false, 4096, 48000.0},
        {"new length", [](EqEngineLinearPhase& e) { e.setFirLength(16384); }, true, 16384, 48000.0},
        {"short length clamped", [](EqEngineLinearPhase& e) { e.setFirLength(-5); }, true, 2048, 48000.0},
        {"long length clamped", [](EqEngineLinearPhase& e) { e.setFirLength(1 << 30); }, true, 16384, 48000.0},
        {"odd length made even", [](EqEngineLinearPhase& e) { e.setFirLength(4097); }, false, 4096, 48000.0},
        {"marked", [](EqEngineLinearPhase& e) { e.markDirty(); }, true, 4096, 48000.0},
    };
    for (const Case& c : cases) {
        EqEngineLinearPhase engine;
        Bands bands{};
        // Hands the construction's request over, clearing dirty (a service
        // that meets the builder holding the request mutex leaves it set).
        serviceUntil(engine, bands, [&engine](const FirSetPlayer&) { return !engine.dirty(); });
        c.apply(engine);
        EXPECT_EQ(engine.dirty(), c.dirty) << c.name;
        EXPECT_EQ(engine.firLength(), c.firLength) << c.name;
        EXPECT_EQ(engine.sampleRate(), c.sampleRate) << c.name;
        // The latency follows the setter at once, before any set of the new length is built: 16384
        // gives 8320 and 2048 gives 1152.
        EXPECT_EQ(engine.latencySamples(), c.firLength / 2 + 128) << c.name;
    }
}

TEST(LinearPhaseTest, AnImpulsePeaksAtTheReportedLatencyForEveryLength) {
    for (int length : {2048, 4096, 8192, 16384}) {
        SCOPED_TRACE(length);
        EqEngineLinearPhase engine;
        // Set before the first service, so the first set requested already has this length.
        engine.setFirLength(length);
        Bands bands{};
        bell(bands[4], 3000.0, 4.0, 48000.0);
        serviceUntilInstalled(engine, bands);
        ASSERT_EQ(engine.latencySamples(), length / 2 + 128);
        int peakAt = -1;
        double peak = 0.0;
        // The response spans length taps plus 128 samples of delay, so the extra 1024 samples
        // cover its whole tail and a larger peak after the expected one would be found.
        for (int n = 0; n < length + 1024; ++n) {
            double l = n == 0 ? 1.0 : 0.0, r = l;
            engine.process(l, r);
            if (std::fabs(l) > peak) peak = std::fabs(l), peakAt = n;
        }
        EXPECT_EQ(peakAt, engine.latencySamples());
    }
}

// Nothing calls service here, so the player has no set. The right channel is the left negated,
// which would reveal swapped or copied channels.
TEST(LinearPhaseTest, PassesAudioUnchangedUntilTheFirstSet) {
    EqEngineLinearPhase engine;
    for (int n = 0; n < 1000; ++n) {
        double l = std::sin(n * 0.01), r = -l;
        const double inL = l, inR = r;
        engine.process(l, r);
        ASSERT_EQ(l, inL);
        ASSERT_EQ(r, inR);
    }
}

TEST(LinearPhaseTest, ANewLengthInstallsWithoutCrossfadeAndMovesTheLatency) {
    EqEngineLinearPhase engine;
    Bands bands{};
    bell(bands[0], 1000.0, 6.0, 48000.0);
    serviceUntilInstalled(engine, bands);
    EXPECT_EQ(engine.latencySamples(), 2176);
    engine.setFirLength(8192);
    // Already 8192 / 2 + 128 = 4224, although the set of 4096 taps is still the current one.
    EXPECT_EQ(engine.latencySamples(), 4224);
    serviceUntilInstalled(engine, bands);
    const FirSetPlayer& player = *engine.player();
    EXPECT_EQ(player.current()->firLength, 8192);
    // Sets of different lengths delay the audio by different amounts, so fading between them would
    // mix two time-shifted copies of it.
    EXPECT_EQ(player.fading(), nullptr);
    EXPECT_EQ(player.crossfadeCountdown(), 0);
}

TEST(LinearPhaseTest, ABandChangeCrossfadesOverFifteenMilliseconds) {
    struct Case {
        double rate;
        int samples;
    };
    // 15 ms is 720 samples at 48000 Hz; at 44100 Hz it is 661.5, which is truncated to 661.
    for (const Case c : {Case{48000.0, 720}, Case{44100.0, 661}}) {
        EqEngineLinearPhase engine;
        engine.setSampleRate(c.rate);
        Bands bands{};
        bell(bands[0], 1000.0, 6.0, c.rate);
        serviceUntilInstalled(engine, bands);
        bell(bands[0], 1000.0, -6.0, c.rate);
        // Writing to the array tells the engine nothing by itself; the mark is what makes the next
        // service request a set.
        engine.markDirty();
        serviceUntilInstalled(engine, bands);
        EXPECT_EQ(engine.player()->crossfadeLength(), c.samples) << c.rate;
        // No sample has been processed since the install, so the countdown still holds the full
        // length.
        EXPECT_EQ(engine.player()->crossfadeCountdown(), c.samples) << c.rate;
        EXPECT_NE(engine.player()->fading(), nullptr);
    }
}

// A steady sine through linear phase while its band's gain moves every 10 ms
// and every service installs the set of the bands the previous one handed
// over: the level must stay between the levels of the gains used, never
// dipping at a set change.
TEST(LinearPhaseTest, LevelHoldsWhileABandMovesEveryTenMilliseconds) {
    const double rate = 48000.0, frequency = 1000.0, amplitude = 0.5;
    const double lowDb = -3.0, highDb = 3.0;
    // A service interval of 960 samples is longer than the 720-sample crossfade, so one fade has
    // ended before the next set arrives.
    const int serviceEvery = 960, moveEvery = 480, window = 480;  // 20 ms, 10 ms, 10 periods
    EqEngineLinearPhase engine;
    Bands bands{};
    bell(bands[0], frequency, lowDb, rate);
    serviceUntilInstalled(engine, bands);

    const int total = 48000;
    std::vector<double> out(static_cast<std::size_t>(total));
    int installs = 0;
    for (int n = 0; n < total; ++n) {
        if (n % moveEvery == 0) {
            bell(bands[0], frequency, (n / moveEvery) % 2 ? highDb : lowDb, rate);
            engine.markDirty();
        }
        if (n % serviceEvery == 0) {
            // Waiting here does not disturb the signal: audio time is counted in samples, not by
            // the clock.
            serviceUntilInstalled(engine, bands);
            ++installs;
        }
        const double x = amplitude * std::sin(2.0 * std::numbers::pi * frequency * n / rate);
        double l = x, r = x;
        engine.process(l, r);
        out[static_cast<std::size_t>(n)] = l;
    }
    EXPECT_GE(installs, 40);
    // The RMS of a sine is its amplitude over the square root of two. With 0.1 dB of tolerance on
    // each side, the bounds come to about 0.247 and 0.505.
    const double floor = amplitude * std::pow(10.0, (lowDb - 0.1) / 20.0) / std::sqrt(2.0);
    const double ceiling = amplitude * std::pow(10.0, (highDb + 0.1) / 20.0) / std::sqrt(2.0);
    // From when the sine has filled the FIR.
    for (int start = 4096 + 128; start + window <= total; start += window / 4) {
        double energy = 0.0;
        for (int n = start; n < start + window; ++n)
            energy += out[static_cast<std::size_t>(n)] * out[static_cast<std::size_t>(n)];
        // The window holds ten whole periods of 48 samples, so the RMS does not depend on the
        // phase at which it starts. Windows advance by 120 samples and overlap, so a short dip
        // cannot hide between two of them.
        const double rms = std::sqrt(energy / window);
        ASSERT_GE(rms, floor) << "window at " << start;
        ASSERT_LE(rms, ceiling) << "window at " << start;
    }
}

TEST(LinearPhaseTest, ResetReplaysNothingHeardBefore) {
    EqEngineLinearPhase engine;
    Bands bands{};
    bell(bands[0], 1000.0, 6.0, 48000.0);
    serviceUntilInstalled(engine, bands);
    // 10000 samples fill the 4096-tap history more than twice over.
    for (int n = 0; n < 10000; ++n) {
        double l = std::sin(n * 0.3), r = std::cos(n * 0.2);
        engine.process(l, r);
    }
    engine.reset();
    // Silence runs for longer than the FIR and its delay, so anything left in a buffer would have
    // come out by the end. Exact zero is required because a filter with a cleared history turns
    // zeros into zeros.
    for (int n = 0; n < 10000; ++n) {
        double l = 0.0, r = 0.0;
        engine.process(l, r);
        ASSERT_EQ(l, 0.0) << n;
        ASSERT_EQ(r, 0.0) << n;
    }
}

}  // namespace
}  // namespace CorvaneEQ
