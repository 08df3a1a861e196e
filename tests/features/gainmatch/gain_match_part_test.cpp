// Gain match's processor part driven block by block as the processor
// drives it at stage 16, and its page functions against the status it
// publishes.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "feature/block_context.h"
#include "feature/controller_services.h"
#include "features/gainmatch/gain_match_bindings.h"
#include "features/gainmatch/gain_match_processor_part.h"
#include "platform/clock.h"
#include "tests/support/fake_features.h"

namespace CorvaneEQ {
namespace {

using nlohmann::json;

// Drives GainMatchProcessorPart directly, on stub services, through beginBlock, the calls for
// kStageAfterOutputGain and endBlock. The fixture's block() feeds one dry signal to both channels
// and by default a scaled copy as the processed signal, so the expected mix and compensation can
// be worked out by hand. The status fixture adds the page bindings, which reach a part through its
// instance id and the status it shares, and a manual clock for the time limit. One test compares
// runs of samples with single calls, and the last reads the status from a second thread.
class PathServices final : public EqProcessorServices {
public:
    float paramValue(std::uint32_t) const override { return 0.0f; }
    double sampleRate() const override { return 48000.0; }
    std::uint64_t instanceId() const override { return id; }
    EqSpectralStage* spectralStage() override { return nullptr; }
    EqBandEngine* bandEngine() override { return nullptr; }
    void reapplyBands() override {}
    EqInstanceTaps* instanceTaps() override { return nullptr; }
    Steinberg::Vst::IMessage* allocateMessage() override { return nullptr; }
    bool sendMessage(Steinberg::Vst::IMessage*) override { return false; }

    // Writable on purpose: a test changes it on a live part to stand for a processor that was
    // initialised again.
    std::uint64_t id = 0;
};

// Ids far from the ones real processors of this test program take.
constexpr std::uint64_t kFirstId = 900001;

struct GainMatchPartTest : ::testing::Test {
    GainMatchPartTest() {
        // The part has already been constructed with id 0 at this point, so the lookups by
        // kFirstId depend on the id being followed after construction.
        services.id = kFirstId;
        part.prepare(48000.0, 4096);
        part.setActive(true);
    }

    // One block: the dry input, and the processed signal = gain x dry
    // (or `processed` when given); returns the part's output (left).
    std::vector<double> block(const std::vector<float>& dry, double processedGain, int latency = 0,
                              const std::vector<double>* processed = nullptr) {
        BlockContext context;
        context.numSamples = static_cast<std::int32_t>(dry.size());
        context.sampleRate = 48000.0;
        context.latencySamples = latency;
        context.inputLeft = dry.data();
        context.inputRight = dry.data();
        part.beginBlock(context);
        std::vector<double> out(dry.size());
        for (std::size_t n = 0; n < dry.size(); ++n) {
            // A given processed signal replaces the gain entirely, and processedGain is then
            // unused.
            double left = processed ? (*processed)[n] : processedGain * dry[n];
            double right = left;
            // Both values are changed in place, so left holds the part's output after the call.
            part.processSample(kStageAfterOutputGain, left, right, static_cast<std::int32_t>(n));
            out[n] = left;
        }
        part.endBlock(context);
        return out;
    }

    std::vector<float> noise(std::size_t n, double level) {
        std::normal_distribution<float> normal(0.0f, static_cast<float>(level));
        std::vector<float> x(n);
        // The generator belongs to the fixture: successive calls give fresh noise, yet each test
        // starts again from seed 7.
        for (float& v : x) v = normal(random);
        return x;
    }

    std::mt19937 random{7};
    PathServices services;
    // Must stay declared after services, which it is built from, so that services is constructed
    // first and destroyed last.
    GainMatchProcessorPart part{services};
};

TEST_F(GainMatchPartTest, BypassCrossfadesLinearlyThenPassesTheDelayedInputExactly) {
    for (int latency : {0, 1024, 2176, 8320}) {
        SCOPED_TRACE(latency);
        // Each round needs a fresh start. At latency 8320 the fade begins at sample 5120, before
        // any delayed input of this round exists, and dryAt expects silence there, not the
        // previous round's samples.
        part.setActive(true);
        std::vector<float> input;
        std::vector<double> output;
        for (int b = 0; b < 20; ++b) {
            if (b == 10) part.parameterChanged(kBypassId, 1.0f);
            const std::vector<float> x = noise(512, 0.1);
            const std::vector<double> y = block(x, 0.5, latency);
            input.insert(input.end(), x.begin(), x.end());
            output.insert(output.end(), y.begin(), y.end());
        }
        auto dryAt = [&](std::size_t n) { return n >= static_cast<std::size_t>(latency) ? input[n - latency] : 0.0f; };
        const std::size_t start = 10 * 512;
        // 960 samples are 20 ms at 48 kHz.
        for (std::size_t k = 0; k < 960; ++k) {
            const std::size_t n = start + k;
            // The first faded sample already carries 1/960 of the dry signal, and the last one
            // reaches exactly 1.
            const double mix = static_cast<double>(k + 1) / 960.0;
            // Gain match is off, so the wet side is just the processed signal at half the input.
            const double wet = 0.5 * input[n];
            ASSERT_NEAR(output[n], wet + (dryAt(n) - wet) * mix, 1e-9) << k;
        }
        for (std::size_t n = start + 960; n < output.size(); ++n)
            ASSERT_EQ(output[n], static_cast<double>(dryAt(n))) << n;
        // No block follows to fade back, so the next round relies on setActive() to put the mix
        // straight to the wet side.
        part.parameterChanged(kBypassId, 0.0f);
    }
}

TEST_F(GainMatchPartTest, ActivatingWhileBypassedStartsDryAndTogglingResetsNothing) {
    part.parameterChanged(kGainMatchId, 1.0f);
    // The processed signal is twice the dry one, which gives the estimate a target other than its
    // starting value of 1.
    for (int b = 0; b < 20; ++b) block(noise(512, 0.1), 2.0);
    const LoudnessEstimate before = part.estimate();
    ASSERT_TRUE(before.warm);
    // No block runs between the toggles. The mix therefore stays at 0, as the fade advances with
    // samples, and the estimate must be bit for bit the same.
    part.parameterChanged(kBypassId, 1.0f);
    part.parameterChanged(kBypassId, 0.0f);
    part.parameterChanged(kBypassId, 1.0f);
    EXPECT_EQ(part.estimate().dryPower, before.dryPower);
    EXPECT_EQ(part.estimate().target, before.target);
    EXPECT_EQ(part.mix(), 0.0);

    // Activation takes the mix to the bypass state in one step, with no fade from the wet signal.
    part.setActive(true);
    EXPECT_EQ(part.mix(), 1.0);
    const std::vector<float> x = noise(64, 0.1);
    const std::vector<double> y = block(x, 3.0);
    // The processed signal is three times the input, so exact equality from the first sample shows
    // that none of it leaks through.
    for (std::size_t n = 0; n < x.size(); ++n) ASSERT_EQ(y[n], x[n]);
}

TEST_F(GainMatchPartTest, GainMatchBringsTheOutputToTheInputsLoudness) {
    part.parameterChanged(kGainMatchId, 1.0f);
    std::vector<double> y;
    // 400 blocks of 480 samples are 4 s. Twice the amplitude is 20 log10(2) = 6.0206 dB too loud,
    // which calls for a gain of 0.5.
    for (int b = 0; b < 400; ++b) y = block(noise(480, 0.1), 2.0);
    EXPECT_NEAR(part.shared()->compDb.load(), -6.0206, 0.02);
    EXPECT_NEAR(part.gain(), 0.5, 0.002);
    EXPECT_TRUE(part.shared()->warm.load());
    EXPECT_TRUE(part.shared()->measuring.load());
    // Switched off, the gain returns to exactly 1 and compDb stays.
    part.parameterChanged(kGainMatchId, 0.0f);
    for (int b = 0; b < 100; ++b) block(noise(480, 0.1), 2.0);
    // Compared exactly, so a smoother that only creeps towards 1 would fail.
    EXPECT_EQ(part.gain(), 1.0);
    EXPECT_NEAR(part.shared()->compDb.load(), -6.0206, 0.02);
}

TEST_F(GainMatchPartTest, ANonFiniteBlockDoesNotStopTheEstimate) {
    part.parameterChanged(kGainMatchId, 1.0f);
    for (int b = 0; b < 200; ++b) block(noise(480, 0.1), 2.0);
    std::vector<float> bad = noise(480, 0.1);
    bad[17] = NAN;
    bad[18] = INFINITY;
    std::vector<double> badProcessed(480, 0.2);
    // block() copies left to right, so both processed channels get the NaN. In a recursive filter
    // it would stay in the state for good, and later blocks could never bring the estimate back.
    badProcessed[100] = NAN;
    block(bad, 1.0, 0, &badProcessed);
    // Then the processed signal becomes as loud as the dry one.
    for (int b = 0; b < 600; ++b) block(noise(480, 0.1), 1.0);
    EXPECT_NEAR(part.shared()->compDb.load(), 0.0, 0.05);
}

// The processor hands the part runs of samples; while off it only copies
// them into its dry ring, which must then hold what sample-by-sample calls
// leave there: a bypass switched on later reads it at the latency.
TEST(GainMatchIdleRunTest, BypassAfterAnIdleStretchMatchesSampleCalls) {
    struct Case {
        int latency;
        int piece;       // samples per run
        int idleBlocks;  // of 4000 samples before the bypass comes on
        bool noInput;    // idle blocks without input buffers
    };
    // 17 idle blocks wrap the 65536-sample ring at an odd position; the
    // largest latency reads back across the wrap.
    const Case cases[] = {
        {0, 256, 2, false}, {1152, 256, 17, false}, {65535, 100, 17, false}, {8320, 1, 3, false}, {300, 256, 3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.latency);
        PathServices servicesA, servicesB;
        // Two parts live side by side, so each needs an id of its own.
        servicesA.id = kFirstId + 10;
        servicesB.id = kFirstId + 11;
        GainMatchProcessorPart runs(servicesA), samples(servicesB);
        for (GainMatchProcessorPart* p : {&runs, &samples}) {
            p->prepare(48000.0, 4096);
            p->setActive(true);
        }
        std::mt19937 random(5);
        std::normal_distribution<float> normal(0.0f, 0.1f);
        // Three blocks follow the idle stretch, 12000 samples, so the comparison covers the whole
        // crossfade and the pure delayed signal after it.
        for (int b = 0; b < c.idleBlocks + 3; ++b) {
            if (b == c.idleBlocks) {
                runs.parameterChanged(kBypassId, 1.0f);
                samples.parameterChanged(kBypassId, 1.0f);
            }
            std::vector<float> left(4000), right(4000);
            for (std::size_t n = 0; n < left.size(); ++n) left[n] = normal(random), right[n] = normal(random);
            // Non-finite input goes through the ring as well, and both ways of calling must treat
            // it alike.
            left[7] = NAN;
            right[9] = -INFINITY;
            // Input returns together with the bypass, so the delayed signal first reads back what
            // the parts stored while the buffers were null.
            const bool withInput = !(c.noInput && b < c.idleBlocks);
            BlockContext context;
            context.numSamples = 4000;
            context.sampleRate = 48000.0;
            context.latencySamples = c.latency;
            context.inputLeft = withInput ? left.data() : nullptr;
            context.inputRight = withInput ? right.data() : nullptr;
            std::vector<double> runL(left.begin(), left.end()), runR(right.begin(), right.end());
            std::vector<double> oneL = runL, oneR = runR;
            runs.beginBlock(context);
            // The last run may be shorter: with pieces of 256, fifteen runs cover 3840 samples and
            // the final one has 160.
            for (int n = 0; n < 4000; n += c.piece)
                runs.processStage(kStageAfterOutputGain, runL.data() + n, runR.data() + n, n,
                                  std::min(c.piece, 4000 - n));
            runs.endBlock(context);
            samples.beginBlock(context);
            for (int n = 0; n < 4000; ++n)
                samples.processSample(kStageAfterOutputGain, oneL[static_cast<std::size_t>(n)],
                                      oneR[static_cast<std::size_t>(n)], n);
            samples.endBlock(context);
            for (std::size_t n = 0; n < runL.size(); ++n) {
                // Bits are compared because a NaN is unequal to itself, and because 0.0 and -0.0
                // would pass as equal.
                ASSERT_EQ(std::bit_cast<std::uint64_t>(runL[n]), std::bit_cast<std::uint64_t>(oneL[n]))
                    << b << " " << n;
                ASSERT_EQ(std::bit_cast<std::uint64_t>(runR[n]), std::bit_cast<std::uint64_t>(oneR[n]))
                    << b << " " << n;
            }
        }
        EXPECT_EQ(runs.mix(), 1.0);
    }
}

struct GainMatchStatusTest : GainMatchPartTest {
    // The bindings are built on this object and see later changes of its id, which the tests use
    // to let the id arrive late.
    test::FakeControllerServices controller;
    GainMatchBindings bindings{controller};
    platform::ManualClock clock{5'000'000'000};
    // Declared after clock, so it is destroyed before the clock it was given.
    platform::ScopedClock installed{clock};
};

TEST_F(GainMatchStatusTest, ArgumentsPickTheInstance) {
    PathServices otherServices;
    otherServices.id = kFirstId + 1;
    GainMatchProcessorPart other(otherServices);
    // Told apart by the latency each publishes.
    block(noise(64, 0.1), 1.0, 11);
    BlockContext context;
    context.latencySamples = 22;
    // This part was never prepared and gets no samples; a begin and end pair is enough to publish
    // its latency.
    other.beginBlock(context);
    other.endBlock(context);
    const json none = {{"available", false}};

    EXPECT_EQ(bindings.gmGetStatus(json::array()), none) << "before the id arrives";
    controller.id = kFirstId;
    // Arguments that give no positive number fall back to the controller's own instance, even the
    // string whose digits match the other id. Numbers too large for any part here find nothing and
    // do not fall back. The fraction 900002.7 is cut to 900002.
    const struct {
        json params;
        std::uint64_t expected;  // 0: nothing found
    } cases[] = {
        {json::array(), kFirstId},
        {json::array({0}), kFirstId},
        {json::array({-3}), kFirstId},
        {json::array({"900002"}), kFirstId},
        // A fraction names the whole number below it (as [2.7] names 2).
        {json::array({static_cast<double>(kFirstId + 1) + 0.7}), kFirstId + 1},
        {json::array({kFirstId + 1}), kFirstId + 1},
        {json::array({1e300}), 0},
        {json::array({18446744073709551615ull}), 0},
        {json::object(), kFirstId},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params.dump());
        const json status = bindings.gmGetStatus(c.params);
        if (c.expected == 0) {
            EXPECT_EQ(status, none);
            continue;
        }
        ASSERT_EQ(status["available"], true);
        EXPECT_EQ(status["latency"], c.expected == kFirstId ? 11 : 22);
        // The JSON types are part of the contract with the page, so a latency sent as a float
        // would fail.
        EXPECT_TRUE(status["compDb"].is_number_float());
        EXPECT_TRUE(status["latency"].is_number_integer());
        EXPECT_TRUE(status["warm"].is_boolean());
        EXPECT_TRUE(status["measuring"].is_boolean());
    }
}

TEST_F(GainMatchStatusTest, AStatusCallKeepsThatInstanceMeasuringForThreeSeconds) {
    PathServices otherServices;
    otherServices.id = kFirstId + 1;
    GainMatchProcessorPart other(otherServices);
    other.prepare(48000.0, 512);
    controller.id = kFirstId;
    // The measuring flag is renewed by blocks, so each change of clock or request is followed by
    // one block on both parts. A block of zero samples is enough for the second.
    auto runBoth = [&] {
        block(noise(480, 0.1), 1.0);
        BlockContext context;
        context.numSamples = 0;
        other.beginBlock(context);
        other.endBlock(context);
    };
    // With gain match off and no status call yet, the part has no reason to measure.
    runBoth();
    EXPECT_FALSE(part.shared()->measuring.load());
    bindings.gmGetStatus(json::array({kFirstId + 1}));
    runBoth();
    EXPECT_FALSE(part.shared()->measuring.load());
    EXPECT_TRUE(other.shared()->measuring.load());
    // The limit excludes its end: 2999 ms after the call the part still measures, and at 3000 ms
    // it has stopped.
    clock.advanceMs(2999);
    runBoth();
    EXPECT_TRUE(other.shared()->measuring.load());
    clock.advanceMs(1);
    runBoth();
    EXPECT_FALSE(other.shared()->measuring.load());

    // An empty argument list means the controller's own instance, so the other part's lapsed time
    // is not renewed.
    bindings.gmGetStatus(json::array());
    runBoth();
    EXPECT_TRUE(part.shared()->measuring.load());
    EXPECT_FALSE(other.shared()->measuring.load());
}

TEST_F(GainMatchStatusTest, FastAdaptAnswersWhetherTheProcessorIsThere) {
    EXPECT_EQ(bindings.gmRequestFastAdapt(json::array()), false);
    controller.id = kFirstId;
    // The argument has no effect here; the answer depends on whether the controller's id leads to
    // a part.
    EXPECT_EQ(bindings.gmRequestFastAdapt(json::array({"ignored"})), true);
    EXPECT_TRUE(part.shared()->fastAdaptRequest.load());
    // The request is a flag that waits for the next block, which clears it and loads the sample
    // counter.
    block(noise(480, 0.1), 1.0);
    EXPECT_FALSE(part.shared()->fastAdaptRequest.load());
    EXPECT_EQ(part.estimate().fastAdaptSamples, 28800);  // 0.6 s, not yet counted down: not measuring
}

TEST_F(GainMatchStatusTest, ANewIdMovesTheStatusWithIt) {
    controller.id = kFirstId;
    ASSERT_EQ(bindings.gmGetStatus(json::array())["available"], true);
    services.id = kFirstId + 7;  // initialised again
    // The controller still holds the old id, which must stop resolving at once even though the
    // part itself is alive.
    EXPECT_EQ(bindings.gmGetStatus(json::array())["available"], false);
    controller.id = kFirstId + 7;
    EXPECT_EQ(bindings.gmGetStatus(json::array())["available"], true);
}

// Run under ThreadSanitizer with the other concurrency tests.
using GainMatchConcurrencyTest = GainMatchStatusTest;

TEST_F(GainMatchConcurrencyTest, StatusReadsWhileProcessing) {
    controller.id = kFirstId;
    part.parameterChanged(kGainMatchId, 1.0f);
    std::atomic<bool> done{false};
    // The reader asks for fast adaptation as well, so both directions of the shared state are in
    // use while blocks run: the part publishes and the page requests.
    std::thread reader([&] {
        while (!done.load()) {
            bindings.gmGetStatus(json::array());
            bindings.gmRequestFastAdapt(json::array());
        }
    });
    for (int b = 0; b < 300; ++b) block(noise(256, 0.1), 2.0);
    // Has to come before the join, as the reader loops until it sees the flag.
    done = true;
    reader.join();
    // Read after the join, this shows that the estimate still came up under constant reading.
    EXPECT_TRUE(part.shared()->warm.load());
}

}  // namespace
}  // namespace CorvaneEQ
