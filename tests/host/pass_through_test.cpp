// Audio through the real module via the test host.
#include <gtest/gtest.h>

#include "host/module_loader.h"
#include "host/plugin_instance.h"
#include "host/render.h"
#include "host/test_signal.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "tests/support/module_instance.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ::host {
namespace {

// Loads the real module at 48 kHz with 512-sample blocks, queries its busses, renders noise and
// makes process calls with little or nothing in them. SetUp starts a new instance for each test,
// and the body does not run if that fails. The instance is declared after the module, so it is
// destroyed first.
class PassThroughTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(test::startModuleInstance(module, instance, 48000.0, 512)); }

    LoadedModule module;
    PluginInstance instance;
};

TEST_F(PassThroughTest, DeclaresTheBussesHostsExpect) {
    IComponent* component = instance.component();
    ASSERT_EQ(component->getBusCount(kAudio, kInput), 9);
    ASSERT_EQ(component->getBusCount(kAudio, kOutput), 1);
    ASSERT_EQ(component->getBusCount(kEvent, kInput), 1);
    BusInfo info{};
    ASSERT_EQ(component->getBusInfo(kAudio, kInput, 3, info), kResultOk);
    EXPECT_EQ(info.busType, kAux);
    EXPECT_EQ(info.channelCount, 2);
    ASSERT_EQ(component->getBusInfo(kEvent, kInput, 0, info), kResultOk);
    EXPECT_EQ(info.channelCount, 16);
}

TEST_F(PassThroughTest, StereoSignalComesOutUnchanged) {
    const AudioData input = makeSignal(SignalKind::Noise, 48000.0, 0.25, 2);
    const AudioData output = renderThrough(instance, input, 512);
    ASSERT_EQ(output.channels.size(), 2u);
    // No parameter has been changed, so the match is exact: a rounding error, one sample of delay
    // or a missing tail would fail it.
    EXPECT_EQ(output.channels, input.channels);
}

TEST_F(PassThroughTest, DegenerateBlocksAreHarmless) {
    EXPECT_EQ(instance.process(0), kResultOk);

    ProcessData empty;
    EXPECT_EQ(instance.processor()->process(empty), kResultOk);

    // Buffers that a host left without channel pointers.
    AudioBusBuffers out{};
    // Two channels are claimed over a null array, and 64 samples keep the call from counting as
    // empty.
    out.numChannels = 2;
    out.channelBuffers32 = nullptr;
    ProcessData data;
    data.numSamples = 64;
    data.numOutputs = 1;
    data.outputs = &out;
    EXPECT_EQ(instance.processor()->process(data), kResultOk);
}

}  // namespace
}  // namespace CorvaneEQ::host
