// Values loaded on the host's thread while the audio thread processes: the
// audio thread is the only one that touches the filters, and it ends up
// with what was loaded last.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "host/plugin_instance.h"
#include "host/test_signal.h"
#include "params/param_ids.h"
#include "params/value_mapping.h"
#include "plugin/processor.h"
#include "tests/support/in_process_plugin.h"
#include "tests/support/processor_test_view.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ {
namespace {

// Every band a bell at its own frequency with `gainDb`, some dynamic, some
// with spectral dynamics; linear or natural phase.
void configure(host::PluginInstance& instance, double gainDb, bool linear) {
    host::ParameterChanges changes;
    changes.add(kPhaseModeId, linear ? 1.0 : 0.0);
    for (int b = 0; b < kBandCount; ++b) {
        changes.add(bandParamId(kBandBase, b, kBandEnabled), 1.0);
        changes.add(bandParamId(kBandBase, b, kBandFreq), mapping::normFrequency(40.0 * std::pow(1.3, b)));
        changes.add(bandParamId(kBandBase, b, kBandGain), mapping::normGain(gainDb));
        changes.add(bandParamId(kBandBase, b, kBandDynamicsEnabled), b % 4 == 0 ? 1.0 : 0.0);
        changes.add(bandParamId(kSpectralBase, b, kSpectralEnabled), b % 6 == 0 ? 1.0 : 0.0);
    }
    changes.add(kOutputGainId, mapping::normOutputGain(gainDb / 2));
    instance.process(0, &changes);
}

TEST(ProcessorConcurrencyTest, StatesLoadedWhileProcessingAreAppliedByTheAudioThread) {
    test::InProcessPlugin plugin;
    ASSERT_TRUE(plugin.create());
    host::PluginInstance& instance = plugin.instance;
    CorvaneEQProcessor* processor = plugin.processor;
    ASSERT_EQ(instance.setupProcessing(48000.0, 256), kResultOk);
    ASSERT_TRUE(instance.start());
    std::vector<std::uint8_t> loud, quiet;
    configure(instance, 6.0, true);
    ASSERT_TRUE(instance.getComponentState(loud));
    configure(instance, -4.5, false);
    ASSERT_TRUE(instance.getComponentState(quiet));
    configure(instance, 0.0, true);

    const auto noise = host::makeSignal(host::SignalKind::Noise, 48000.0, 256 / 48000.0, 2);
    std::atomic<bool> loading{true};
    // The host's thread loads states while the audio thread processes.
    std::thread host([&] {
        for (int round = 0; round < 100; ++round) instance.setComponentState(round % 2 ? loud : quiet);
        instance.setComponentState(quiet);
        loading.store(false, std::memory_order_release);
    });
    auto block = [&] {
        for (int c = 0; c < 2; ++c) std::copy(noise.channels[c].begin(), noise.channels[c].end(), instance.input(0, c));
        instance.process(256);
    };
    while (loading.load(std::memory_order_acquire)) block();
    host.join();
    block();

    EXPECT_FALSE(ProcessorTestView::linearPhaseOn(*processor));
    for (int b = 0; b < kBandCount; ++b) {
        EXPECT_TRUE(ProcessorTestView::bandEngine(*processor).band(b).enabled) << b;
        EXPECT_NEAR(ProcessorTestView::bandEngine(*processor).band(b).gain, -4.5, 1e-4) << b;
        EXPECT_EQ(ProcessorTestView::spectralFlag(*processor, b), b % 6 == 0) << b;
    }
    EXPECT_NEAR(ProcessorTestView::outputGainTarget(*processor), std::pow(10.0, -2.25 / 20.0), 1e-5);
    instance.stop();
}

}  // namespace
}  // namespace CorvaneEQ
