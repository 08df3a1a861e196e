// The latency the real module reports is the latency it has: an impulse
// comes out peaking exactly there, in every phase mode and FIR length.
#include <gtest/gtest.h>

#include "host/module_loader.h"
#include "host/plugin_instance.h"
#include "params/param_ids.h"
#include "params/value_mapping.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "tests/support/impulse_peak.h"
#include "tests/support/module_instance.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ::host {
namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

class ProcessorLatencyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::startModuleInstance(module, instance, kRate, kBlock, SpeakerArr::kStereo));
    }

    int settledPeak(int latency) { return test::settledPeak(instance, kBlock, latency); }

    LoadedModule module;
    PluginInstance instance;
};

TEST_F(ProcessorLatencyTest, AnImpulsePeaksAtTheReportedLatency) {
    struct Case {
        const char* what;
        bool linear;
        int firIndex;  // -1 leaves "Linear Latency" as it is
        std::uint32_t latency;
    } const cases[] = {
        {"natural", false, -1, 0},
        // The engines start from the table's FIR length, not a length of
        // their own.
        {"linear at the default length", true, -1, 2048 / 2 + 128},
        {"linear, 2048 taps", true, 0, 2048 / 2 + 128},
        {"linear, 4096 taps", true, 1, 4096 / 2 + 128},
        {"linear, 8192 taps", true, 2, 4224},
        {"linear, 16384 taps", true, 3, 16384 / 2 + 128},
        {"back to natural", false, 3, 0},
    };
    // A +6 dB bell, so that the FIR is a real design and not a delta.
    ParameterChanges bell;
    bell.add(bandParamId(kBandBase, 0, kBandEnabled), 1.0);
    bell.add(bandParamId(kBandBase, 0, kBandFreq), mapping::normFrequency(2000.0));
    bell.add(bandParamId(kBandBase, 0, kBandGain), mapping::normGain(6.0));
    instance.process(0, &bell);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ParameterChanges changes;
        changes.add(kPhaseModeId, c.linear ? 1.0 : 0.0);
        if (c.firIndex >= 0) changes.add(kLinearLatencyId, c.firIndex / 3.0);
        instance.process(0, &changes);
        EXPECT_EQ(instance.processor()->getLatencySamples(), c.latency);
        EXPECT_EQ(settledPeak(static_cast<int>(c.latency)), static_cast<int>(c.latency));
    }
}

TEST_F(ProcessorLatencyTest, SpectralDynamicsAddsItsFrameToEveryMode) {
    struct Case {
        const char* what;
        bool linear;
        std::uint32_t latency;
    } const cases[] = {{"natural", false, 1024}, {"linear, 8192 taps", true, 4224 + 1024}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ParameterChanges changes;
        changes.add(kPhaseModeId, c.linear ? 1.0 : 0.0);
        changes.add(kLinearLatencyId, 2.0 / 3.0);
        // On, with its threshold at the top: it listens but never acts.
        changes.add(bandParamId(kSpectralBase, 4, kSpectralEnabled), 1.0);
        changes.add(bandParamId(kSpectralBase, 4, kSpectralThreshold), 1.0);
        instance.process(0, &changes);
        EXPECT_EQ(instance.processor()->getLatencySamples(), c.latency);
        EXPECT_EQ(settledPeak(static_cast<int>(c.latency)), static_cast<int>(c.latency));
    }
    ParameterChanges off;
    off.add(bandParamId(kSpectralBase, 4, kSpectralEnabled), 0.0);
    instance.process(0, &off);
    EXPECT_EQ(instance.processor()->getLatencySamples(), 4224u);
}

}  // namespace
}  // namespace CorvaneEQ::host
