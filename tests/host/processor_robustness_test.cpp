// The real module under hostile input: numbers that are not, denormals,
// extreme block sizes and parameters automated at random.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "host/module_loader.h"
#include "host/plugin_instance.h"
#include "host/test_signal.h"
#include "params/param_ids.h"
#include "params/value_mapping.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "tests/support/module_instance.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ::host {
namespace {

// Drives the real module with bad samples, huge levels, varied block sizes and random automation,
// and checks that the output stays finite. Each test calls start() with the largest block it
// needs, fills a ParameterChanges and hands it to run(), which delivers it with the first block
// and returns one output channel. The instance keeps its filter state and parameters between run()
// calls, so tests build on earlier runs or restart the module for a clean state.
constexpr double kRate = 48000.0;

class ProcessorRobustnessTest : public ::testing::Test {
protected:
    // There is no SetUp because the tests need different block limits. A test that starts twice
    // calls destroy() and unload() in between.
    void start(int maxBlock, SpeakerArrangement layout = SpeakerArr::kStereo) {
        ASSERT_TRUE(test::startModuleInstance(module, instance, kRate, maxBlock, layout));
    }

    // Runs `input` (one channel, repeated into every input channel) in
    // blocks of `block` samples; the first output channel.
    std::vector<float> run(const std::vector<float>& input, int block, ParameterChanges* first = nullptr) {
        // `block` must be positive and no larger than the maxBlock given to start(). An empty
        // input makes no process call, so `first` would not be delivered.
        std::vector<float> output(input.size());
        for (std::size_t start = 0; start < input.size(); start += static_cast<std::size_t>(block)) {
            // The last block may be short: 9600 samples in blocks of 512 give 18 full blocks and
            // one of 384.
            const int count = static_cast<int>(std::min<std::size_t>(block, input.size() - start));
            for (int c = 0; c < instance.inputChannels(0); ++c)
                std::copy_n(input.data() + start, count, instance.input(0, c));
            instance.process(count, start == 0 ? first : nullptr);
            std::copy_n(instance.output(0, 0), count, output.data() + start);
        }
        return output;
    }

    // A busy configuration: bells, shelves and cuts, some dynamic.
    static void addBusyBands(ParameterChanges& changes) {
        // Shape, slope and channel all follow b % 5, so they change together: band 7 gets 2/8, 2/4
        // and 2/4. Frequencies climb by a factor of 1.6 from 50 Hz to about 8.8 kHz, and Q from
        // 0.5 to 4.9.
        for (int b = 0; b < 12; ++b) {
            changes.add(bandParamId(kBandBase, b, kBandEnabled), 1.0);
            changes.add(bandParamId(kBandBase, b, kBandShape), (b % 5) / 8.0);
            changes.add(bandParamId(kBandBase, b, kBandFreq), mapping::normFrequency(50.0 * std::pow(1.6, b)));
            changes.add(bandParamId(kBandBase, b, kBandGain), mapping::normGain(b % 2 ? 9.0 : -7.0));
            changes.add(bandParamId(kBandBase, b, kBandQ), mapping::normQ(0.5 + b * 0.4));
            changes.add(bandParamId(kBandBase, b, kBandSlope), (b % 5) / 4.0);
            changes.add(bandParamId(kBandBase, b, kBandChannel), (b % 5) / 4.0);
            // Bands 0, 3, 6 and 9 are dynamic. Direction follows odd and even, so 0 and 6 get one
            // setting, 3 and 9 the other.
            changes.add(bandParamId(kBandBase, b, kBandDynamicsEnabled), b % 3 == 0 ? 1.0 : 0.0);
            changes.add(bandParamId(kBandBase, b, kBandThreshold), mapping::normThreshold(-40.0));
            changes.add(bandParamId(kBandBase, b, kBandRange), mapping::normRange(12.0));
            changes.add(bandParamId(kBandBase, b, kBandDynamicsDirection), b % 2 ? 1.0 : 0.0);
        }
    }

    LoadedModule module;
    PluginInstance instance;
};

bool allFinite(const std::vector<float>& x) {
    for (float v : x)
        if (!std::isfinite(v)) return false;
    return true;
}

TEST_F(ProcessorRobustnessTest, BadSamplesNeverReachTheOutputOrStayInTheFilters) {
    for (bool linear : {false, true}) {
        SCOPED_TRACE(linear ? "linear" : "natural");
        start(512);
        ParameterChanges changes;
        addBusyBands(changes);
        changes.add(kPhaseModeId, linear ? 1.0 : 0.0);
        const std::vector<float> noise = makeSignal(SignalKind::Noise, kRate, 0.2, 1).channels[0];
        // Ordinary noise goes first, so the bands are configured and the filters hold real state
        // before the bad values arrive.
        run(noise, 512, &changes);

        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        const float denormal = std::numeric_limits<float>::denorm_min() * 3.0f;
        for (float bad : {nan, inf, -inf, denormal}) {
            std::vector<float> hostile = noise;
            // 97 shares no factor with 512, so the bad sample falls at a different offset from
            // block to block: 100, 197, ... 488, then 73 in the second block.
            for (std::size_t n = 100; n < hostile.size(); n += 97) hostile[n] = bad;
            EXPECT_TRUE(allFinite(run(hostile, 512))) << bad;
            EXPECT_TRUE(allFinite(run(std::vector<float>(4096, bad), 512))) << bad;
            // Afterwards ordinary input gives ordinary output again.
            const std::vector<float> after = run(noise, 512);
            float peak = 0.0f;
            // Only the second half counts, which leaves 4800 samples (100 ms) to recover. std::max
            // keeps the old peak when the new value is NaN, so the allFinite check below is still
            // needed.
            for (std::size_t n = after.size() / 2; n < after.size(); ++n) peak = std::max(peak, std::fabs(after[n]));
            EXPECT_TRUE(allFinite(after)) << bad;
            // The lower bound catches an output that went silent after the bad input, which a
            // finite check alone would accept.
            EXPECT_GT(peak, 0.01f) << bad;
            EXPECT_LT(peak, 100.0f) << bad;
        }
        // The instance goes before the module that holds its code.
        instance.destroy();
        module.unload();
    }
}

TEST_F(ProcessorRobustnessTest, TheLargestFloatsComeOutFinite) {
    start(512);
    ParameterChanges changes;
    addBusyBands(changes);
    // A silent block delivers the parameters, so the bands are already set when the loud signal
    // starts.
    run(std::vector<float>(512, 0.0f), 512, &changes);
    std::vector<float> loud(8192);
    // The sign flips every 7 samples, a square wave of about 3.4 kHz. At this level a boost such
    // as the +9 dB of the odd bands exceeds the float range.
    for (std::size_t n = 0; n < loud.size(); ++n)
        loud[n] = (n / 7) % 2 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
    EXPECT_TRUE(allFinite(run(loud, 512)));
}

TEST_F(ProcessorRobustnessTest, BlocksOfOneAndOf8192SamplesGiveTheSameOutput) {
    const std::vector<float> noise = makeSignal(SignalKind::Noise, kRate, 0.5, 1).channels[0];
    std::vector<std::vector<float>> outputs;
    for (int block : {1, 37, 512, 8192}) {
        // The limit stays at 8192 for all runs and each gets a new instance, so only the block
        // size differs.
        start(8192);
        ParameterChanges changes;
        addBusyBands(changes);
        changes.add(kOutputGainId, mapping::normOutputGain(-3.0));
        outputs.push_back(run(noise, block, &changes));
        instance.destroy();
        module.unload();
    }
    // Equality is exact, so smoothing and detectors must advance by samples, not by process calls.
    // Infinities in the same places would compare equal, hence the separate finite check.
    for (std::size_t i = 1; i < outputs.size(); ++i) EXPECT_EQ(outputs[i], outputs[0]) << i;
    EXPECT_TRUE(allFinite(outputs[0]));
}

TEST_F(ProcessorRobustnessTest, ExtremeSpectralBandsRun) {
    // The narrowest and widest Q at both ends of the frequency range: bands
    // reaching far past the last bin, or not even to the first.
    start(512);
    ParameterChanges changes;
    // Each pair is normalized frequency, then Q. Both are set through the ordinary band ids, under
    // the same index as the spectral band.
    const double corners[4][2] = {{1.0, 0.0}, {0.0, 0.0}, {1.0, 1.0}, {0.0, 1.0}};
    for (int b = 0; b < 4; ++b) {
        changes.add(bandParamId(kSpectralBase, b, kSpectralEnabled), 1.0);
        changes.add(bandParamId(kSpectralBase, b, kSpectralThreshold), 0.0);
        changes.add(bandParamId(kBandBase, b, kBandFreq), corners[b][0]);
        changes.add(bandParamId(kBandBase, b, kBandQ), corners[b][1]);
    }
    const std::vector<float> noise = makeSignal(SignalKind::Noise, kRate, 0.2, 1).channels[0];
    EXPECT_TRUE(allFinite(run(noise, 512, &changes)));
}

TEST_F(ProcessorRobustnessTest, RandomAutomationEveryBlockStaysFinite) {
    start(256);
    // The fixed seed repeats the same sequence with the same standard library, so a reported block
    // number can be reached again.
    std::mt19937 rng(1234);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Both ends of an integer distribution are included, hence the - 1.
    std::uniform_int_distribution<int> bandOf(0, kParamBandCount - 1), kOf(0, kBandParamCount - 1), spectralK(0, 6);
    // The noise is exactly one block long, so each run() below is a single process call with its
    // own changes.
    const std::vector<float> noise = makeSignal(SignalKind::Noise, kRate, 256 / kRate, 1).channels[0];
    for (int block = 0; block < 3000; ++block) {
        ParameterChanges changes;
        for (int i = 0; i < 6; ++i) changes.add(bandParamId(kBandBase, bandOf(rng), kOf(rng)), unit(rng), 0);
        changes.add(bandParamId(kSpectralBase, bandOf(rng), spectralK(rng)), unit(rng), 0);
        // 97 and 89 coincide only at block 0 within 3000 blocks, so phase mode and FIR length
        // otherwise change separately.
        if (block % 97 == 0) changes.add(kPhaseModeId, unit(rng), 0);
        if (block % 89 == 0) changes.add(kLinearLatencyId, unit(rng), 0);
        if (block % 13 == 0) changes.add(kOutputGainId, unit(rng), 0);
        // Values a host should never send.
        if (block % 50 == 0) changes.add(bandParamId(kBandBase, bandOf(rng), kOf(rng)), block % 100 ? -3.0 : 7.5, 0);
        const std::vector<float> out = run(noise, 256, &changes);
        ASSERT_TRUE(allFinite(out)) << "block " << block;
    }
}

}  // namespace
}  // namespace CorvaneEQ::host
