// The processor component driven in process, where its internals can be
// looked at: messages, bus masks and the application of parameter values.
#include "plugin/processor.h"

#include <gtest/gtest.h>

#include "host/plugin_instance.h"
#include "plugin/param_ids.h"
#include "tests/support/recording_connection.h"

extern "C" Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory();

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ {
namespace {

class ProcessorTest : public ::testing::Test {
protected:
    void SetUp() override {
        factory = owned(GetPluginFactory());
        std::string error;
        ASSERT_TRUE(instance.create(factory, &error)) << error;
        processor = dynamic_cast<CorvaneEQProcessor*>(instance.component());
        ASSERT_NE(processor, nullptr);
    }

    IPtr<IPluginFactory> factory;
    host::PluginInstance instance;
    CorvaneEQProcessor* processor = nullptr;
};

TEST_F(ProcessorTest, SoloBandTakesOnlyBandsZeroToTwentyThree) {
    struct Case {
        const char* what;
        bool withAttribute;
        int64 band;
        int expected;
    } const cases[] = {
        {"first band", true, 0, 0},
        {"last band", true, 23, 23},
        {"one past the last band", true, 24, -1},
        {"minus one", true, -1, -1},
        {"2^32 is not band 0", true, int64{1} << 32, -1},
        {"2^32 + 5 is not band 5", true, (int64{1} << 32) + 5, -1},
        {"no attribute", false, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Start from a soloed band so that clearing shows.
        auto solo = test::makeMessage("CorvaneEQ.SoloBand");
        solo->getAttributes()->setInt("band", 7);
        ASSERT_EQ(processor->notify(solo), kResultOk);
        ASSERT_EQ(processor->soloBand(), 7);

        auto message = test::makeMessage("CorvaneEQ.SoloBand");
        if (c.withAttribute) message->getAttributes()->setInt("band", c.band);
        EXPECT_EQ(processor->notify(message), kResultOk);
        EXPECT_EQ(processor->soloBand(), c.expected);
    }
    EXPECT_NE(processor->notify(nullptr), kResultOk);
}

TEST_F(ProcessorTest, SidechainBussesSetAndClearTheirOwnMaskBit) {
    EXPECT_EQ(processor->sidechainMask(), 0);
    EXPECT_EQ(instance.activateBus(kAudio, kInput, 3, true), kResultOk);
    EXPECT_EQ(processor->sidechainMask(), 0b100);
    EXPECT_EQ(instance.activateBus(kAudio, kInput, 8, true), kResultOk);
    EXPECT_EQ(processor->sidechainMask(), 0b10000100);
    EXPECT_EQ(instance.activateBus(kAudio, kInput, 3, false), kResultOk);
    EXPECT_EQ(processor->sidechainMask(), 0b10000000);
    // The main busses, event busses and busses that do not exist leave it.
    instance.activateBus(kAudio, kInput, 0, false);
    instance.activateBus(kAudio, kOutput, 0, true);
    instance.activateBus(kEvent, kInput, 0, true);
    EXPECT_NE(instance.activateBus(kAudio, kInput, 9, true), kResultOk);
    EXPECT_EQ(processor->sidechainMask(), 0b10000000);
}

TEST_F(ProcessorTest, CentredOutputGainIsExactlyUnity) {
    processor->applyParam(kOutputGainId, 0.0f);
    EXPECT_DOUBLE_EQ(processor->outputGainTarget(), std::pow(10.0, -24.0 / 20.0));
    processor->applyParam(kOutputGainId, 0.5f);
    EXPECT_EQ(processor->outputGainTarget(), 1.0);
    processor->applyParam(kOutputGainId, 1.0f);
    EXPECT_DOUBLE_EQ(processor->outputGainTarget(), std::pow(10.0, 24.0 / 20.0));
    // A value that is not a number changes neither the table nor the gain.
    processor->applyParam(kOutputGainId, std::nanf(""));
    EXPECT_EQ(processor->valueTable().get(kOutputGainId), 1.0f);
    EXPECT_DOUBLE_EQ(processor->outputGainTarget(), std::pow(10.0, 24.0 / 20.0));
}

TEST_F(ProcessorTest, ValuesFromTheHostWaitForTheNextBlockWhileActive) {
    ASSERT_EQ(instance.setupProcessing(48000.0, 64), kResultOk);
    processor->applyParamFromHost(kOutputGainId, 0.0f);  // inactive: at once
    EXPECT_DOUBLE_EQ(processor->outputGainTarget(), std::pow(10.0, -24.0 / 20.0));

    ASSERT_TRUE(instance.start());
    processor->applyParamFromHost(kOutputGainId, 0.5f);
    EXPECT_EQ(processor->valueTable().get(kOutputGainId), 0.5f);
    EXPECT_NE(processor->outputGainTarget(), 1.0);
    instance.process(0);
    EXPECT_EQ(processor->outputGainTarget(), 1.0);

    // Stopping applies what came after the last block.
    processor->applyParamFromHost(kOutputGainId, 1.0f);
    instance.stop();
    EXPECT_DOUBLE_EQ(processor->outputGainTarget(), std::pow(10.0, 24.0 / 20.0));
}

}  // namespace
}  // namespace CorvaneEQ
