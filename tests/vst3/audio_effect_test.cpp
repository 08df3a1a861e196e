/*
 * Checks how AudioEffect handles busses and processing setup, through a small subclass that only
 * declares its busses. One test offers arrangements and reads the accepted ones back; the other
 * offers two sample sizes. Each test creates its own effect, so no state passes between them.
 */
#include "vst3/audio_effect.h"

#include <gtest/gtest.h>

#include "pluginterfaces/vst/vstspeaker.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ::vst3 {
namespace {

class TwoInOneOut : public AudioEffect {
public:
    TwoInOneOut() {
        addAudioInput(u"In", SpeakerArr::kStereo);
        // The flags of 0 leave this bus without kDefaultActive, which the getBusInfo check reads
        // back.
        addAudioInput(u"Side", SpeakerArr::kStereo, kAux, 0);
        addAudioOutput(u"Out", SpeakerArr::kStereo);
        addEventInput(u"MIDI", 16);
    }
};

TEST(AudioEffectTest, BusArrangementsMustMatchTheDeclaredBusses) {
    IPtr<TwoInOneOut> effect = owned(new TwoInOneOut);
    // Mono differs from the declared stereo, so reading mono back shows that the accepted call
    // took effect.
    SpeakerArrangement ins[2] = {SpeakerArr::kMono, SpeakerArr::kStereo};
    SpeakerArrangement out = SpeakerArr::kMono;

    EXPECT_EQ(effect->setBusArrangements(ins, 1, &out, 1), kResultFalse);  // one input short
    EXPECT_EQ(effect->setBusArrangements(ins, 2, &out, 0), kResultFalse);
    // The counts match here, so the null array alone causes the refusal, with a different result
    // code.
    EXPECT_EQ(effect->setBusArrangements(nullptr, 2, &out, 1), kInvalidArgument);
    EXPECT_EQ(effect->setBusArrangements(ins, 2, &out, 1), kResultOk);

    SpeakerArrangement arrangement = 0;
    EXPECT_EQ(effect->getBusArrangement(kInput, 0, arrangement), kResultOk);
    EXPECT_EQ(arrangement, SpeakerArr::kMono);
    EXPECT_EQ(effect->getBusArrangement(kInput, 1, arrangement), kResultOk);
    EXPECT_EQ(arrangement, SpeakerArr::kStereo);
    // Index 1 is just past the single output.
    EXPECT_EQ(effect->getBusArrangement(kOutput, 1, arrangement), kInvalidArgument);
    EXPECT_EQ(effect->getBusArrangement(kInput, -1, arrangement), kInvalidArgument);

    EXPECT_EQ(effect->getBusCount(kAudio, kInput), 2);
    EXPECT_EQ(effect->getBusCount(kEvent, kInput), 1);
    BusInfo info{};
    ASSERT_EQ(effect->getBusInfo(kAudio, kInput, 1, info), kResultOk);
    EXPECT_EQ(info.busType, kAux);
    EXPECT_EQ(info.flags, 0u);
}

TEST(AudioEffectTest, SetupKeepsOnlySupportedSampleSizes) {
    IPtr<TwoInOneOut> effect = owned(new TwoInOneOut);
    ProcessSetup setup{kRealtime, kSample64, 256, 96000.0};
    EXPECT_EQ(effect->setupProcessing(setup), kResultFalse);
    // Only the sample size changes, so it alone explains the earlier refusal.
    setup.symbolicSampleSize = kSample32;
    EXPECT_EQ(effect->setupProcessing(setup), kResultOk);
    EXPECT_EQ(effect->getTailSamples(), 0u);
    EXPECT_EQ(effect->getProcessContextRequirements(), 0u);

    // FUnknownPtr asks through queryInterface, so this fails if the interface is implemented but
    // not exposed there.
    FUnknownPtr<IProcessContextRequirements> requirements(static_cast<IAudioProcessor*>(effect.get()));
    EXPECT_TRUE(requirements);
}

}  // namespace
}  // namespace CorvaneEQ::vst3
