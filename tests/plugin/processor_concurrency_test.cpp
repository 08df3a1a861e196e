// Values loaded on the host's thread while the audio thread processes: the
// audio thread is the only one that touches the filters, and it ends up
// with what was loaded last.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "host/plugin_instance.h"
#include "host/test_signal.h"
#include "plugin/param_ids.h"
#include "plugin/processor.h"
#include "plugin/value_mapping.h"

extern "C" Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory();

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ {
namespace {

// One state's worth of core values: every band a bell at its own
// frequency with `gainDb`, linear or natural phase.
void loadState(CorvaneEQProcessor& processor, double gainDb, bool linear) {
    processor.applyParamFromHost(kPhaseModeId, linear ? 1.0f : 0.0f);
    processor.applyParamFromHost(kLinearLatencyId, 0.0f);
    for (int b = 0; b < kBandCount; ++b) {
        processor.applyParamFromHost(bandParamId(kBandBase, b, kBandEnabled), 1.0f);
        processor.applyParamFromHost(bandParamId(kBandBase, b, kBandFreq),
                                     static_cast<float>(mapping::normFrequency(40.0 * std::pow(1.3, b))));
        processor.applyParamFromHost(bandParamId(kBandBase, b, kBandGain), static_cast<float>(mapping::normGain(gainDb)));
        processor.applyParamFromHost(bandParamId(kBandBase, b, kBandDynamicsEnabled), b % 4 == 0 ? 1.0f : 0.0f);
        processor.applyParamFromHost(bandParamId(kSpectralBase, b, kSpectralThreshold), 0.3f);
    }
    processor.applyParamFromHost(kOutputGainId, static_cast<float>(mapping::normOutputGain(gainDb / 2)));
}

TEST(ProcessorConcurrency, StateLoadedWhileProcessingIsAppliedByTheAudioThread) {
    IPtr<IPluginFactory> factory = owned(GetPluginFactory());
    host::PluginInstance instance;
    std::string error;
    ASSERT_TRUE(instance.create(factory, &error)) << error;
    auto* processor = dynamic_cast<CorvaneEQProcessor*>(instance.component());
    ASSERT_NE(processor, nullptr);
    ASSERT_EQ(instance.setupProcessing(48000.0, 256), kResultOk);
    ASSERT_TRUE(instance.start());

    const auto noise = host::makeSignal(host::SignalKind::Noise, 48000.0, 256 / 48000.0, 2);
    std::atomic<bool> loading{true};
    std::thread host([&] {
        for (int round = 0; round < 200; ++round) loadState(*processor, round % 2 ? 6.0 : -6.0, round % 3 == 0);
        loadState(*processor, 4.5, false);
        loading.store(false, std::memory_order_release);
    });
    auto block = [&] {
        for (int c = 0; c < 2; ++c) std::copy(noise.channels[c].begin(), noise.channels[c].end(), instance.input(0, c));
        instance.process(256);
    };
    while (loading.load(std::memory_order_acquire)) block();
    host.join();
    block();

    EXPECT_FALSE(processor->linearPhaseOn());
    for (int b = 0; b < kBandCount; ++b) {
        EXPECT_TRUE(processor->bandEngine().band(b).enabled) << b;
        EXPECT_NEAR(processor->bandEngine().band(b).gain, 4.5, 1e-4) << b;
    }
    EXPECT_NEAR(processor->outputGainTarget(), std::pow(10.0, 2.25 / 20.0), 1e-5);
    instance.stop();
}

}  // namespace
}  // namespace CorvaneEQ
