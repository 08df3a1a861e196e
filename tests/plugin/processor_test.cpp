// The processor component driven in process, where its internals can be
// looked at: messages, bus masks and the application of parameter values.
#include "plugin/processor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "engine/level_meters.h"
#include "engine/output_gain.h"
#include "feature/feature_registry.h"
#include "host/parameter_changes.h"
#include "host/plugin_instance.h"
#include "params/param_ids.h"
#include "platform/clock.h"
#include "plugin/message_ids.h"
#include "plugin/plugin_ids.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "tests/support/fake_features.h"
#include "tests/support/in_process_plugin.h"
#include "tests/support/processor_test_view.h"
#include "tests/support/recording_connection.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ {
namespace {

// A fresh fixture, and so a fresh plugin, is built for each test. A failed ASSERT in SetUp makes
// the framework skip the test body, so the tests can use the processor without checking that
// creation worked.
class ProcessorTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(plugin.create()); }

    test::InProcessPlugin plugin;
    host::PluginInstance& instance = plugin.instance;
    // A reference to the pointer, not a copy of it: the member is bound while the fixture is
    // constructed, before SetUp calls create(), and a copy would keep the value from that earlier
    // moment.
    CorvaneEQProcessor*& processor = plugin.processor;
};

TEST_F(ProcessorTest, SoloBandTakesOnlyBandsZeroToTwentyThree) {
    struct Case {
        const char* what;
        bool withAttribute;
        // Kept at 64 bits so that a narrowing before the range check would show. Cut to 32 bits,
        // 2^32 becomes 0 and 2^32 + 5 becomes 5, both valid bands; the expected -1 requires the
        // check to see the full value.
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
        ASSERT_EQ(processor->notify(test::makeSoloBandMessage(7)), kResultOk);
        ASSERT_EQ(ProcessorTestView::soloBand(*processor), 7);

        // An out-of-range or absent band is still an accepted message: it returns kResultOk and
        // clears the solo to -1 rather than leaving band 7 in place.
        auto message = test::makeMessage(kSoloBandMessage);
        if (c.withAttribute) message->getAttributes()->setInt("band", c.band);
        EXPECT_EQ(processor->notify(message), kResultOk);
        EXPECT_EQ(ProcessorTestView::soloBand(*processor), c.expected);
    }
    // A null message has to be turned down, but the test leaves open which failure code is
    // returned.
    EXPECT_NE(processor->notify(nullptr), kResultOk);
}

TEST_F(ProcessorTest, SidechainBussesSetAndClearTheirOwnMaskBit) {
    // Reads the mask held by the shared EqLiveData instance, which is separate from the
    // processor's own. Single bits of it are tested below, not the whole value, because other
    // processors may write to the same mask.
    auto processWide = [] { return EqLiveData::instance().sidechainActiveMask().load(); };
    EXPECT_EQ(ProcessorTestView::sidechainMask(*processor), 0);
    EXPECT_EQ(instance.activateBus(kAudio, kInput, 3, true), kResultOk);
    // Input bus 0 is the main one, so sidechain bus n owns bit n - 1: bus 3 gives bit 2, which is
    // 0b100, and bus 8 below gives bit 7.
    EXPECT_EQ(ProcessorTestView::sidechainMask(*processor), 0b100);
    EXPECT_TRUE(processWide() & 0b100);
    EXPECT_EQ(instance.activateBus(kAudio, kInput, 8, true), kResultOk);
    EXPECT_EQ(ProcessorTestView::sidechainMask(*processor), 0b10000100);
    EXPECT_EQ(instance.activateBus(kAudio, kInput, 3, false), kResultOk);
    // Clearing bus 3 has to remove its bit alone; bit 7 of the still active bus 8 stays, here and
    // in the shared mask.
    EXPECT_EQ(ProcessorTestView::sidechainMask(*processor), 0b10000000);
    EXPECT_FALSE(processWide() & 0b100);
    EXPECT_TRUE(processWide() & 0b10000000);
    // The main busses, event busses and busses that do not exist leave it.
    instance.activateBus(kAudio, kInput, 0, false);
    instance.activateBus(kAudio, kOutput, 0, true);
    instance.activateBus(kEvent, kInput, 0, true);
    // Bus 8 already holds the top bit of the eight, so bus 9 has none to take; the call must fail
    // and leave the mask unchanged.
    EXPECT_NE(instance.activateBus(kAudio, kInput, 9, true), kResultOk);
    EXPECT_EQ(ProcessorTestView::sidechainMask(*processor), 0b10000000);
}

TEST_F(ProcessorTest, CentredOutputGainIsExactlyUnity) {
    ProcessorTestView::applyParam(*processor, kOutputGainId, 0.0f);
    // The normalised value maps to decibels in a straight line, 48 * v - 24, and then to a factor
    // of 10^(dB/20). The ends 0 and 1 therefore give -24 dB and +24 dB.
    EXPECT_DOUBLE_EQ(ProcessorTestView::outputGainTarget(*processor), std::pow(10.0, -24.0 / 20.0));
    ProcessorTestView::applyParam(*processor, kOutputGainId, 0.5f);
    // Compared exactly, while its neighbours allow a few units in the last place. At the centre
    // the gain must be 1.0 to the bit, so that multiplying by it leaves samples unchanged.
    EXPECT_EQ(ProcessorTestView::outputGainTarget(*processor), 1.0);
    ProcessorTestView::applyParam(*processor, kOutputGainId, 1.0f);
    EXPECT_DOUBLE_EQ(ProcessorTestView::outputGainTarget(*processor), std::pow(10.0, 24.0 / 20.0));
    // A value that is not a number changes neither the table nor the gain.
    ProcessorTestView::applyParam(*processor, kOutputGainId, std::nanf(""));
    // The 1.0 from the previous valid call must survive. A stored NaN would fail here, since it
    // compares unequal to everything.
    EXPECT_EQ(ProcessorTestView::valueTable(*processor).get(kOutputGainId), 1.0f);
    EXPECT_DOUBLE_EQ(ProcessorTestView::outputGainTarget(*processor), std::pow(10.0, 24.0 / 20.0));
}

// A host value has two destinations with different timing: the value table takes it at once, while
// the gain target follows at once only when the processor is inactive, and otherwise at the next
// block or on stop.
TEST_F(ProcessorTest, ValuesFromTheHostWaitForTheNextBlockWhileActive) {
    ASSERT_EQ(instance.setupProcessing(48000.0, 64), kResultOk);
    ProcessorTestView::applyParamFromHost(*processor, kOutputGainId, 0.0f);  // inactive: at once
    EXPECT_DOUBLE_EQ(ProcessorTestView::outputGainTarget(*processor), std::pow(10.0, -24.0 / 20.0));

    ASSERT_TRUE(instance.start());
    ProcessorTestView::applyParamFromHost(*processor, kOutputGainId, 0.5f);
    // The table already holds 0.5 although the gain target still stands at the -24 dB set before
    // the start; the two differ on purpose until a block runs.
    EXPECT_EQ(ProcessorTestView::valueTable(*processor).get(kOutputGainId), 0.5f);
    EXPECT_NE(ProcessorTestView::outputGainTarget(*processor), 1.0);
    // A block of zero samples is enough to apply waiting values, so a host that only flushes
    // parameters gets them through as well.
    instance.process(0);
    EXPECT_EQ(ProcessorTestView::outputGainTarget(*processor), 1.0);

    // Stopping applies what came after the last block.
    ProcessorTestView::applyParamFromHost(*processor, kOutputGainId, 1.0f);
    instance.stop();
    EXPECT_DOUBLE_EQ(ProcessorTestView::outputGainTarget(*processor), std::pow(10.0, 24.0 / 20.0));
}

}  // namespace
}  // namespace CorvaneEQ

namespace CorvaneEQ {
namespace {

// Follows instance ids through creation, termination and connection. Ids are compared relative to
// the first one, since other tests in the same run may already have used some.
TEST(ProcessorInstancesTest, IdsComeFromTheTapsDirectoryAndTravelOnConnect) {
    IPtr<IPluginFactory> factory = owned(GetPluginFactory());
    host::HostContext context;
    TUID cid;
    kProcessorClassId.toTUID(cid);
    // createInstance hands over a reference that the caller must release. owned() adopts it
    // without adding another, so the smart pointer's release balances it.
    auto make = [&] {
        IComponent* component = nullptr;
        factory->createInstance(cid, IComponent::iid, reinterpret_cast<void**>(&component));
        EXPECT_NE(component, nullptr);
        EXPECT_EQ(component->initialize(&context), kResultOk);
        return owned(component);
    };
    auto idOf = [](IComponent* component) {
        // The cast from the interface to the concrete class works because the factory is called in
        // process, which gives the test view access to the object itself.
        return ProcessorTestView::instanceId(*dynamic_cast<CorvaneEQProcessor*>(component));
    };

    IPtr<IComponent> first = make();
    IPtr<IComponent> second = make();
    const std::uint64_t id = idOf(first);
    EXPECT_GE(id, 1u);
    EXPECT_EQ(idOf(second), id + 1);
    EXPECT_NE(EqInstanceTapsDirectory::instance().find(id), nullptr);
    first->terminate();
    // Termination takes the entry out of the directory even though the smart pointer still keeps
    // the component object alive.
    EXPECT_EQ(EqInstanceTapsDirectory::instance().find(id), nullptr);
    IPtr<IComponent> third = make();
    // A freed id is not handed out again: with the first instance gone, the third still gets id +
    // 2 and not id. A stale id can therefore not come to mean a different instance.
    EXPECT_EQ(idOf(third), id + 2);

    // Each sends its own id on connect, and the stereo layout.
    for (IComponent* component : {second.get(), third.get()}) {
        // A new peer for each component, so that the last message it recorded can only have come
        // from this connection.
        IPtr<test::RecordingConnection> peer = owned(new test::RecordingConnection);
        FUnknownPtr<IConnectionPoint> connection(component);
        ASSERT_EQ(connection->connect(peer), kResultOk);
        EXPECT_EQ(peer->lastInt(kInstanceIdMessage, "id"), static_cast<int64>(idOf(component)));
        EXPECT_EQ(peer->lastInt(kSurroundLayoutMessage, "arrangement"), static_cast<int64>(SpeakerArr::kStereo));
        // The connection is taken down while both ends still exist, and only then is the component
        // terminated.
        connection->disconnect(peer);
        component->terminate();
    }
}

// Adds a 48 kHz set-up with blocks of up to 512 samples. Processing is not started here, because
// tests that need a sidechain activate its bus first and then call start() themselves.
class ProcessorMetersTest : public ProcessorTest {
protected:
    void SetUp() override {
        ProcessorTest::SetUp();
        ASSERT_EQ(instance.setupProcessing(48000.0, 512), kResultOk);
    }
    // Reads the published atomic value in decibels, as a reader outside the processor would, and
    // not the meter's internal state.
    float meter(int index) {
        return ProcessorTestView::liveData(*processor).levelMeters()[static_cast<std::size_t>(index)].load();
    }
};

TEST_F(ProcessorMetersTest, MetersRiseAtOnceAndFallWithPointThreeSeconds) {
    // Bus 2 is the second sidechain, hence index 1 in the meter lookups and bit 1 in the mask
    // below.
    ASSERT_EQ(instance.activateBus(kAudio, kInput, 2, true), kResultOk);
    ASSERT_TRUE(instance.start());
    std::fill_n(instance.input(0, 0), 512, 0.0f);
    std::fill_n(instance.input(0, 1), 512, 0.0f);
    // The peak sits on the first sample, leaving the longest possible fall, 511 samples, inside
    // one block.
    instance.input(0, 0)[0] = 1.0f;
    std::fill_n(instance.input(2, 0), 512, 0.5f);
    std::fill_n(instance.input(2, 1), 512, 0.25f);
    ASSERT_EQ(instance.process(512), kResultOk);

    // A full-scale sample, then 511 silent ones falling toward -120 dB.
    const double fall = std::exp(-1.0 / (0.3 * 48000.0));
    // The fall is exponential in decibels, toward -120, with a time constant of 0.3 s or 14400
    // samples. After 511 samples exp(-511/14400) is about 0.965, so the meter reads about -120 +
    // 115.8 = -4.2 dB.
    const double decayed = -120.0 + 120.0 * std::pow(fall, 511);
    EXPECT_NEAR(meter(EqLiveData::kMeterInputLeft), decayed, 1e-3);
    // The output gain is at its default of unity and the bands are flat, so the output meter has
    // to trace the same curve as the input.
    EXPECT_NEAR(meter(EqLiveData::kMeterOutputLeft), decayed, 1e-3);
    EXPECT_NEAR(meter(EqLiveData::kMeterInputRight), -120.0, 1e-3);
    // A constant level gives the meter nothing to fall from: 0.5 reads about -6.02 dB and 0.25
    // about -12.04 dB at the end of the block.
    EXPECT_NEAR(meter(EqLiveData::sidechainMeterLeft(1)), 20.0 * std::log10(0.5), 1e-4);
    EXPECT_NEAR(meter(EqLiveData::sidechainMeterRight(1)), 20.0 * std::log10(0.25), 1e-4);
    EXPECT_NEAR(meter(EqLiveData::sidechainMeterLeft(0)), -120.0, 1e-3);
    EXPECT_TRUE(EqLiveData::instance().sidechainActiveMask().load() & 0b10);
}

// A tap records only until a deadline that its watcher sets in clock milliseconds. The manual
// clock keeps time still between steps, so expiry does not depend on how fast the test runs.
TEST_F(ProcessorMetersTest, TapsRecordOnlyWhileWatched) {
    platform::ManualClock clock(5'000'000'000);  // 5000 ms
    platform::ScopedClock scoped(clock);
    EqInstanceTaps& taps = ProcessorTestView::instanceTaps(*processor);
    ASSERT_TRUE(instance.start());
    // Takes the write counters of all six rings. A ring that was not written keeps its counter, so
    // comparing two snapshots shows which rings recorded and how many samples.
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
    // Only the output pair, rings 2 and 3, was asked for; the input ring must stay where it was.
    EXPECT_EQ(now[0], before[0]);
    EXPECT_EQ(now[2], before[2] + 512);
    EXPECT_EQ(now[3], before[3] + 512);
    // The clock now reads exactly 8000 ms, equal to the deadline. No further samples may be
    // recorded, so the deadline itself already counts as expired.
    clock.advanceMs(3000);  // the deadline has passed
    instance.process(512);
    EXPECT_EQ(counters(), now);
}

TEST_F(ProcessorMetersTest, MetersRingsAndTapsFollowEverySampleInPlaceOrNot) {
    // Blocks of assorted sizes, processed in place and not, while the output
    // gain ramps, a sidechain plays and an editor watches every tap. The
    // oracles, sample by sample: meters fed the input, sidechain and output
    // floats one at a time; the output as the input times the one-pole
    // ramp; rings and taps holding exactly the samples of the block.
    platform::ManualClock clock(5'000'000'000);
    platform::ScopedClock scoped(clock);
    ASSERT_EQ(instance.activateBus(kAudio, kInput, 2, true), kResultOk);
    ASSERT_TRUE(instance.start());
    EqInstanceTaps& taps = ProcessorTestView::instanceTaps(*processor);
    // The deadline lies at 65000 ms and the clock is not advanced in this test, so all the taps
    // stay open for every block.
    for (EqTap tap : {EqTap::Input, EqTap::Output, EqTap::Sidechain}) taps.setDeadlineMs(tap, 5000 + 60'000);
    EqLiveData& live = ProcessorTestView::liveData(*processor);

    // The reference meters publish into live data of their own; sharing the processor's would
    // overwrite the very values they are compared with.
    auto referenceLive = std::make_unique<EqLiveData>();
    EqLevelMeters reference(*referenceLive);
    reference.setSampleRate(48000.0);
    EqOutputGain ramp;
    // The share of the remaining distance covered per sample: 1 - exp(-100/48000) is about
    // 0.00208, a time constant of 480 samples or 10 ms. It has to match the processor's own ramp
    // for the exact comparisons to hold.
    ramp.coefficient = 1.0 - std::exp(-100.0 / 48000.0);

    std::mt19937 rng(21);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    // Sizes sit on and around 256, with very short and full blocks between them, so that any work
    // done in chunks meets whole, partial and single-sample remainders while state carries over
    // from block to block.
    const int sizes[] = {512, 1, 255, 256, 257, 100, 512, 3, 511};
    std::vector<float> mainL(512), mainR(512), sideL(512), sideR(512), outL(512), outR(512);
    host::ParameterChanges changes;
    changes.add(kOutputGainId, 0.25);  // -12 dB
    int block = 0;
    for (int size : sizes) {
        SCOPED_TRACE(block);
        const bool inPlace = block % 2 == 1;
        for (int i = 0; i < size; ++i) {
            // Forty loud samples are followed by eighty at a hundredth of the level: i = 0 to 39
            // is loud, 40 to 119 quiet, 120 loud again. The meters must therefore both rise and
            // fall within a block.
            const float burst = (i / 40) % 3 == 0 ? 1.0f : 0.01f;
            mainL[static_cast<std::size_t>(i)] = i == 0 ? 1.0f : burst * uniform(rng);
            mainR[static_cast<std::size_t>(i)] = i == 0 ? -1.0f : 0.3f * uniform(rng);
            sideL[static_cast<std::size_t>(i)] = i == 0 ? 1.0f : 0.5f * uniform(rng);
            sideR[static_cast<std::size_t>(i)] = i == 0 ? 1.0f : 0.0f;
        }
        // Copied before processing, since an in-place block overwrites the main buffers with the
        // output and the oracles below still need the dry input.
        const std::vector<float> inL(mainL.begin(), mainL.begin() + size), inR(mainR.begin(), mainR.begin() + size);

        float* mainChannels[2] = {mainL.data(), mainR.data()};
        float* sideChannels[2] = {sideL.data(), sideR.data()};
        float* outChannels[2] = {outL.data(), outR.data()};
        AudioBusBuffers ins[2]{}, out{};
        ins[0].numChannels = 2;
        ins[0].channelBuffers32 = mainChannels;
        ins[1].numChannels = 2;
        ins[1].channelBuffers32 = sideChannels;
        out.numChannels = 2;
        // In place means that input and output share the same channel buffers. The output vectors
        // are then left alone, and the results are read from the main ones.
        out.channelBuffers32 = inPlace ? mainChannels : outChannels;
        ProcessData data;
        data.numSamples = size;
        data.symbolicSampleSize = kSample32;
        data.numInputs = 2;
        data.inputs = ins;
        data.numOutputs = 1;
        data.outputs = &out;
        // The gain change arrives with the first block only; later blocks continue the ramp toward
        // the same target.
        data.inputParameterChanges = block == 0 ? &changes : nullptr;
        const std::uint64_t ringLeftBefore = live.outputRingLeft().writeCounter();
        const std::uint64_t ringRightBefore = live.outputRingRight().writeCounter();
        std::array<std::uint64_t, EqInstanceTaps::kRingCount> tapsBefore{};
        for (int r = 0; r < EqInstanceTaps::kRingCount; ++r)
            tapsBefore[static_cast<std::size_t>(r)] = taps.ring(r).writeCounter();
        ASSERT_EQ(processor->process(data), kResultOk);
        // Read after the call because the parameter change is applied inside it. Taken earlier,
        // the reference ramp would spend the first block heading for the old target.
        ramp.target = ProcessorTestView::outputGainTarget(*processor);

        const float* resultL = inPlace ? mainL.data() : outL.data();
        const float* resultR = inPlace ? mainR.data() : outR.data();
        for (int i = 0; i < size; ++i) {
            // Called once per sample and shared by both channels. A second call for the right
            // channel would move the ramp twice as fast as the processor's.
            const double g = ramp.next();
            // Exact equality, so the arithmetic must match too: the product is formed in double
            // and rounded to float once.
            ASSERT_EQ(resultL[i], static_cast<float>(inL[static_cast<std::size_t>(i)] * g)) << i;
            ASSERT_EQ(resultR[i], static_cast<float>(inR[static_cast<std::size_t>(i)] * g)) << i;
            reference.updateMeter(EqLiveData::kMeterInputLeft, inL[static_cast<std::size_t>(i)]);
            reference.updateMeter(EqLiveData::kMeterInputRight, inR[static_cast<std::size_t>(i)]);
            reference.updateMeter(EqLiveData::kMeterOutputLeft, resultL[i]);
            reference.updateMeter(EqLiveData::kMeterOutputRight, resultR[i]);
            // Silent sidechains are fed zeros instead of being skipped, because a meter's state
            // also moves on silence. Index 1 is the bus activated above.
            for (int k = 0; k < kSidechainBusCount; ++k) {
                reference.updateMeter(EqLiveData::sidechainMeterLeft(k),
                                      k == 1 ? sideL[static_cast<std::size_t>(i)] : 0.0);
                reference.updateMeter(EqLiveData::sidechainMeterRight(k),
                                      k == 1 ? sideR[static_cast<std::size_t>(i)] : 0.0);
            }
        }
        for (int k = 0; k < EqLevelMeters::kCount; ++k) {
            // Checks the meter state itself, then the value published from it, so a meter that is
            // right but not published still fails.
            ASSERT_EQ(ProcessorTestView::meters(*processor).meter(k), reference.meter(k)) << "meter " << k;
            ASSERT_EQ(live.levelMeters()[static_cast<std::size_t>(k)].load(),
                      referenceLive->levelMeters()[static_cast<std::size_t>(k)].load());
        }

        // The rings: the block's samples at the counter's positions.
        const auto holds = [&](const EqTapRing& ring, std::uint64_t before, const float* expected) {
            if (ring.writeCounter() != before + static_cast<std::uint64_t>(size)) return false;
            for (int i = 0; i < size; ++i)
                if (ring.sampleAt(before + static_cast<std::uint64_t>(i)) != expected[i]) return false;
            return true;
        };
        EXPECT_TRUE(holds(live.outputRingLeft(), ringLeftBefore, resultL));
        EXPECT_TRUE(holds(live.outputRingRight(), ringRightBefore, resultR));
        // The order follows the ring numbers: input pair, output pair, sidechain pair. The input
        // rings must hold the signal before the gain, even when the block was processed in place.
        const float* tapped[EqInstanceTaps::kRingCount] = {inL.data(), inR.data(),   resultL,
                                                           resultR,    sideL.data(), sideR.data()};
        for (int r = 0; r < EqInstanceTaps::kRingCount; ++r)
            EXPECT_TRUE(holds(taps.ring(r), tapsBefore[static_cast<std::size_t>(r)], tapped[r])) << "tap ring " << r;
        ++block;
    }
    EXPECT_NE(ramp.current, 1.0);  // the ramp was under way throughout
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
        // In the mixed 5.1 case the left side sees L 0.1, C 0.2, LFE 0 and Ls 0.3, so 0.3 wins;
        // the right sees R 0.9, C 0.2, LFE 0 and Rs 0.05, so 0.9 wins. The peaks are compared, not
        // summed.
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
        // The arrangement is changed while processing is stopped, which is why each case sets up
        // and starts again and ends with stop().
        ASSERT_EQ(instance.setBusArrangements({c.layout}, c.layout), kResultOk);
        ASSERT_EQ(instance.setupProcessing(48000.0, 512), kResultOk);
        ASSERT_TRUE(instance.start());
        // Long enough for any earlier level to fall far below.
        for (int block = 0; block < 400; ++block) {
            for (int ch = 0; ch < instance.inputChannels(0); ++ch)
                std::fill_n(instance.input(0, ch), 512, c.levels[static_cast<std::size_t>(ch)]);
            ASSERT_EQ(instance.process(512), kResultOk);
        }
        // 400 blocks of 512 samples last about 4.27 s, some 14 time constants of 0.3 s, so a level
        // left by the previous case has fallen to nearly -120 dB.
        const double floorDb = -100.0;  // what a meter shows after 4 s of silence, at most
        // A silent side is only bounded from above, since its fall approaches -120 without a fixed
        // end value; a side with signal must match closely.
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

namespace CorvaneEQ {
namespace {

// A block of the main busses alone.
ProcessData mainBusBlock(AudioBusBuffers& in, AudioBusBuffers& out, int32 samples) {
    // The block keeps pointers to the two bus structures, so both must outlive it. Fields not set
    // here keep the ProcessData defaults: 32-bit samples and no parameter changes or events.
    ProcessData data;
    data.numSamples = samples;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &in;
    data.outputs = &out;
    return data;
}

// A part that keeps the block contexts it is handed.
class ContextRecorder : public EqProcessorFeature {
public:
    // Only a reference to the list is kept, so the list has to outlive the processor that owns
    // this part.
    explicit ContextRecorder(std::vector<std::pair<char, BlockContext>>& calls) : calls_(calls) {}
    void beginBlock(const BlockContext& c) override { calls_.emplace_back('b', c); }
    void endBlock(const BlockContext& c) override { calls_.emplace_back('e', c); }

private:
    std::vector<std::pair<char, BlockContext>>& calls_;
};

// Registers a recording part and sends blocks with differing channel counts through one active
// processor. Each block must produce one begin and one end, in that order, whose input pointers
// show how the channels were presented.
TEST(ProcessorPartsTest, EveryStereoBlockBeginsAndEndsWhateverChannelsTheBussesCarry) {
    std::vector<std::pair<char, BlockContext>> calls;
    FeatureRegistry registry([](const std::string&) {});
    FeatureDescriptor recorder;
    recorder.name = "recorder";
    // The list is captured by reference and declared before the registry and the processor. Locals
    // are destroyed in reverse order, so it is still there when they go.
    recorder.makeProcessorPart = [&calls](EqProcessorServices&) { return std::make_unique<ContextRecorder>(calls); };
    registry.add(recorder);

    IPtr<CorvaneEQProcessor> processor = owned(new CorvaneEQProcessor(registry));
    ASSERT_EQ(processor->initialize(nullptr), kResultOk);
    ProcessSetup setup{kRealtime, kSample32, 64, 48000.0};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(processor->setActive(true), kResultOk);

    constexpr int32 kSamples = 16;
    std::array<std::array<float, kSamples>, 2> in{}, out{};
    // The left channel repeats 0, 0.25, 0.5, 0.75 while the right stays zero, which makes a
    // swapped or duplicated channel visible.
    for (int32 n = 0; n < kSamples; ++n) in[0][static_cast<std::size_t>(n)] = 0.25f * static_cast<float>(n % 4);
    std::array<float*, 2> inPointers{in[0].data(), in[1].data()}, outPointers{out[0].data(), out[1].data()};

    struct Case {
        const char* what;
        int32 inChannels, outChannels;
        const float* left;
        const float* right;
    } const cases[] = {
        {"two channels", 2, 2, in[0].data(), in[1].data()},
        {"one channel: the parts see it in both halves", 1, 1, in[0].data(), in[0].data()},
        {"one channel in, two out", 1, 2, in[0].data(), in[0].data()},
        {"no channel", 0, 0, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        calls.clear();
        // No input sample is 9, so an output channel that the processor should have filled or
        // silenced but did not touch shows up.
        for (auto& channel : out) channel.fill(9.0f);
        AudioBusBuffers inBus, outBus;
        inBus.numChannels = c.inChannels;
        // The pointer array has two entries in every case; numChannels alone tells how many of
        // them count.
        inBus.channelBuffers32 = inPointers.data();
        outBus.numChannels = c.outChannels;
        outBus.channelBuffers32 = outPointers.data();
        ProcessData data = mainBusBlock(inBus, outBus, kSamples);
        ASSERT_EQ(processor->process(data), kResultOk);

        ASSERT_EQ(calls.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(calls[i].first, i == 0 ? 'b' : 'e');
            EXPECT_EQ(calls[i].second.numSamples, kSamples);
            // Addresses are compared, not contents: the parts must get the host's own buffers.
            // With one input channel both pointers are the same, and with none both are null.
            EXPECT_EQ(calls[i].second.inputLeft, c.left);
            EXPECT_EQ(calls[i].second.inputRight, c.right);
        }
        // Flat bands at unity gain: the channels that exist pass, the
        // others are silence.
        for (int32 ch = 0; ch < c.outChannels; ++ch)
            for (int32 n = 0; n < kSamples; ++n)
                EXPECT_EQ(out[static_cast<std::size_t>(ch)][static_cast<std::size_t>(n)],
                          ch < c.inChannels ? in[static_cast<std::size_t>(ch)][static_cast<std::size_t>(n)] : 0.0f);
    }
    processor->setActive(false);
    processor->terminate();
}

TEST(ProcessorPartsTest, ArrangementsBeforeInitializeAreRefused) {
    IPtr<CorvaneEQProcessor> processor = owned(new CorvaneEQProcessor());
    std::array<Vst::SpeakerArrangement, 3> inputs{SpeakerArr::k51, SpeakerArr::kStereo, SpeakerArr::kStereo};
    Vst::SpeakerArrangement output = SpeakerArr::k51;
    EXPECT_EQ(processor->setBusArrangements(inputs.data(), 3, &output, 1), kResultFalse);
    // A refused call must leave no trace: the plan is still stereo and no extra lanes exist.
    EXPECT_EQ(ProcessorTestView::lanePlan(*processor).arrangement, SpeakerArr::kStereo);
    EXPECT_TRUE(ProcessorTestView::lanes(*processor).empty());
}

TEST(ProcessorPartsTest, AProcessorInitialisedAgainStartsOverWithItsDefaults) {
    IPtr<CorvaneEQProcessor> processor = owned(new CorvaneEQProcessor());
    ASSERT_EQ(processor->initialize(nullptr), kResultOk);
    std::array<Vst::SpeakerArrangement, 1> inputs{SpeakerArr::k51};
    Vst::SpeakerArrangement output = SpeakerArr::k51;
    ASSERT_EQ(processor->setBusArrangements(inputs.data(), 1, &output, 1), kResultOk);
    ASSERT_EQ(processor->activateBus(kAudio, kInput, 2, true), kResultOk);
    ProcessorTestView::applyParam(*processor, kPhaseModeId, 1.0f);
    ProcessorTestView::applyParam(*processor, kOutputGainId, 1.0f);
    ProcessorTestView::applyParam(*processor, bandParamId(kBandBase, 0, kBandEnabled), 1.0f);
    // These asserts make sure that the state really has left its defaults; otherwise the checks
    // after the second initialize would prove nothing.
    ASSERT_TRUE(ProcessorTestView::bandEngine(*processor).band(0).enabled);
    ASSERT_GT(processor->getLatencySamples(), 0u);

    processor->terminate();
    // The same object is initialised again, so whatever terminate() and initialize() fail to reset
    // would carry over from the 5.1 set-up.
    ASSERT_EQ(processor->initialize(nullptr), kResultOk);
    // As the busses are declared anew: stereo, no sidechain active.
    EXPECT_EQ(ProcessorTestView::lanePlan(*processor).arrangement, SpeakerArr::kStereo);
    EXPECT_TRUE(ProcessorTestView::lanes(*processor).empty());
    EXPECT_EQ(ProcessorTestView::sidechainMask(*processor), 0);
    // The engines agree with the table's defaults and the latency.
    EXPECT_FALSE(ProcessorTestView::linearPhaseOn(*processor));
    EXPECT_EQ(processor->getLatencySamples(), 0u);
    EXPECT_EQ(ProcessorTestView::outputGainTarget(*processor), 1.0);
    EXPECT_FALSE(ProcessorTestView::bandEngine(*processor).band(0).enabled);
    processor->terminate();
    // The shared mask outlives this processor. Bit 1 belongs to bus 2, activated above, and is
    // cleared here so that it does not reach later tests in the same process. The argument is the
    // sidechain index, not the bus number.
    EqLiveData::instance().setSidechainActive(1, false);
}

TEST(ProcessorPartsTest, LanePartsStartAsCopiesHearAcceptedMessagesAndAddNoLatency) {
    test::Log log;
    auto registry = test::makeFakeRegistry(log);
    IPtr<CorvaneEQProcessor> processor = owned(new CorvaneEQProcessor(*registry));
    ASSERT_EQ(processor->initialize(nullptr), kResultOk);
    // Set while no lanes exist yet, so they can only learn the value by being given it when the
    // arrangement creates them.
    ProcessorTestView::applyParam(*processor, 7000, 0.5f);
    // Emptied here so that the counts below cover only what creating the lanes caused.
    log.clear();
    std::array<Vst::SpeakerArrangement, 1> inputs{SpeakerArr::k51};
    Vst::SpeakerArrangement output = SpeakerArr::k51;
    ASSERT_EQ(processor->setBusArrangements(inputs.data(), 1, &output, 1), kResultOk);
    ASSERT_EQ(ProcessorTestView::lanes(*processor).size(), 3u);
    const auto count = [&log](const std::string& entry) { return std::count(log.begin(), log.end(), entry); };
    // Every lane: the processor's value of each feature parameter, then the
    // main part's bytes read as a version-8 state.
    EXPECT_EQ(count(test::fmt("alpha.parameterChanged(%g,%g)", 7000, 0.5)), 3);
    EXPECT_EQ(count("alpha.readComponentState(v3:161;162;)"), 3);
    EXPECT_EQ(count("delta.componentStateMissing(8)"), 3);
    // setupProcessing has not been called in this test, so 48000 and 1024 are the values the
    // processor starts with.
    EXPECT_EQ(count("alpha.prepare(48000,1024)"), 3);

    // A message the main path's beta takes reaches every lane's parts too.
    log.clear();
    IPtr<IMessage> message = test::makeMessage("Fake.Message");
    EXPECT_EQ(processor->notify(message), kResultOk);
    // One call on the main path and one in each of the three lanes.
    EXPECT_EQ(count("beta.notify(message)"), 4);
    EXPECT_EQ(count("delta.notify(message)"), 0);

    // Only the main path's parts count: alpha 3 and beta 5.
    EXPECT_EQ(processor->getLatencySamples(), 8u);
    processor->terminate();
}

TEST(ProcessorPartsTest, ABusOfOneChannelTakesTheGainTargetAtOnceAndLeavesTheMeters) {
    IPtr<CorvaneEQProcessor> processor = owned(new CorvaneEQProcessor());
    ASSERT_EQ(processor->initialize(nullptr), kResultOk);
    ProcessSetup setup{kRealtime, kSample32, 64, 48000.0};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(processor->setActive(true), kResultOk);
    // +24 dB after the set-up: the stereo chain would ramp toward it.
    ProcessorTestView::applyParam(*processor, kOutputGainId, 1.0f);
    const double gain = ProcessorTestView::outputGainTarget(*processor);
    ASSERT_NEAR(gain, std::pow(10.0, 24.0 / 20.0), 1e-12);

    constexpr int32 kSamples = 32;
    std::array<float, kSamples> in{}, out{};
    // Runs from -0.16 to 0.15 in steps of 0.01, so both signs pass through the gain.
    for (int32 n = 0; n < kSamples; ++n) in[static_cast<std::size_t>(n)] = 0.01f * static_cast<float>(n - 16);
    float* inPointer = in.data();
    float* outPointer = out.data();
    AudioBusBuffers inBus, outBus;
    inBus.numChannels = outBus.numChannels = 1;
    inBus.channelBuffers32 = &inPointer;
    outBus.channelBuffers32 = &outPointer;
    ProcessData data = mainBusBlock(inBus, outBus, kSamples);
    std::vector<float> metersBefore;
    // A snapshot of every published meter; the one-channel block must leave each value exactly as
    // it was.
    for (const auto& meter : ProcessorTestView::liveData(*processor).levelMeters())
        metersBefore.push_back(meter.load());
    ASSERT_EQ(processor->process(data), kResultOk);
    for (int32 n = 0; n < kSamples; ++n)
        EXPECT_EQ(out[static_cast<std::size_t>(n)], static_cast<float>(in[static_cast<std::size_t>(n)] * gain)) << n;
    std::vector<float> metersAfter;
    for (const auto& meter : ProcessorTestView::liveData(*processor).levelMeters()) metersAfter.push_back(meter.load());
    EXPECT_EQ(metersAfter, metersBefore);
    processor->setActive(false);
    processor->terminate();
}

}  // namespace
}  // namespace CorvaneEQ
