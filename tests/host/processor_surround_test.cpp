// Mono and surround layouts through the real module: every lane runs the
// chain on its own speakers, bands act on the lanes their target and mode
// reach.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/band_settings.h"
#include "host/module_loader.h"
#include "host/plugin_instance.h"
#include "host/render.h"
#include "host/test_signal.h"
#include "params/param_ids.h"
#include "params/value_mapping.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "tests/support/module_instance.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ::host {
namespace {

// Plays noise through the loaded module and compares output with input by exact equality, so a
// lane counts as changed as soon as one sample differs. A test calls start() for a layout, then
// render() applies the settings and feeds the audio in blocks. Tests that loop over layouts or
// modes destroy the instance and unload the module before the next start(). The gain test fills
// the input buffers itself, because it has to pass a parameter change along with a block.
constexpr double kRate = 48000.0;

class ProcessorSurroundTest : public ::testing::Test {
protected:
    void start(SpeakerArrangement layout) {
        ASSERT_TRUE(test::startModuleInstance(module, instance, kRate, 512, layout));
    }

    // Different noise in every channel, so that a band that touches the
    // wrong channel shows.
    AudioData noise(int channels) {
        AudioData audio = makeSignal(SignalKind::Noise, kRate, 0.3, 1);
        // A copy, because the assign below replaces the vectors in audio.channels.
        const std::vector<float> base = audio.channels[0];
        audio.channels.assign(static_cast<std::size_t>(channels), {});
        for (int c = 0; c < channels; ++c) {
            auto& channel = audio.channels[static_cast<std::size_t>(c)];
            channel.resize(base.size());
            // Channel c starts at sample 17c and steps by 2c + 1, wrapping at the end: channel 0
            // is the base itself, channel 1 reads samples 17, 20, 23 and so on.
            for (std::size_t n = 0; n < base.size(); ++n) channel[n] = base[(n * (2 * c + 1) + 17 * c) % base.size()];
        }
        return audio;
    }

    // Uses EXPECT because a fatal ASSERT can't be used in a function that returns a value.
    AudioData render(const AudioData& input, const std::vector<ParamSetting>& settings) {
        EXPECT_TRUE(applySettings(instance, settings, kRate, 512, 0));
        AudioData output;
        output.channels.assign(input.channels.size(), std::vector<float>(input.frames()));
        for (std::size_t start = 0; start < input.frames(); start += 512) {
            // The last block may be short: 14400 frames make 28 blocks of 512 and one of 64.
            const int count = static_cast<int>(std::min<std::size_t>(512, input.frames() - start));
            for (std::size_t c = 0; c < input.channels.size(); ++c)
                std::copy_n(input.channels[c].data() + start, count, instance.input(0, static_cast<int32>(c)));
            // The same instance buffers serve each block, so input goes in before this call and
            // output is copied out before the next one.
            instance.process(count);
            for (std::size_t c = 0; c < input.channels.size(); ++c)
                std::copy_n(instance.output(0, static_cast<int32>(c)), count, output.channels[c].data() + start);
        }
        return output;
    }

    // Shape and Q are not set here and keep the module's values. Dividing by 4 spreads modes 0 to
    // 4 over the normalized range, so mode 2 becomes 0.5.
    static std::vector<ParamSetting> bell(int band, int mode) {
        return {{bandParamId(kBandBase, band, kBandEnabled), 1.0},
                {bandParamId(kBandBase, band, kBandFreq), mapping::normFrequency(3000.0)},
                {bandParamId(kBandBase, band, kBandGain), mapping::normGain(12.0)},
                {bandParamId(kBandBase, band, kBandChannel), mode / 4.0}};
    }

    // Declared before the instance so that it is destroyed after it: the instance runs code that
    // lives in the module.
    LoadedModule module;
    PluginInstance instance;
};

TEST_F(ProcessorSurroundTest, FlatLanesPassEveryChannelUntouched) {
    for (SpeakerArrangement layout : {SpeakerArr::kMono, SpeakerArr::k51, SpeakerArr::k71_4}) {
        SCOPED_TRACE(layout);
        start(layout);
        const AudioData input = noise(SpeakerArr::getChannelCount(layout));
        EXPECT_EQ(render(input, {}).channels, input.channels);
        instance.destroy();
        module.unload();
    }
}

TEST_F(ProcessorSurroundTest, BandsActOnTheChannelsTheirModeReaches) {
    // Which of the 5.1 channels L R C LFE Ls Rs a band in each mode changes
    // with the default target (every lane but the LFE): pairs take the mode
    // as it is, singles take Stereo and Mid bands only.
    struct Case {
        int mode;
        std::vector<bool> changed;
    } const cases[] = {
        {kChannelStereo, {true, true, true, false, true, true}},
        {kChannelLeft, {true, false, false, false, true, false}},
        {kChannelRight, {false, true, false, false, false, true}},
        {kChannelMid, {true, true, true, false, true, true}},
        {kChannelSide, {true, true, false, false, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        start(SpeakerArr::k51);
        // Left and right must differ here: with equal channels the side signal would be zero and a
        // Side band would change nothing.
        const AudioData input = noise(6);
        const AudioData output = render(input, bell(7, c.mode));
        // Checks both ways: a lane in reach must differ, and a lane out of reach must stay
        // identical to the last bit.
        for (std::size_t ch = 0; ch < 6; ++ch)
            EXPECT_EQ(output.channels[ch] != input.channels[ch], c.changed[ch]) << "channel " << ch;
        instance.destroy();
        module.unload();
    }
}

TEST_F(ProcessorSurroundTest, MonoTakesStereoAndMidBandsOnly) {
    struct Case {
        int mode;
        bool changed;
    } const cases[] = {{kChannelStereo, true},
                       {kChannelLeft, false},
                       {kChannelRight, false},
                       {kChannelMid, true},
                       {kChannelSide, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        start(SpeakerArr::kMono);
        const AudioData input = noise(1);
        EXPECT_EQ(render(input, bell(2, c.mode)).channels != input.channels, c.changed);
        instance.destroy();
        module.unload();
    }
}

TEST_F(ProcessorSurroundTest, EveryLaneRampsTheOutputGainAlike) {
    start(SpeakerArr::k51);
    ParameterChanges changes;
    changes.add(kOutputGainId, 0.0);
    // With a constant input, differences between output samples show the gain alone.
    for (int c = 0; c < 6; ++c) std::fill_n(instance.input(0, c), 512, 0.5f);
    instance.process(512, &changes);
    for (int n : {0, 100, 511})
        for (int c = 1; c < 6; ++c) EXPECT_EQ(instance.output(0, c)[n], instance.output(0, 0)[n]) << c << " " << n;
    // And the next block goes on from where the first ended.
    const float last = instance.output(0, 0)[511];
    // No change is passed this time, so a further drop means that the ramp lasts longer than one
    // block of 512 samples.
    instance.process(512);
    EXPECT_LT(instance.output(0, 0)[0], last);
    // Channel 3 is the LFE, which bands skip by default but the output gain must reach.
    EXPECT_EQ(instance.output(0, 3)[0], instance.output(0, 0)[0]);
}

}  // namespace
}  // namespace CorvaneEQ::host
