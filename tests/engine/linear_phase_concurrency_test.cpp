/*
 * Stresses the hand-over of filter sets between the audio thread and a background builder, and the
 * teardown of an engine while a design may still be running. Band edits are marked dirty and
 * passed on by service, and the player later switches to the finished set. The second test has no
 * assertions: it passes if destruction neither crashes nor hangs.
 */
#include "engine/linear_phase.h"

#include "engine/band_design.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>

namespace CorvaneEQ {
namespace {

using Bands = std::array<EqBand, kBandCount>;

// The audio thread changes random bands, services every 20 ms of audio and
// processes, while another thread reads the latency and switches the FIR
// length; each engine is destroyed right after a hand-over, so usually while
// its builder designs.
TEST(LinearPhaseConcurrencyTest, RandomBandChangesWhileProcessingAndDestructionMidDesign) {
    // The fixed seed repeats the band settings from run to run; the thread timing still varies.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int round = 0; round < 6; ++round) {
        auto engine = std::make_unique<EqEngineLinearPhase>();
        ASSERT_TRUE(engine->ready());
        engine->setFirLength(2048);
        std::atomic<bool> done{false};
        std::thread host([&] {
            int flips = 0;
            while (!done.load(std::memory_order_relaxed)) {
                // 1024 is half of 2048, the shorter of the two lengths in use, so the bound holds
                // whichever is set.
                EXPECT_GE(engine->latencySamples(), 1024 + 128);
                if (++flips % 64 == 0) engine->setFirLength(flips % 128 == 0 ? 2048 : 4096);
                std::this_thread::yield();
            }
        });
        Bands bands{};
        int sinceService = 0, services = 0;
        for (int block = 0; block < 300; ++block) {
            EqBand& band = bands[static_cast<std::size_t>(rng() % kBandCount)];
            // The power spreads frequencies evenly by ratio from 20 to 22000 Hz, with the midpoint
            // near 663 Hz.
            configureBand(band, static_cast<int>(rng() % 9), 20.0 * std::pow(1100.0, unit(rng)),
                          30.0 * unit(rng) - 15.0, 0.3 + 4.0 * unit(rng), static_cast<int>(rng() % 5),
                          engine->sampleRate());
            band.enabled = unit(rng) < 0.5;
            band.channelMode = static_cast<int>(rng() % 5);
            engine->markDirty();
            for (int n = 0; n < 128; ++n) {
                double l = 0.5 * std::sin(0.05 * n), r = 0.5 * std::cos(0.07 * n);
                engine->process(l, r);
                ASSERT_TRUE(std::isfinite(l) && std::isfinite(r));
            }
            // Blocks of 128 first reach 960 at the eighth, so service runs every 1024 samples: 37
            // times a round, four of them followed by a wait.
            if ((sinceService += 128) >= 960) {
                sinceService = 0;
                engine->service(bands);
                // Now and then the audio waits (servicing, never blocking)
                // for a set, so installs and crossfades surely happen.
                if (++services % 8 == 0) {
                    const EqLinearFirSet* before = engine->player()->current();
                    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                    // A changed pointer is the sign that a new set was installed.
                    while (engine->player()->current() == before) {
                        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
                        engine->markDirty();
                        engine->service(bands);
                        std::this_thread::yield();
                    }
                }
            }
        }
        engine->markDirty();
        engine->service(bands);
        done = true;
        // The host thread uses the engine through a reference, so it must have ended before the
        // reset.
        host.join();
        engine.reset();
    }
}

TEST(LinearPhaseConcurrencyTest, DestroyingTheEngineWhileItDesignsALongSet) {
    for (int round = 0; round < 4; ++round) {
        EqEngineLinearPhase engine;
        engine.setFirLength(16384);
        Bands bands{};
        for (int b = 0; b < kBandCount; b += 3) {
            configureBand(bands[static_cast<std::size_t>(b)], kShapeBell, 100.0 * (b + 1), 3.0, 1.0, 2, 48000.0);
            bands[static_cast<std::size_t>(b)].enabled = true;
            bands[static_cast<std::size_t>(b)].channelMode = b % 5;
        }
        // The engine goes out of scope right after this request, with no wait for the long design.
        engine.service(bands);
    }
}

}  // namespace
}  // namespace CorvaneEQ
