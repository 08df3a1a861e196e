#include "engine/instance_taps.h"
#include "engine/level_meters.h"
#include "engine/live_data.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace CorvaneEQ {
namespace {

// An audio thread writes taps, output rings and meters in blocks while a
// UI thread reads them, moves the watch deadlines and renames the instance,
// all without a lock (but the label's). Beyond what ThreadSanitizer checks,
// every sample a reader sees must be one that was written at that position
// (values are positions + 1) or a slot never written (0).
TEST(LiveDataConcurrencyTest, ReadersSeeWrittenSamplesWhileAnAudioThreadWrites) {
    auto live = std::make_unique<EqLiveData>();
    auto taps = std::make_shared<EqInstanceTaps>();
    EqInstanceTapsDirectory directory;
    const std::uint64_t id = directory.add(taps);
    constexpr int kBlock = 128;
    constexpr int kBlocks = 3000;
    std::atomic<bool> done{false};

    std::thread audio([&] {
        EqLevelMeters meters(*live);
        meters.setSampleRate(48000.0);
        std::vector<float> block(kBlock);
        auto fill = [&](const EqTapRing& ring) {
            const std::uint64_t position = ring.writeCounter();  // this thread is its only writer
            for (int i = 0; i < kBlock; ++i)
                block[static_cast<std::size_t>(i)] = static_cast<float>(position + static_cast<std::uint64_t>(i) + 1);
        };
        for (int b = 0; b < kBlocks; ++b) {
            const EqTapBlock plan = taps->planBlock(b, 0b0000'0010);
            if (plan.output) {
                fill(taps->left(EqTap::Output));
                taps->write(EqTap::Output, block.data(), block.data(), kBlock);
            }
            fill(live->outputRingLeft());
            live->outputRingLeft().write(block.data(), kBlock);
            for (int i = 0; i < kBlock; ++i) live->outputRingRight().write(block[static_cast<std::size_t>(i)] * 0.0f);
            const EqMeterInput inputs[] = {{0, block.data()}, {1, nullptr}};
            meters.updateMeters(inputs, 2, kBlock);
            live->bandGainReductions()[static_cast<std::size_t>(b % 24)].store(static_cast<float>(b % 7));
        }
        done.store(true);
    });

    std::thread ui([&] {
        std::vector<float> seen(EqTapRing::kSize);
        int reads = 0;
        while (!done.load() || reads < 10) {
            auto found = directory.find(id);
            ASSERT_NE(found, nullptr);
            found->setDeadlineMs(EqTap::Output, reads % 2 == 0 ? 1'000'000 : 0);
            found->setSelectedSidechainBus(reads % 9 - 1);
            found->setLabel("instance " + std::to_string(reads));
            for (const EqTapRing* ring : {&found->left(EqTap::Output), &live->outputRingLeft()}) {
                const int count = 64 + (reads * 97) % (EqTapRing::kSize - 64);
                const std::uint64_t end = ring->copyNewest(seen.data(), count);
                for (int i = 0; i < count; ++i) {
                    const float v = seen[static_cast<std::size_t>(i)];
                    if (v == 0.0f) continue;
                    // The position the value was written at has the slot
                    // of element i, and is element i's position or a
                    // later one: never the slot's previous turn.
                    // Signed: while fewer than count samples are published,
                    // the first elements stand before position 0.
                    const auto written = static_cast<std::int64_t>(v) - 1;
                    const std::int64_t position = static_cast<std::int64_t>(end) - count + static_cast<std::int64_t>(i);
                    ASSERT_EQ(written % EqTapRing::kSize, (position + EqTapRing::kSize) % EqTapRing::kSize);
                    ASSERT_GE(written, position);
                }
            }
            const float meter = live->levelMeters()[0].load(std::memory_order_relaxed);
            ASSERT_TRUE(meter >= -120.0f && meter <= 200.0f) << meter;
            ASSERT_TRUE(std::isfinite(live->bandGainReductions()[3].load(std::memory_order_relaxed)));
            ++reads;
        }
    });

    audio.join();
    ui.join();
    EXPECT_EQ(live->outputRingLeft().writeCounter(), static_cast<std::uint64_t>(kBlock) * kBlocks);
    EXPECT_EQ(taps->label().rfind("instance ", 0), 0u);
}

}  // namespace
}  // namespace CorvaneEQ
