// The processor's bus arrangements and the surround lanes they bring:
// which layouts are taken, the lanes each gets, what a lane's parts see,
// and lanes built and destroyed over and over.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "feature/processor_services.h"
#include "host/plugin_instance.h"
#include "params/param_ids.h"
#include "params/value_mapping.h"
#include "plugin/message_ids.h"
#include "plugin/processor.h"
#include "plugin/surround_lane.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "tests/support/in_process_plugin.h"
#include "tests/support/processor_test_view.h"
#include "tests/support/recording_connection.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ {
namespace {

// Fixture that connects a recording peer to the component, so a test can check which messages a
// bus change sends and also that none was sent. Most tests change the layout through arrange() and
// then read the result back twice: from the processor's internals through ProcessorTestView, and
// from the busses as a host sees them through busArrangement().
class SurroundLanesTest : public ::testing::Test {
protected:
    // A fatal failure here makes googletest skip the test body, so the tests can use the processor
    // and the peer without checking them.
    void SetUp() override {
        ASSERT_TRUE(plugin.create(false));
        // owned() takes over the reference that new already holds; a plain IPtr assignment would
        // add a second one and leak the object.
        peer = owned(new test::RecordingConnection);
        FUnknownPtr<IConnectionPoint> connection(instance.component());
        ASSERT_EQ(connection->connect(peer), kResultOk);
    }
    // googletest runs this even when SetUp failed, so the connection point may be missing and is
    // tested before use.
    void TearDown() override {
        FUnknownPtr<IConnectionPoint> connection(instance.component());
        if (connection) connection->disconnect(peer);
    }

    tresult arrange(std::vector<Vst::SpeakerArrangement> inputs, Vst::SpeakerArrangement output) {
        return instance.setBusArrangements(inputs, output);
    }
    // The call's result is dropped. The value starts at 0, so a call that fails without writing
    // reads as an empty arrangement and does not match any real layout the tests expect.
    Vst::SpeakerArrangement busArrangement(BusDirection dir, int32 index) {
        Vst::SpeakerArrangement a = 0;
        instance.processor()->getBusArrangement(dir, index, a);
        return a;
    }
    // Sends the change in a process call of zero samples: the processor takes the value through
    // its normal parameter path, and no audio is rendered.
    void set(ParamId id, double value) {
        host::ParameterChanges changes;
        changes.add(id, value);
        instance.process(0, &changes);
    }

    // The two references below bind to members of plugin, so plugin must be declared before them.
    // processor refers to the pointer itself, not to what it points at: it is bound before SetUp
    // calls create() and still sees the pointer stored later.
    test::InProcessPlugin plugin;
    host::PluginInstance& instance = plugin.instance;
    CorvaneEQProcessor*& processor = plugin.processor;
    IPtr<test::RecordingConnection> peer;
};

// Four speakers, L, R, C and Ls. Ls has no partner here, so it gets a lane of its own: {L,R}, {C},
// {Ls}, three lanes.
constexpr Vst::SpeakerArrangement kLsOnly = SpeakerArr::kStereo | Vst::kSpeakerLs | Vst::kSpeakerC;

TEST_F(SurroundLanesTest, ArrangementsAreTakenOnlyWhenEveryRuleHolds) {
    const Vst::SpeakerArrangement st = SpeakerArr::kStereo;
    // 17 speakers: 7.1.4 and five more the table knows.
    const Vst::SpeakerArrangement seventeen =
        SpeakerArr::k71_4 | Vst::kSpeakerLc | Vst::kSpeakerRc | Vst::kSpeakerCs | Vst::kSpeakerLfe2 | Vst::kSpeakerTc;
    // lanes counts each left/right pair once and each remaining speaker once. For example, 5.1
    // gives {L,R}, {C}, {LFE}, {Ls,Rs}, which is 4, and 7.1.4 has 12 speakers in five pairs and
    // two singles, which is 7. Refused rows carry 0, which is not compared.
    struct Case {
        const char* what;
        std::vector<Vst::SpeakerArrangement> inputs;
        Vst::SpeakerArrangement output;
        bool accepted;
        int lanes;
    } const cases[] = {
        {"5.1 with two stereo sidechains", {SpeakerArr::k51, st, st}, SpeakerArr::k51, true, 4},
        {"stereo main input, 5.1 output", {st}, SpeakerArr::k51, false, 0},
        {"ten inputs", std::vector<Vst::SpeakerArrangement>(10, st), st, false, 0},
        {"no input", {}, st, false, 0},
        {"a mono sidechain", {st, SpeakerArr::kMono}, st, false, 0},
        {"17 speakers", {seventeen}, seventeen, false, 0},
        {"no L and R",
         {SpeakerArr::kStereoSurround | Vst::kSpeakerC},
         SpeakerArr::kStereoSurround | Vst::kSpeakerC,
         false,
         0},
        {"a speaker outside the table", {st | Vst::kSpeakerPl}, st | Vst::kSpeakerPl, false, 0},
        {"mono", {SpeakerArr::kMono}, SpeakerArr::kMono, true, 1},
        {"7.1.4: five pairs, C and LFE", {SpeakerArr::k71_4}, SpeakerArr::k71_4, true, 7},
        {"Ls without Rs", {kLsOnly}, kLsOnly, true, 3},
        {"nine stereo inputs", std::vector<Vst::SpeakerArrangement>(9, st), st, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from stereo, whatever the one before left behind. The peer is cleared
        // only after this reset, so the reset's own message cannot be taken for the case's.
        ASSERT_EQ(arrange({SpeakerArr::kStereo}, SpeakerArr::kStereo), kResultOk);
        peer->clear();
        EXPECT_EQ(arrange(c.inputs, c.output), c.accepted ? kResultOk : kResultFalse);
        if (c.accepted) {
            EXPECT_EQ(ProcessorTestView::lanePlan(*processor).arrangement, c.output);
            EXPECT_EQ(ProcessorTestView::lanePlan(*processor).laneCount, c.lanes);
            // The first lane is not in this list, which holds only the additional ones. Mono and
            // stereo have one lane, so the list is then empty.
            EXPECT_EQ(static_cast<int>(ProcessorTestView::lanes(*processor).size()), c.lanes - 1);
            EXPECT_EQ(busArrangement(kOutput, 0), c.output);
            EXPECT_EQ(busArrangement(kInput, 0), c.output);
            // Stereo is the layout already in place, so the case with nine stereo inputs changes
            // no layout and no message is asked for.
            if (c.output != SpeakerArr::kStereo) {
                EXPECT_EQ(peer->lastInt(kSurroundLayoutMessage, "arrangement"), static_cast<int64>(c.output));
            }
        } else {
            // Refused: busses, plan and lanes as they were, nothing said.
            EXPECT_EQ(ProcessorTestView::lanePlan(*processor).arrangement, SpeakerArr::kStereo);
            EXPECT_TRUE(ProcessorTestView::lanes(*processor).empty());
            EXPECT_EQ(busArrangement(kOutput, 0), SpeakerArr::kStereo);
            EXPECT_EQ(busArrangement(kInput, 0), SpeakerArr::kStereo);
            EXPECT_TRUE(peer->received(kSurroundLayoutMessage).empty());
        }
    }
}

// While processing is on, a different main layout is refused, but a call that repeats the current
// one is accepted and may still change the sidechain busses.
TEST_F(SurroundLanesTest, TheLayoutStaysWhileProcessingIsOn) {
    ASSERT_EQ(arrange({SpeakerArr::k51}, SpeakerArr::k51), kResultOk);
    ASSERT_EQ(instance.setupProcessing(48000.0, 256), kResultOk);
    ASSERT_TRUE(instance.start());
    // Kept only to compare addresses later: the same pointer at the front shows that the lane was
    // not rebuilt.
    const SurroundLane* firstLane = ProcessorTestView::lanes(*processor).front().get();
    peer->clear();
    EXPECT_EQ(arrange({SpeakerArr::kStereo}, SpeakerArr::kStereo), kResultFalse);
    // The main bus stays 5.1 and only a stereo sidechain is added, so this passes where the
    // request above did not.
    EXPECT_EQ(arrange({SpeakerArr::k51, SpeakerArr::kStereo}, SpeakerArr::k51), kResultOk);
    // The same layout again rebuilds nothing and tells nobody.
    EXPECT_EQ(ProcessorTestView::lanes(*processor).front().get(), firstLane);
    EXPECT_TRUE(peer->received(kSurroundLayoutMessage).empty());
    EXPECT_EQ(busArrangement(kInput, 1), SpeakerArr::kStereo);
    instance.stop();
    // The very request refused above is taken once processing has stopped, and now the peer is
    // told.
    EXPECT_EQ(arrange({SpeakerArr::kStereo}, SpeakerArr::kStereo), kResultOk);
    EXPECT_EQ(peer->lastInt(kSurroundLayoutMessage, "arrangement"), static_cast<int64>(SpeakerArr::kStereo));
}

// The values are set while the plug-in is still stereo, and the surround lanes are built
// afterwards. No parameter change reaches the new lanes in this test, so they must take the sample
// rate, the FIR length and the band settings from the processor's current state.
TEST_F(SurroundLanesTest, LanesFollowThePlanAndStartFromTheCurrentValues) {
    ASSERT_EQ(instance.setupProcessing(44100.0, 256), kResultOk);
    set(kLinearLatencyId, 2.0 / 3.0);  // 8192 taps
    set(bandParamId(kBandBase, 3, kBandEnabled), 1.0);
    set(bandParamId(kBandBase, 3, kBandGain), mapping::normGain(6.0));
    set(bandParamId(kBandBase, 3, kBandChannel), 0.25);  // Left
    ASSERT_EQ(arrange({SpeakerArr::k51}, SpeakerArr::k51), kResultOk);

    // 5.1: L R C LFE Ls Rs; lanes {0,1 pair}, {2 C}, {3 LFE}, {4,5 pair}.
    struct LaneRow {
        // partner repeats channel for a lane with a single speaker, as in {2, 2} for C, so it is a
        // valid channel index in every row.
        int channel, partner;
        bool pair, lfe;
        bool bandOn;  // the Left band with target 0: pairs only
    } const rows[] = {
        {0, 1, true, false, true}, {2, 2, false, false, false}, {3, 3, false, true, false}, {4, 5, true, false, true}};
    const LanePlan& plan = ProcessorTestView::lanePlan(*processor);
    // Fatal because the loop reads four plan entries and, below, three extra lanes by index.
    ASSERT_EQ(plan.laneCount, 4);
    for (int lane = 0; lane < 4; ++lane) {
        SCOPED_TRACE(lane);
        const LaneRow& row = rows[lane];
        EXPECT_EQ(plan.lanes[static_cast<std::size_t>(lane)].channel, row.channel);
        EXPECT_EQ(plan.lanes[static_cast<std::size_t>(lane)].partnerChannel, row.partner);
        EXPECT_EQ(plan.lanes[static_cast<std::size_t>(lane)].pair, row.pair);
        const EqLaneEngines& engines = ProcessorTestView::laneEngines(*processor, lane);
        EXPECT_EQ(engines.bands.sampleRate(), 44100.0);
        EXPECT_EQ(engines.linearPhase.firLength(), 8192);
        EXPECT_EQ(engines.linearPhase.sampleRate(), 44100.0);
        EXPECT_EQ(engines.bands.band(3).enabled, row.bandOn);
        if (row.bandOn) {
            EXPECT_EQ(engines.bands.band(3).channelMode, kChannelLeft);
        }
        // Holds for all four lanes, the first included: with several lanes no band engine
        // publishes. The end of the test checks that stereo turns publishing on again.
        EXPECT_EQ(engines.bands.publishes(), false);
        // Lane 0 runs on the processor's own engines and has no SurroundLane object. The others
        // sit one place lower in the list, so lane 3 is entry 2.
        if (lane == 0) continue;
        const SurroundLane& surround = *ProcessorTestView::lanes(*processor)[static_cast<std::size_t>(lane - 1)];
        EXPECT_EQ(surround.index(), lane);
        auto& services = const_cast<SurroundLane&>(surround).services();
        // A lane's parts get no way to send messages: the instance id is 0, no message can be
        // allocated and sending reports failure.
        EXPECT_EQ(services.instanceId(), 0u);
        EXPECT_EQ(services.allocateMessage(), nullptr);
        EXPECT_FALSE(services.sendMessage(nullptr));
        EXPECT_TRUE(services.isSurround());
        EXPECT_EQ(services.isLfeLane(), row.lfe);
        EXPECT_EQ(services.channelCount(), row.pair ? 2 : 1);
        EXPECT_EQ(services.bandEngine(), &surround.engines().bands);
        EXPECT_EQ(services.sampleRate(), 44100.0);
        EXPECT_EQ(services.findProcessorPart(nullptr), nullptr);
        // The lane's view of the band: enabled only where it acts, and
        // with the mode it has there.
        EXPECT_EQ(services.paramValue(bandParamId(kBandBase, 3, kBandEnabled)), row.bandOn ? 1.0f : 0.0f);
        EXPECT_EQ(services.paramValue(bandParamId(kBandBase, 3, kBandGain)),
                  static_cast<float>(mapping::normGain(6.0)));
    }
    // Back to stereo: one path again, publishing its band meters.
    ASSERT_EQ(arrange({SpeakerArr::kStereo}, SpeakerArr::kStereo), kResultOk);
    EXPECT_TRUE(ProcessorTestView::lanes(*processor).empty());
    EXPECT_TRUE(ProcessorTestView::bandEngine(*processor).publishes());
    // The channel mode set before the surround layout is still Left, so the round trip through the
    // lanes has not changed the band's setting.
    EXPECT_EQ(ProcessorTestView::bandEngine(*processor).band(3).channelMode, kChannelLeft);
}

// Checks the value a lane's parts are shown against the value the user set. In stereo both are the
// same. In mono a band acts only in mode 0 or 0.75 and is shown as disabled in the others.
TEST_F(SurroundLanesTest, TheLaneViewOfBandValuesInMonoAndStereo) {
    const ParamId enable = bandParamId(kBandBase, 0, kBandEnabled);
    const ParamId channel = bandParamId(kBandBase, 0, kBandChannel);
    set(enable, 1.0);
    // For mode 0.75 the mono lane shows the band enabled with channel 0; for 0.25 it shows the
    // band disabled and the channel still at 0.25.
    struct Case {
        double mode;
        float monoEnable, monoChannel;
    } const cases[] = {
        {0.0, 1.0f, 0.0f}, {0.25, 0.0f, 0.25f}, {0.5, 0.0f, 0.5f}, {0.75, 1.0f, 0.0f}, {1.0, 0.0f, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        set(channel, c.mode);
        // From the second case on, the processor is still mono when the mode is set. Reading the
        // full mode back in stereo shows that the mono view is worked out per layout and does not
        // overwrite the stored value.
        ASSERT_EQ(arrange({SpeakerArr::kStereo}, SpeakerArr::kStereo), kResultOk);
        EXPECT_EQ(ProcessorTestView::laneParamValue(*processor, 0, enable), 1.0f);
        EXPECT_EQ(ProcessorTestView::laneParamValue(*processor, 0, channel), static_cast<float>(c.mode));
        ASSERT_EQ(arrange({SpeakerArr::kMono}, SpeakerArr::kMono), kResultOk);
        EXPECT_EQ(ProcessorTestView::laneParamValue(*processor, 0, enable), c.monoEnable);
        // Mid plays as Stereo on the one channel; the others keep theirs
        // but do not act.
        EXPECT_EQ(ProcessorTestView::laneParamValue(*processor, 0, channel),
                  c.monoEnable == 1.0f ? 0.0f : c.monoChannel);
        // The engine must agree with the view: a band shown as disabled is not running either.
        EXPECT_EQ(ProcessorTestView::bandEngine(*processor).band(0).enabled, c.monoEnable == 1.0f);
    }
}

TEST_F(SurroundLanesTest, LanesCanBeBuiltAndDestroyedOverAndOver) {
    ASSERT_EQ(instance.setupProcessing(48000.0, 128), kResultOk);
    // The list starts and ends with 7.1.4, so from one round to the next the same layout is also
    // requested twice in a row. Eight rounds of six make 48 arrangements.
    const Vst::SpeakerArrangement layouts[] = {SpeakerArr::k71_4,   SpeakerArr::k51, SpeakerArr::kMono,
                                               SpeakerArr::kStereo, kLsOnly,         SpeakerArr::k71_4};
    for (int round = 0; round < 8; ++round) {
        for (Vst::SpeakerArrangement layout : layouts) {
            // The layout is set before start() and the loop stops at its end, because a new layout
            // is refused while processing is on.
            ASSERT_EQ(arrange({layout}, layout), kResultOk);
            ASSERT_TRUE(instance.start());
            for (int c = 0; c < instance.inputChannels(0); ++c) std::fill_n(instance.input(0, c), 128, 0.25f);
            ASSERT_EQ(instance.process(128), kResultOk);
            // With all parameters at their defaults the last sample of the block must equal the
            // input exactly, in every channel. A lane that was not connected to its channels would
            // show up here.
            for (int c = 0; c < instance.outputChannels(0); ++c) ASSERT_EQ(instance.output(0, c)[127], 0.25f) << c;
            instance.stop();
        }
    }
}

}  // namespace
}  // namespace CorvaneEQ
