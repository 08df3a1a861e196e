// Instances of the real module through the test host: their ids and
// messages, states that carry a configured instance into a fresh pair, and
// damaged states that must never stop the plug-in.
#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "host/module_loader.h"
#include "host/plugin_instance.h"
#include "host/render.h"
#include "host/test_signal.h"
#include "plugin/message_ids.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "tests/support/test_paths.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ::host {
namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

// A configuration that touches every kind of core parameter; the values
// are exact in 32-bit floats, so that the controller of a loaded state
// holds them exactly.
const std::vector<ParamSetting> kSettings = {
    {1004, 0.375},                                                // output gain -6 dB
    {2000, 1.0},   {2001, 0.125}, {2002, 0.5},   {2003, 0.75},    // band 1: a low shelf up
    {2004, 0.5},   {2016, 1.0},   {2017, 0.0},   {2018, 0.8125},  // band 2: a bell
    {2019, 0.25},  {2020, 0.625}, {2023, 1.0},   {2024, 0.5},     //   with dynamics
    {2025, 0.25},  {2032, 1.0},   {2033, 0.375}, {2034, 0.25},    // band 3: a low cut
    {2037, 0.5},   {2038, 0.75},  {3020, 0.5},   {3021, 0.75},    // band 2's spectral values
};

class StateEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(module.load(test::bundleDir(), &error)) << error;
    }

    // Created, stereo, set up; not started.
    void createPair(PluginInstance& instance) {
        std::string error;
        ASSERT_TRUE(instance.create(module.factory(), &error)) << error;
        ASSERT_EQ(instance.setBusArrangements({SpeakerArr::kStereo}, SpeakerArr::kStereo), kResultOk);
        ASSERT_EQ(instance.setupProcessing(kRate, kBlock), kResultOk);
    }

    static std::vector<double> controllerValues(PluginInstance& instance) {
        IEditController* controller = instance.controller();
        std::vector<double> values;
        for (int32 i = 0; i < controller->getParameterCount(); ++i) {
            ParameterInfo info{};
            controller->getParameterInfo(i, info);
            values.push_back(controller->getParamNormalized(info.id));
        }
        return values;
    }

    LoadedModule module;
};

bool sameBits(const AudioData& a, const AudioData& b) {
    if (a.channels.size() != b.channels.size()) return false;
    for (std::size_t c = 0; c < a.channels.size(); ++c)
        if (a.channels[c].size() != b.channels[c].size() ||
            std::memcmp(a.channels[c].data(), b.channels[c].data(), a.channels[c].size() * sizeof(float)) != 0)
            return false;
    return true;
}

TEST(StateEndToEndIdsTest, TwoInstancesGetConsecutiveIdsAndTellTheirControllers) {
    // Ids are never reused within a process, so they start at 1 only when
    // the module is new to the process.
    void* resident = dlopen(test::modulePath().c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (resident != nullptr) dlclose(resident);
    LoadedModule loaded;
    std::string error;
    ASSERT_TRUE(loaded.load(test::bundleDir(), &error)) << error;

    PluginInstance first, second;
    ASSERT_TRUE(first.create(loaded.factory(), &error)) << error;
    ASSERT_TRUE(second.create(loaded.factory(), &error)) << error;

    std::int64_t ids[2] = {0, 0};
    PluginInstance* instances[2] = {&first, &second};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const auto sent = instances[i]->messagesToController().messages(kInstanceIdMessage);
        ASSERT_EQ(sent.size(), 1u);
        ASSERT_EQ(sent[0].ints.count("id"), 1u);
        ids[i] = sent[0].ints.at("id");
        EXPECT_EQ(sent[0].result, kResultOk);  // the controller took it
        const auto layout = instances[i]->messagesToController().messages(kSurroundLayoutMessage);
        ASSERT_EQ(layout.size(), 1u);
        EXPECT_EQ(layout[0].ints.at("arrangement"), static_cast<std::int64_t>(SpeakerArr::kStereo));
    }
    EXPECT_GE(ids[0], 1);
    EXPECT_EQ(ids[1], ids[0] + 1);
    if (resident == nullptr) {
        EXPECT_EQ(ids[0], 1);
        EXPECT_EQ(ids[1], 2);
    }
}

TEST_F(StateEndToEndTest, ASavedStateReproducesTheRenderBitExactlyInAFreshPair) {
    const AudioData input = makeSignal(SignalKind::Noise, kRate, 0.5, 2);

    PluginInstance configured;
    createPair(configured);
    ASSERT_TRUE(configured.start());
    ASSERT_TRUE(applySettings(configured, kSettings, kRate, kBlock, 0));
    const AudioData expected = renderThrough(configured, input, kBlock);
    configured.stop();
    ASSERT_FALSE(sameBits(expected, input));  // the configuration does something
    std::vector<std::uint8_t> processorState, controllerState;
    ASSERT_TRUE(configured.getComponentState(processorState));
    ASSERT_TRUE(configured.getControllerState(controllerState));

    // A fresh pair, loaded the way a host opens a project.
    PluginInstance loaded;
    createPair(loaded);
    ASSERT_EQ(loaded.setComponentState(processorState), kResultOk);
    ASSERT_EQ(loaded.syncControllerFromComponent(), kResultOk);
    ASSERT_EQ(loaded.setControllerState(controllerState), kResultOk);
    ASSERT_TRUE(loaded.start());
    ASSERT_TRUE(applySettings(loaded, {}, kRate, kBlock, 0));
    EXPECT_TRUE(sameBits(renderThrough(loaded, input, kBlock), expected));
    loaded.stop();

    EXPECT_EQ(controllerValues(loaded), controllerValues(configured));
    std::vector<std::uint8_t> again;
    ASSERT_TRUE(loaded.getComponentState(again));
    EXPECT_EQ(again, processorState);
    ASSERT_TRUE(loaded.getControllerState(again));
    EXPECT_EQ(again, controllerState);
}

// Damaged states of every kind, loaded while the plug-in processes: no
// crash, no leak (under the sanitizers), and audio keeps coming.
TEST_F(StateEndToEndTest, MutatedStatesNeverStopThePlugIn) {
    PluginInstance instance;
    createPair(instance);
    ASSERT_TRUE(instance.start());
    ASSERT_TRUE(applySettings(instance, kSettings, kRate, kBlock, 0));
    std::vector<std::uint8_t> processorState, controllerState;
    ASSERT_TRUE(instance.getComponentState(processorState));
    ASSERT_TRUE(instance.getControllerState(controllerState));

    std::mt19937 random(2024);
    auto mutate = [&](std::vector<std::uint8_t> bytes) {
        switch (random() % 6) {
            case 0:  // cut short
                bytes.resize(random() % (bytes.size() + 1));
                break;
            case 1:  // flipped bits
                for (int i = 0, n = 1 + static_cast<int>(random() % 8); i < n && !bytes.empty(); ++i)
                    bytes[random() % bytes.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
                break;
            case 2: {  // a word replaced by an extreme value
                static const std::uint32_t words[] = {0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 0x7FC00000,
                                                      0x7F800000, 0x00000001, 0x00040001, 0};
                if (bytes.size() >= 4) {
                    const std::size_t at = (random() % (bytes.size() / 4)) * 4;
                    const std::uint32_t w = words[random() % std::size(words)];
                    std::memcpy(bytes.data() + at, &w, 4);
                }
                break;
            }
            case 3:  // another version
                if (bytes.size() >= 8) {
                    const std::int32_t version = static_cast<std::int32_t>(random() % 13) - 2;
                    std::memcpy(bytes.data() + 4, &version, 4);
                }
                break;
            case 4:  // random bytes after a valid header
                bytes.resize(8 + random() % 4000);
                for (std::size_t i = 8; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(random());
                break;
            default:  // nothing like a state
                bytes.assign(random() % 64, 0);
                for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
        }
        return bytes;
    };

    for (int round = 0; round < 1500; ++round) {
        const std::vector<std::uint8_t> processorBytes = mutate(processorState);
        const std::vector<std::uint8_t> controllerBytes = mutate(controllerState);
        // Both sides agree on whether the bytes were a state at all.
        const tresult loaded = instance.setComponentState(processorBytes);
        EXPECT_TRUE(loaded == kResultOk || loaded == kResultFalse);
        EXPECT_EQ(instance.setControllerComponentState(processorBytes), loaded);
        EXPECT_EQ(instance.setControllerState(controllerBytes), kResultOk);
        // The controller also sees the damaged bytes directly, and the
        // processor the controller's.
        instance.setComponentState(controllerBytes);
        instance.setControllerState(processorBytes);
        if (round % 16 == 0) instance.handler().clear();
        ASSERT_EQ(instance.process(kBlock), kResultOk);
    }

    // Still processing, with finite output and a state that saves and loads.
    const AudioData input = makeSignal(SignalKind::Noise, kRate, 0.1, 2);
    const AudioData output = renderThrough(instance, input, kBlock);
    for (const auto& channel : output.channels)
        for (float s : channel) ASSERT_TRUE(std::isfinite(s));
    std::vector<std::uint8_t> saved;
    ASSERT_TRUE(instance.getComponentState(saved));
    EXPECT_EQ(instance.setComponentState(saved), kResultOk);
    EXPECT_EQ(instance.syncControllerFromComponent(), kResultOk);
}

}  // namespace
}  // namespace CorvaneEQ::host
