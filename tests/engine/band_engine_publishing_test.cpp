// What the band engine publishes of each band (gain reduction, reference
// level), and to whom.

#include "engine/band_engine.h"

#include "tests/support/band_engine_run.h"
#include "tests/support/designed_band.h"
#include "tests/support/test_signals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace CorvaneEQ {
namespace {

using test::bellSettings;
using test::kNoSidechains;
using test::quarterRateTone;
using test::run;

constexpr double kRate = 48000, kQuarter = kRate / 4;

// A live-data block of the test's own, with every per-band value at v.
std::unique_ptr<EqLiveData> liveDataFilledWith(float v) {
    // The engines that are given this block write here instead of into the process-wide instance,
    // so their values stay within one test.
    auto live = std::make_unique<EqLiveData>();
    for (auto& a : live->bandGainReductions()) a.store(v);
    for (auto& a : live->bandReferenceLevels()) a.store(v);
    return live;
}

TEST(BandEngineTest, PublishesEveryEnabledBandAndNothingElse) {
    EqBandEngine engine;
    engine.reset(kRate);
    // Gain reduction cannot reach 77, being limited by the range of 30 dB, so finding 77 later
    // means that nothing was written.
    auto live = liveDataFilledWith(77.0f);
    engine.setLiveData(*live);
    const auto& gr = live->bandGainReductions();
    const auto& ref = live->bandReferenceLevels();
    EqBandSettings dynamic = bellSettings(kQuarter, 6);
    dynamic.dynamicsOn = true;
    dynamic.threshold = -40;
    dynamic.range = 30;
    engine.setBand(1, dynamic, true, kChannelStereo);
    engine.setBand(2, bellSettings(1000, 3), true, kChannelStereo);
    EqBandSettings off = dynamic;
    off.enabled = false;
    engine.setBand(3, off, true, kChannelStereo);
    const std::vector<double> x = quarterRateTone(0.5, kRate, 2400);
    run(engine, x, x);
    // The block stores floats while the band keeps doubles, so the same narrowing is applied
    // before comparing for equality.
    EXPECT_EQ(gr[1].load(), static_cast<float>(engine.band(1).gainReduction));
    EXPECT_GT(gr[1].load(), 0.0f);
    EXPECT_EQ(ref[1].load(), static_cast<float>(engine.band(1).referenceLevel));
    EXPECT_EQ(gr[2].load(), 0.0f);  // enabled without dynamics
    EXPECT_EQ(ref[2].load(), -120.0f);
    EXPECT_EQ(gr[3].load(), 77.0f);  // disabled: keeps what was there
    EXPECT_EQ(gr[0].load(), 77.0f);

    // The linear-phase measurement publishes the dynamic bands only.
    live = liveDataFilledWith(77.0f);
    // The assignment above destroyed the old block, which gr and ref refer into. The engine is
    // given the new block before it runs again, and the checks from here on read through live.
    engine.setLiveData(*live);
    // A single measured sample is enough to publish.
    engine.measureBandDynamics(0.1, 0.1, kNoSidechains, 0);
    EXPECT_NE(live->bandGainReductions()[1].load(), 77.0f);
    EXPECT_EQ(live->bandGainReductions()[2].load(), 77.0f);

    // A path that does not publish leaves the values alone.
    live = liveDataFilledWith(77.0f);
    engine.setLiveData(*live);
    // Publishing is off for both entries, the filtering run and the measurement, so the marks of
    // all 24 bands have to survive.
    engine.setPublish(false);
    run(engine, x, x);
    engine.measureBandDynamics(0.1, 0.1, kNoSidechains, 0);
    for (int b = 0; b < kBandCount; ++b)
        EXPECT_EQ(live->bandReferenceLevels()[static_cast<std::size_t>(b)].load(), 77.0f);
}

TEST(BandEngineTest, PublishesIntoTheProcessLiveDataByDefault) {
    EqBandEngine engine;
    engine.reset(kRate);
    EqBandSettings s = bellSettings(kQuarter, 6);
    s.dynamicsOn = true;
    s.threshold = -50;
    s.range = 30;
    engine.setBand(23, s, true, kChannelStereo);
    const std::vector<double> x = quarterRateTone(0.5, kRate, 480);
    run(engine, x, x);
    // No live data was set on this engine, so its values land in the shared instance. They stay
    // there after the engine is gone, and another engine publishing band 23 would overwrite them.
    EXPECT_EQ(EqLiveData::instance().bandGainReductions()[23].load(),
              static_cast<float>(engine.band(23).gainReduction));
    EXPECT_EQ(EqLiveData::instance().bandReferenceLevels()[23].load(),
              static_cast<float>(engine.band(23).referenceLevel));
}

TEST(BandEngineConcurrencyTest, ReadersSeeWholeValuesWhileTheEngineRuns) {
    // The audio thread publishes, a UI thread reads, neither locks.
    EqBandEngine engine;
    engine.reset(kRate);
    auto live = liveDataFilledWith(0.0f);
    engine.setLiveData(*live);
    for (int b = 0; b < kBandCount; ++b) {
        EqBandSettings s = bellSettings(500.0 + 400.0 * b, 6);
        s.dynamicsOn = true;
        s.threshold = -50;
        // The reader's bound rests on this range: gain reduction cannot exceed 30 dB, so a larger
        // reading would be a value the engine did not write.
        s.range = 30;
        engine.setBand(b, s, true, kChannelStereo);
    }
    std::atomic<bool> done{false};
    std::thread reader([&] {
        float worst = 0.0f;
        // Relaxed loads suffice because each value is judged by itself; no order between bands is
        // assumed.
        while (!done.load(std::memory_order_relaxed))
            for (auto& v : live->bandGainReductions()) worst = std::max(worst, v.load(std::memory_order_relaxed));
        EXPECT_LE(worst, 30.0f);
    });
    const std::vector<double> x = quarterRateTone(0.5, kRate, 20000);
    run(engine, x, x);
    // The flag has to be raised before the join, as the reader loops until it sees it.
    done = true;
    reader.join();
    EXPECT_GT(live->bandGainReductions()[0].load(), 0.0f);
}

}  // namespace
}  // namespace CorvaneEQ
