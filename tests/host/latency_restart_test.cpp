// A host reads the latency when the controller asks it to restart: at
// once inside the request, after the next block, or after switching the
// processor off and on. Whenever it reads, through whichever connection,
// it reads the latency at which an impulse then peaks.
#include <gtest/gtest.h>

#include <optional>

#include "host/module_loader.h"
#include "host/plugin_instance.h"
#include "params/param_ids.h"
#include "params/value_mapping.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "tests/support/impulse_peak.h"
#include "tests/support/module_instance.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ::host {
namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
const ParamID kSpectralEnable = bandParamId(kSpectralBase, 4, kSpectralEnabled);

// When the host reads getLatencySamples after a restart request.
enum class Reading { InsideTheRequest, InsideTheRequestWhileStopped, AfterTheNextBlock, AfterReactivating };

struct Change {
    const char* what;
    std::vector<std::pair<ParamID, double>> from;
    std::pair<ParamID, double> edit;
    std::uint32_t latency;
};

const Change kChanges[] = {
    {"natural to linear", {{kPhaseModeId, 0.0}, {kLinearLatencyId, 0.0}}, {kPhaseModeId, 1.0}, 2048 / 2 + 128},
    {"linear to natural", {{kPhaseModeId, 1.0}, {kLinearLatencyId, 1.0 / 3.0}}, {kPhaseModeId, 0.0}, 0},
    {"another FIR length", {{kPhaseModeId, 1.0}, {kLinearLatencyId, 0.0}}, {kLinearLatencyId, 2.0 / 3.0}, 4224},
    // On, with its threshold at the top: it listens but never acts.
    {"a spectral enable", {{bandParamId(kSpectralBase, 4, kSpectralThreshold), 1.0}}, {kSpectralEnable, 1.0}, 1024},
};

class LatencyRestartTest : public ::testing::TestWithParam<PluginInstance::Connection> {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::startModuleInstance(module, instance, kRate, kBlock, SpeakerArr::kStereo, GetParam()));
        instance.handler().setRestartListener([this](int32 flags) {
            if ((flags & kLatencyChanged) != 0 && readAtRestart) read = instance.processor()->getLatencySamples();
        });
    }
    void TearDown() override { instance.handler().setRestartListener(nullptr); }

    // As a host's own editor sets a value: the controller first, the
    // processor with the next block.
    void edit(ParamID id, double value) {
        instance.controller()->setParamNormalized(id, value);
        instance.deliverMessages();
        queued.add(id, value);
    }
    void processQueued() {
        instance.process(0, &queued);
        queued.clear();
    }

    LoadedModule module;
    PluginInstance instance;
    ParameterChanges queued;
    bool readAtRestart = false;
    std::optional<std::uint32_t> read;
};

TEST_P(LatencyRestartTest, TheHostReadsTheLatencyTheAudioWillHave) {
    const Reading readings[] = {Reading::InsideTheRequest, Reading::InsideTheRequestWhileStopped,
                                Reading::AfterTheNextBlock, Reading::AfterReactivating};
    for (const Change& change : kChanges) {
        for (Reading reading : readings) {
            SCOPED_TRACE(testing::Message() << change.what << ", reading " << static_cast<int>(reading));
            // A +6 dB bell, so that the FIR is a real design and not a delta;
            // everything else back at the case's start.
            readAtRestart = false;
            edit(bandParamId(kBandBase, 0, kBandEnabled), 1.0);
            edit(bandParamId(kBandBase, 0, kBandGain), mapping::normGain(6.0));
            edit(kPhaseModeId, 0.0);
            edit(kSpectralEnable, 0.0);
            for (const auto& [id, value] : change.from) edit(id, value);
            processQueued();
            const auto from = static_cast<int>(instance.processor()->getLatencySamples());
            ASSERT_EQ(test::settledPeak(instance, kBlock, from), from);

            read.reset();
            readAtRestart = reading == Reading::InsideTheRequest || reading == Reading::InsideTheRequestWhileStopped;
            if (reading == Reading::InsideTheRequestWhileStopped) instance.stop();
            edit(change.edit.first, change.edit.second);
            if (reading == Reading::InsideTheRequestWhileStopped) {
                ASSERT_TRUE(instance.start());
            }
            processQueued();
            if (reading == Reading::AfterTheNextBlock) read = instance.processor()->getLatencySamples();
            if (reading == Reading::AfterReactivating) {
                instance.stop();
                ASSERT_TRUE(instance.start());
                read = instance.processor()->getLatencySamples();
            }
            ASSERT_TRUE(read.has_value());
            EXPECT_EQ(*read, change.latency);
            EXPECT_EQ(test::settledPeak(instance, kBlock, static_cast<int>(*read)), static_cast<int>(*read));
        }
    }
}

// A state load reaches the processor before the controller mirrors it and
// asks for the restart.
TEST_P(LatencyRestartTest, AStateLoadIsReadAtItsRestart) {
    edit(kPhaseModeId, 1.0);
    edit(kLinearLatencyId, 1.0);
    processQueued();
    std::vector<std::uint8_t> linear;
    ASSERT_TRUE(instance.getComponentState(linear));
    edit(kPhaseModeId, 0.0);
    processQueued();

    readAtRestart = true;
    read.reset();
    ASSERT_EQ(instance.setComponentState(linear), kResultOk);
    ASSERT_EQ(instance.setControllerComponentState(linear), kResultOk);
    instance.deliverMessages();
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, 16384u / 2 + 128);
    EXPECT_EQ(test::settledPeak(instance, kBlock, static_cast<int>(*read)), static_cast<int>(*read));
}

INSTANTIATE_TEST_SUITE_P(Connections, LatencyRestartTest,
                         testing::Values(PluginInstance::Connection::Proxy, PluginInstance::Connection::Direct,
                                         PluginInstance::Connection::QueuedProxy),
                         [](const testing::TestParamInfo<PluginInstance::Connection>& info) {
                             switch (info.param) {
                                 case PluginInstance::Connection::Direct: return std::string("Direct");
                                 case PluginInstance::Connection::QueuedProxy: return std::string("QueuedProxy");
                                 default: return std::string("Proxy");
                             }
                         });

}  // namespace
}  // namespace CorvaneEQ::host
