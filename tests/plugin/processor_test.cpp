// The processor component driven in process, where its internals can be
// looked at: messages, bus masks and the application of parameter values.
#include "plugin/processor.h"

#include <gtest/gtest.h>

#include "host/plugin_instance.h"
#include "plugin/param_ids.h"
#include "plugin/plugin_ids.h"
#include "platform/clock.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "tests/support/in_process_plugin.h"
#include "tests/support/recording_connection.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ {
namespace {

class ProcessorTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(plugin.create()); }

    test::InProcessPlugin plugin;
    host::PluginInstance& instance = plugin.instance;
    CorvaneEQProcessor*& processor = plugin.processor;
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
    auto processWide = [] { return EqLiveData::instance().sidechainActiveMask().load(); };
    EXPECT_EQ(processor->sidechainMask(), 0);
    EXPECT_EQ(instance.activateBus(kAudio, kInput, 3, true), kResultOk);
    EXPECT_EQ(processor->sidechainMask(), 0b100);
    EXPECT_TRUE(processWide() & 0b100);
    EXPECT_EQ(instance.activateBus(kAudio, kInput, 8, true), kResultOk);
    EXPECT_EQ(processor->sidechainMask(), 0b10000100);
    EXPECT_EQ(instance.activateBus(kAudio, kInput, 3, false), kResultOk);
    EXPECT_EQ(processor->sidechainMask(), 0b10000000);
    EXPECT_FALSE(processWide() & 0b100);
    EXPECT_TRUE(processWide() & 0b10000000);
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

namespace CorvaneEQ {
namespace {

TEST(ProcessorInstances, IdsComeFromTheTapsDirectoryAndTravelOnConnect) {
    IPtr<IPluginFactory> factory = owned(GetPluginFactory());
    host::HostContext context;
    TUID cid;
    kProcessorClassId.toTUID(cid);
    auto make = [&] {
        IComponent* component = nullptr;
        factory->createInstance(cid, IComponent::iid, reinterpret_cast<void**>(&component));
        EXPECT_NE(component, nullptr);
        EXPECT_EQ(component->initialize(&context), kResultOk);
        return owned(component);
    };
    auto idOf = [](IComponent* component) { return dynamic_cast<CorvaneEQProcessor*>(component)->instanceId(); };

    IPtr<IComponent> first = make();
    IPtr<IComponent> second = make();
    const std::uint64_t id = idOf(first);
    EXPECT_GE(id, 1u);
    EXPECT_EQ(idOf(second), id + 1);
    EXPECT_NE(EqInstanceTapsDirectory::instance().find(id), nullptr);
    first->terminate();
    EXPECT_EQ(EqInstanceTapsDirectory::instance().find(id), nullptr);
    IPtr<IComponent> third = make();
    EXPECT_EQ(idOf(third), id + 2);

    // Each sends its own id on connect, and the stereo layout.
    for (IComponent* component : {second.get(), third.get()}) {
        IPtr<test::RecordingConnection> peer = owned(new test::RecordingConnection);
        FUnknownPtr<IConnectionPoint> connection(component);
        ASSERT_EQ(connection->connect(peer), kResultOk);
        EXPECT_EQ(peer->lastInt("CorvaneEQ.InstanceId", "id"), static_cast<int64>(idOf(component)));
        EXPECT_EQ(peer->lastInt("CorvaneEQ.SurroundLayout", "arrangement"), static_cast<int64>(SpeakerArr::kStereo));
        connection->disconnect(peer);
        component->terminate();
    }
}

class ProcessorMetersTest : public ProcessorTest {
protected:
    void SetUp() override {
        ProcessorTest::SetUp();
        ASSERT_EQ(instance.setupProcessing(48000.0, 512), kResultOk);
    }
    float meter(int index) { return EqLiveData::instance().levelMeters()[static_cast<std::size_t>(index)].load(); }
};

TEST_F(ProcessorMetersTest, MetersRiseAtOnceAndFallWithPointThreeSeconds) {
    ASSERT_EQ(instance.activateBus(kAudio, kInput, 2, true), kResultOk);
    ASSERT_TRUE(instance.start());
    std::fill_n(instance.input(0, 0), 512, 0.0f);
    std::fill_n(instance.input(0, 1), 512, 0.0f);
    instance.input(0, 0)[0] = 1.0f;
    std::fill_n(instance.input(2, 0), 512, 0.5f);
    std::fill_n(instance.input(2, 1), 512, 0.25f);
    ASSERT_EQ(instance.process(512), kResultOk);

    // A full-scale sample, then 511 silent ones falling toward -120 dB.
    const double fall = std::exp(-1.0 / (0.3 * 48000.0));
    const double decayed = -120.0 + 120.0 * std::pow(fall, 511);
    EXPECT_NEAR(meter(EqLiveData::kMeterInputLeft), decayed, 1e-3);
    EXPECT_NEAR(meter(EqLiveData::kMeterOutputLeft), decayed, 1e-3);
    EXPECT_NEAR(meter(EqLiveData::kMeterInputRight), -120.0, 1e-3);
    EXPECT_NEAR(meter(EqLiveData::sidechainMeterLeft(1)), 20.0 * std::log10(0.5), 1e-4);
    EXPECT_NEAR(meter(EqLiveData::sidechainMeterRight(1)), 20.0 * std::log10(0.25), 1e-4);
    EXPECT_NEAR(meter(EqLiveData::sidechainMeterLeft(0)), -120.0, 1e-3);
    EXPECT_TRUE(EqLiveData::instance().sidechainActiveMask().load() & 0b10);
}

TEST_F(ProcessorMetersTest, TapsRecordOnlyWhileWatched) {
    platform::ManualClock clock(5'000'000'000);  // 5000 ms
    platform::ScopedClock scoped(clock);
    EqInstanceTaps& taps = processor->instanceTaps();
    ASSERT_TRUE(instance.start());
    auto counters = [&] {
        std::array<std::uint64_t, 6> c{};
        for (int r = 0; r < 6; ++r) c[static_cast<std::size_t>(r)] = taps.ring(r).writeCounter();
        return c;
    };
    const auto before = counters();
    instance.process(512);
    EXPECT_EQ(counters(), before);  // nobody watches

    taps.setDeadlineMs(EqTap::Output, 5000 + 3000);
    instance.process(512);
    auto now = counters();
    EXPECT_EQ(now[0], before[0]);
    EXPECT_EQ(now[2], before[2] + 512);
    EXPECT_EQ(now[3], before[3] + 512);
    clock.advanceMs(3000);  // the deadline has passed
    instance.process(512);
    EXPECT_EQ(counters(), now);
}

}  // namespace
}  // namespace CorvaneEQ

namespace CorvaneEQ {
namespace {

TEST_F(ProcessorMetersTest, SurroundMetersShowTheLeftAndRightPeaksAndMonoBoth) {
    auto db = [](double x) { return 20.0 * std::log10(x); };
    struct Case {
        const char* what;
        Vst::SpeakerArrangement layout;
        std::vector<float> levels;  // per channel
        double left, right;         // the input meters, dB
    } const cases[] = {
        // 5.1: L R C LFE Ls Rs. Singles count on both sides.
        {"centre only", SpeakerArr::k51, {0, 0, 0.5f, 0, 0, 0}, db(0.5), db(0.5)},
        {"LFE only", SpeakerArr::k51, {0, 0, 0, 0.25f, 0, 0}, db(0.25), db(0.25)},
        {"Rs only", SpeakerArr::k51, {0, 0, 0, 0, 0, 0.25f}, -120.0, db(0.25)},
        {"the largest of the left members", SpeakerArr::k51, {0.1f, 0.9f, 0.2f, 0, 0.3f, 0.05f}, db(0.3), db(0.9)},
        {"mono: its channel on both", SpeakerArr::kMono, {0.125f}, db(0.125), db(0.125)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(instance.setBusArrangements({c.layout}, c.layout), kResultOk);
        ASSERT_EQ(instance.setupProcessing(48000.0, 512), kResultOk);
        ASSERT_TRUE(instance.start());
        // Long enough for any earlier level to fall far below.
        for (int block = 0; block < 400; ++block) {
            for (int ch = 0; ch < instance.inputChannels(0); ++ch)
                std::fill_n(instance.input(0, ch), 512, c.levels[static_cast<std::size_t>(ch)]);
            ASSERT_EQ(instance.process(512), kResultOk);
        }
        const double floorDb = -100.0;  // what a meter shows after 4 s of silence, at most
        auto expectMeter = [&](int index, double expected) {
            if (expected <= -120.0)
                EXPECT_LT(meter(index), floorDb) << index;
            else
                EXPECT_NEAR(meter(index), expected, 1e-3) << index;
        };
        expectMeter(EqLiveData::kMeterInputLeft, c.left);
        expectMeter(EqLiveData::kMeterInputRight, c.right);
        // A flat chain: the outputs read as the inputs.
        expectMeter(EqLiveData::kMeterOutputLeft, c.left);
        expectMeter(EqLiveData::kMeterOutputRight, c.right);
        instance.stop();
    }
}

}  // namespace
}  // namespace CorvaneEQ
