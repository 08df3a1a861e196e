// How the real module takes its blocks: parameter queues, degenerate calls,
// the output gain ramp and the setup it accepts.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host/module_loader.h"
#include "host/plugin_instance.h"
#include "params/param_ids.h"
#include "params/value_mapping.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "tests/support/module_instance.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ::host {
namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

class ProcessorBlocksTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(test::startModuleInstance(module, instance, kRate, kBlock)); }

    // Fills the main input with a constant and runs one block.
    void runDc(int samples, float value, ParameterChanges* changes = nullptr) {
        for (int c = 0; c < 2; ++c) std::fill_n(instance.input(0, c), samples, value);
        ASSERT_EQ(instance.process(samples, changes), kResultOk);
    }
    float out(int channel, int n) { return instance.output(0, channel)[n]; }

    LoadedModule module;
    PluginInstance instance;
};

// The gain after n + 1 steps of the one-pole ramp from 1 toward g with the
// 10 ms coefficient, in closed form.
double rampAt(double g, int n) {
    const double c = 1.0 - std::exp(-100.0 / kRate);
    return g + (1.0 - g) * std::pow(1.0 - c, n + 1);
}

TEST_F(ProcessorBlocksTest, OutputGainRampsWithTenMillisecondsAndEndsOnTarget) {
    const double target = std::pow(10.0, -24.0 / 20.0);
    ParameterChanges changes;
    changes.add(kOutputGainId, 0.0);
    runDc(kBlock, 1.0f, &changes);
    for (int n : {0, 1, 100, 479, 511}) EXPECT_NEAR(out(0, n), rampAt(target, n), 2e-7) << n;
    // One time constant in: 1/e of the way left.
    EXPECT_NEAR((out(0, 479) - target) / (1.0 - target), std::exp(-1.0), 1e-3);
    // Far past the ramp the gain is the target itself, in every channel.
    for (int block = 0; block < 20; ++block) runDc(kBlock, 1.0f);
    EXPECT_EQ(out(0, kBlock - 1), static_cast<float>(target));
    EXPECT_EQ(out(1, kBlock - 1), static_cast<float>(target));
}

TEST_F(ProcessorBlocksTest, SetupRefusesWhatCannotRunAndKeepsThePreviousOne) {
    struct Case {
        const char* what;
        ProcessSetup setup;
    } const cases[] = {
        {"rate NaN", {kRealtime, kSample32, kBlock, std::nan("")}},
        {"rate infinite", {kRealtime, kSample32, kBlock, HUGE_VAL}},
        {"rate zero", {kRealtime, kSample32, kBlock, 0.0}},
        {"rate negative", {kRealtime, kSample32, kBlock, -48000.0}},
        {"block zero", {kRealtime, kSample32, 0, kRate}},
        {"block negative", {kRealtime, kSample32, -512, kRate}},
        {"64-bit samples", {kRealtime, kSample64, kBlock, kRate}},
        {"unknown sample size", {kRealtime, 7, kBlock, kRate}},
    };
    for (const Case& c : cases) {
        ProcessSetup setup = c.setup;
        EXPECT_EQ(instance.processor()->setupProcessing(setup), kInvalidArgument) << c.what;
    }
    // The 48 kHz setup still holds: its 10 ms ramp.
    ParameterChanges changes;
    changes.add(kOutputGainId, 0.0);
    runDc(kBlock, 1.0f, &changes);
    EXPECT_NEAR(out(0, 479), rampAt(std::pow(10.0, -24.0 / 20.0), 479), 2e-7);
}

TEST_F(ProcessorBlocksTest, OnlyTheLastPointOfAQueueCounts) {
    ParameterChanges changes;
    changes.add(kOutputGainId, 0.0, 0);
    changes.add(kOutputGainId, 1.0, 100);
    changes.add(kOutputGainId, 0.5, 200);  // 0 dB
    runDc(kBlock, 0.25f, &changes);
    for (int n = 0; n < kBlock; ++n) ASSERT_EQ(out(0, n), 0.25f) << n;
}

TEST_F(ProcessorBlocksTest, ChangesApplyInBlocksWithoutSamplesOrBusses) {
    ParameterChanges changes;
    changes.add(kOutputGainId, 1.0);  // +24 dB
    ASSERT_EQ(instance.process(0, &changes), kResultOk);
    runDc(kBlock, 0.01f);
    EXPECT_GT(out(0, kBlock - 1), 0.1f);

    ParameterChanges back;
    back.add(kOutputGainId, 0.5);
    ProcessData bare;
    bare.numSamples = kBlock;
    bare.inputParameterChanges = &back;
    ASSERT_EQ(instance.processor()->process(bare), kResultOk);
    for (int block = 0; block < 20; ++block) runDc(kBlock, 0.01f);
    EXPECT_EQ(out(0, kBlock - 1), 0.01f);
}

TEST_F(ProcessorBlocksTest, OutputsWithoutAnInputBecomeSilence) {
    std::vector<float> left(kBlock, 0.5f), right(kBlock, 0.5f), staleL(kBlock, 9.0f), staleR(kBlock, 9.0f);
    float* inputs[2] = {left.data(), right.data()};
    float* outputs[2] = {staleL.data(), staleR.data()};
    AudioBusBuffers in{}, out{};
    in.numChannels = 1;  // one input channel for two outputs
    in.channelBuffers32 = inputs;
    out.numChannels = 2;
    out.channelBuffers32 = outputs;
    ProcessData data;
    data.numSamples = kBlock;
    data.numInputs = 1;
    data.inputs = &in;
    data.numOutputs = 1;
    data.outputs = &out;
    ASSERT_EQ(instance.processor()->process(data), kResultOk);
    EXPECT_EQ(staleL[10], 0.5f);
    EXPECT_EQ(staleR[10], 0.0f);

    // No input bus at all, and input buffers without channel pointers.
    std::fill(staleL.begin(), staleL.end(), 9.0f);
    data.numInputs = 0;
    data.inputs = nullptr;
    ASSERT_EQ(instance.processor()->process(data), kResultOk);
    EXPECT_EQ(staleL[10], 0.0f);
    std::fill(staleL.begin(), staleL.end(), 9.0f);
    data.numInputs = 1;
    data.inputs = &in;
    in.numChannels = 2;
    in.channelBuffers32 = nullptr;
    ASSERT_EQ(instance.processor()->process(data), kResultOk);
    EXPECT_EQ(staleL[10], 0.0f);
    // A missing output channel pointer is skipped.
    in.channelBuffers32 = inputs;
    outputs[1] = nullptr;
    ASSERT_EQ(instance.processor()->process(data), kResultOk);
}

}  // namespace
}  // namespace CorvaneEQ::host

namespace CorvaneEQ::host {
namespace {

// A host that passes buffers for all nine input busses: "Sidechain 3"
// reads bus 3, whichever other busses carry sound.
TEST_F(ProcessorBlocksTest, ASidechainReadsItsOwnBusWhenTheHostPassesAllNine) {
    ASSERT_EQ(instance.inputBusCount(), 9);
    // Busses change while processing is off.
    instance.stop();
    ASSERT_EQ(instance.activateBus(kAudio, kInput, 3, true), kResultOk);
    ASSERT_TRUE(instance.start());
    // A +12 dB bell that compresses toward 0 dB when sidechain 3 is loud.
    ParameterChanges changes;
    changes.add(bandParamId(kBandBase, 0, kBandEnabled), 1.0);
    changes.add(bandParamId(kBandBase, 0, kBandFreq), mapping::normFrequency(1000.0));
    changes.add(bandParamId(kBandBase, 0, kBandGain), mapping::normGain(12.0));
    changes.add(bandParamId(kBandBase, 0, kBandDynamicsEnabled), 1.0);
    changes.add(bandParamId(kBandBase, 0, kBandSidechainSource), 1.0);     // External
    changes.add(bandParamId(kBandBase, 0, kBandSidechainBus), 2.0 / 7.0);  // "Sidechain 3"
    changes.add(bandParamId(kBandBase, 0, kBandThreshold), mapping::normThreshold(-40.0));
    changes.add(bandParamId(kBandBase, 0, kBandRatio), mapping::normRatio(20.0));
    changes.add(bandParamId(kBandBase, 0, kBandRange), mapping::normRange(12.0));
    instance.process(0, &changes);

    // The output level at 1 kHz after a second with one bus loud.
    auto levelWithLoudBus = [&](int loudBus) {
        double energy = 0.0;
        for (int block = 0; block < 100; ++block) {
            for (int n = 0; n < kBlock; ++n) {
                const float x = 0.05f * static_cast<float>(
                                            std::sin(2.0 * 3.14159265358979 * 1000.0 * (block * kBlock + n) / kRate));
                instance.input(0, 0)[n] = instance.input(0, 1)[n] = x;
                // A 1 kHz tone on the loud bus, silence on the others.
                for (int bus = 1; bus < 9; ++bus)
                    for (int c = 0; c < 2; ++c) instance.input(bus, c)[n] = bus == loudBus ? 10.0f * x : 0.0f;
            }
            instance.process(kBlock);
            if (block >= 80)
                for (int n = 0; n < kBlock; ++n) energy += static_cast<double>(out(0, n)) * out(0, n);
        }
        return 10.0 * std::log10(energy / (20.0 * kBlock));
    };
    const double quiet = levelWithLoudBus(1);  // the first sidechain bus, inactive and not the key
    const double keyed = levelWithLoudBus(3);
    const double dry = 20.0 * std::log10(0.05 / std::sqrt(2.0));
    EXPECT_NEAR(quiet - dry, 12.0, 0.5);  // the bell's full boost
    EXPECT_LT(keyed - dry, 6.0);          // pulled down by its own sidechain
}

}  // namespace
}  // namespace CorvaneEQ::host
