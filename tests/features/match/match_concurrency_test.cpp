// Curve match's three threads at once: the host's main thread changing
// curves, the audio thread processing and switching, the builder building.
// Run under ThreadSanitizer and AddressSanitizer by the test scripts.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "features/match/match_processor_part.h"
#include "tests/support/fake_path_services.h"

namespace CorvaneEQ::Match {
namespace {

MatchCurves curvesNumber(int k) {
    MatchCurves c;
    c.hasRef = c.hasCur = true;
    for (std::size_t j = 0; j < kGridPoints; ++j) c.ref[j] = static_cast<float>((k % 5) * std::sin(0.05 * j * (k + 1)));
    return c;
}

// Audio blocks with parameter changes from the process call, while the
// main thread sends curves and state and, between runs, prepares at
// another rate as a host does when it stops processing to change it.
TEST(MatchConcurrencyTest, CurvesParametersAndPrepareAtChangingRates) {
    test::FakePathServices services;
    ProcessorPart part(services);
    part.parameterChanged(kMatchCurveId, 1.0f);
    int k = 0;
    for (double rate : {48000.0, 96000.0, 44100.0, 192000.0, 48000.0}) {
        part.prepare(rate, 256);
        part.setActive(true);
        std::atomic<bool> done{false};
        std::thread audio([&] {
            BlockContext context;
            context.numSamples = 128;
            for (int block = 0; block < 400; ++block) {
                part.parameterChanged(kMatchAmountId, static_cast<float>(block % 11) / 10.0f);
                part.parameterChanged(kMatchSmoothingId, static_cast<float>(block % 6) / 5.0f);
                if (block % 50 == 25) part.parameterChanged(kMatchCurveId, 0.0f);
                if (block % 50 == 30) part.parameterChanged(kMatchCurveId, 1.0f);
                part.beginBlock(context);
                for (int i = 0; i < context.numSamples; ++i) {
                    double left = i % 64 == 0 ? 1.0 : 0.0;
                    double right = -left;
                    part.processSample(kStageAfterBands, left, right, i);
                    ASSERT_TRUE(std::isfinite(left) && std::isfinite(right));
                }
                part.endBlock(context);
            }
            done.store(true);
        });
        while (!done.load()) {
            part.setCurves(curvesNumber(++k));
            ByteWriter writer;
            part.writeComponentState(writer);
            (void)part.latencySamples();
            std::this_thread::yield();
        }
        audio.join();
    }
}

// The destructor waits for a build under way, then frees what it made.
TEST(MatchConcurrencyTest, DestructionInTheMiddleOfABuild) {
    for (int round = 0; round < 4; ++round) {
        test::FakePathServices services;
        ProcessorPart part(services);
        part.prepare(192000.0, 512);
        part.parameterChanged(kMatchCurveId, 1.0f);
        part.setCurves(curvesNumber(round + 1));
        // Destroyed at once: the builder is waking or building now.
    }
}

}  // namespace
}  // namespace CorvaneEQ::Match
