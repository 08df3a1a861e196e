// Gain match in the plug-in built into this program, with libebur128 as
// the independent loudness meter: the compensation it measures through two
// shelves, the loudness it then delivers, and the weights of a 5.1 layout.
#include <gtest/gtest.h>

#include <ebur128.h>

#include <cmath>
#include <random>
#include <vector>

#include "features/gainmatch/gain_match_processor_part.h"
#include "features/gainmatch/gain_match_registry.h"
#include "host/parameter_changes.h"
#include "params/param_ids.h"
#include "params/value_mapping.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "tests/support/in_process_plugin.h"
#include "tests/support/processor_test_view.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ {
namespace {

// Renders pink noise through an in-process plug-in with two fixed shelves, with gain match off and
// then on, and compares the compensation the plug-in publishes with the loudness difference
// libebur128 finds between the input and the plain output. render() feeds whole blocks and reads
// the published value through the registry by instance id, while loudness() is the meter. The last
// test covers the registry alone, across a terminate and initialize.
constexpr int kBlock = 512;

// Pink noise by Paul Kellet's refined filter over white noise.
class PinkNoise {
public:
    explicit PinkNoise(unsigned seed) : random_(seed) {}
    float next() {
        const double white = normal_(random_);
        // The one-pole states carry over from call to call, so a channel's samples must come from
        // one generator in sequence.
        b0_ = 0.99886 * b0_ + white * 0.0555179;
        b1_ = 0.99332 * b1_ + white * 0.0750759;
        b2_ = 0.96900 * b2_ + white * 0.1538520;
        b3_ = 0.86650 * b3_ + white * 0.3104856;
        b4_ = 0.55000 * b4_ + white * 0.5329522;
        b5_ = -0.7616 * b5_ - white * 0.0168980;
        // b6_ still holds the previous call's white sample here and is renewed after the sum;
        // swapping the two lines would remove that one-sample delay.
        const double pink = b0_ + b1_ + b2_ + b3_ + b4_ + b5_ + b6_ + white * 0.5362;
        b6_ = white * 0.115926;
        return static_cast<float>(0.02 * pink);
    }

private:
    std::mt19937 random_;
    std::normal_distribution<double> normal_{0.0, 1.0};
    double b0_ = 0, b1_ = 0, b2_ = 0, b3_ = 0, b4_ = 0, b5_ = 0, b6_ = 0;
};

using Channels = std::vector<std::vector<float>>;

// Integrated loudness with every channel weighted 1 except `lfe` (left
// out); -1 for none.
double loudness(const Channels& x, double fs, std::size_t from, int lfe = -1) {
    const auto channels = static_cast<unsigned>(x.size());
    ebur128_state* state = ebur128_init(channels, static_cast<unsigned long>(fs), EBUR128_MODE_I);
    // BS.1770 weights surround channels more than the front ones, so mapping each counted channel
    // to centre is what makes the weights equal. With lfe at -1 no index matches and all channels
    // count.
    for (unsigned c = 0; c < channels; ++c)
        ebur128_set_channel(state, c, static_cast<int>(c) == lfe ? EBUR128_UNUSED : EBUR128_CENTER);
    std::vector<float> interleaved;
    for (std::size_t n = from; n < x[0].size(); ++n)
        for (unsigned c = 0; c < channels; ++c) interleaved.push_back(x[c][n]);
    // The count is in frames, not interleaved floats. `from` must not lie beyond the end, or the
    // unsigned subtraction wraps.
    ebur128_add_frames_float(state, interleaved.data(), x[0].size() - from);
    double lufs = 0.0;
    ebur128_loudness_global(state, &lufs);
    ebur128_destroy(&state);
    return lufs;
}

struct Rendered {
    Channels output;
    double compDb = 0.0;  // averaged over the last 5 s of blocks
};

Rendered render(const Channels& input, double fs, SpeakerArrangement layout, bool gainMatch) {
    test::InProcessPlugin plugin;
    EXPECT_TRUE(plugin.create());
    host::PluginInstance& instance = plugin.instance;
    EXPECT_EQ(instance.setBusArrangements({layout}, layout), kResultOk);
    EXPECT_EQ(instance.setupProcessing(fs, kBlock), kResultOk);
    EXPECT_TRUE(instance.start());
    host::ParameterChanges settings;
    settings.add(bandParamId(kBandBase, 0, kBandEnabled), 1.0);
    // Shapes are sent as normalized values, index over 8, so index 2 becomes 0.25.
    settings.add(bandParamId(kBandBase, 0, kBandShape), 2 / 8.0);  // High Shelf
    settings.add(bandParamId(kBandBase, 0, kBandFreq), mapping::normFrequency(3000.0));
    settings.add(bandParamId(kBandBase, 0, kBandGain), mapping::normGain(6.0));
    settings.add(bandParamId(kBandBase, 1, kBandEnabled), 1.0);
    settings.add(bandParamId(kBandBase, 1, kBandShape), 1 / 8.0);  // Low Shelf
    settings.add(bandParamId(kBandBase, 1, kBandFreq), mapping::normFrequency(200.0));
    settings.add(bandParamId(kBandBase, 1, kBandGain), mapping::normGain(-4.0));
    settings.add(kGainMatchId, gainMatch ? 1.0 : 0.0);
    // A zero-sample call hands over the settings before audio, so the shelves are already set for
    // the first rendered block.
    instance.process(0, &settings);

    const std::shared_ptr<GainMatchShared> shared =
        GainMatchRegistry::instance().find(ProcessorTestView::instanceId(*plugin.processor));
    EXPECT_TRUE(shared);
    Rendered run;
    run.output.assign(input.size(), std::vector<float>(input[0].size()));
    const std::size_t frames = input[0].size();
    // Needs an input of at least 5 s, or the subtraction wraps. For 12 s at 48 kHz it gives 576000
    // - 240000 = 336000, so averaging starts with the block at 336384 and takes in 468 blocks.
    const std::size_t lastFive = frames - static_cast<std::size_t>(5.0 * fs);
    int averaged = 0;
    // A partial block at the end would be skipped and stay zero in the output; pink() avoids that
    // by making whole blocks.
    for (std::size_t start = 0; start + kBlock <= frames; start += kBlock) {
        for (std::size_t c = 0; c < input.size(); ++c)
            std::copy_n(input[c].begin() + static_cast<long>(start), kBlock, instance.input(0, static_cast<int32>(c)));
        instance.process(kBlock);
        for (std::size_t c = 0; c < input.size(); ++c)
            std::copy_n(instance.output(0, static_cast<int32>(c)), kBlock,
                        run.output[c].begin() + static_cast<long>(start));
        if (shared && start >= lastFive) {
            run.compDb += shared->compDb.load();
            ++averaged;
        }
    }
    // The lower bound of 1 avoids dividing by zero when no block was averaged, and compDb then
    // stays 0.
    run.compDb /= std::max(averaged, 1);
    return run;
}

Channels pink(std::size_t channels, double fs, double seconds) {
    Channels x(channels);
    for (std::size_t c = 0; c < channels; ++c) {
        // A seed per channel keeps the channels different from each other while each run gets the
        // same noise.
        PinkNoise noise(static_cast<unsigned>(11 + c));
        // The cast comes first, so the division is in integers and rounds down to whole blocks: 12
        // s at 44.1 kHz is 529200 frames, cut to 1033 * 512 = 528896.
        const auto frames = static_cast<std::size_t>(seconds * fs) / kBlock * kBlock;
        for (std::size_t n = 0; n < frames; ++n) x[c].push_back(noise.next());
    }
    return x;
}

TEST(GainMatchModuleTest, MeasuresWhatLibEbur128MeasuresAndMatchesIt) {
    for (double fs : {44100.0, 48000.0, 96000.0}) {
        SCOPED_TRACE(fs);
        const Channels input = pink(2, fs, 12.0);
        const Rendered plain = render(input, fs, SpeakerArr::kStereo, false);
        const Rendered matched = render(input, fs, SpeakerArr::kStereo, true);
        const double in = loudness(input, fs, 0);
        const double eq = loudness(plain.output, fs, 0);
        // The meter covers the whole programme and compDb the last 5 s; they are comparable
        // because the noise is steady. If the shelves add 2 dB, in - eq and the compensation are
        // both -2 dB.
        EXPECT_NEAR(matched.compDb, in - eq, 0.05) << "input " << in << " LUFS, EQ " << eq << " LUFS";
        // Settled: the last 6 s.
        const auto from = static_cast<std::size_t>(6.0 * fs);
        EXPECT_NEAR(loudness(matched.output, fs, from), loudness(input, fs, from), 0.1);
    }
}

TEST(GainMatchModuleTest, SurroundWeightsEverySpeakerButTheLfeAlike) {
    const double fs = 48000.0;
    // L R C LFE Ls Rs, the LFE channel loud enough to show if it counted.
    Channels input = pink(6, fs, 12.0);
    // A factor of 8 is about 18 dB. Index 3 is the LFE here, the same index given to loudness()
    // below.
    for (float& v : input[3]) v *= 8.0f;
    const Rendered plain = render(input, fs, SpeakerArr::k51, false);
    const Rendered matched = render(input, fs, SpeakerArr::k51, true);
    const double in = loudness(input, fs, 0, 3);
    const double eq = loudness(plain.output, fs, 0, 3);
    EXPECT_NEAR(matched.compDb, in - eq, 0.05) << "input " << in << " LUFS, EQ " << eq << " LUFS";
}

TEST(GainMatchModuleTest, AProcessorInitialisedAgainIsFoundUnderItsNewIdOnly) {
    test::InProcessPlugin plugin;
    ASSERT_TRUE(plugin.create());
    const std::uint64_t before = ProcessorTestView::instanceId(*plugin.processor);
    // Finding the first id now gives the failed lookup at the end its meaning: the entry existed
    // and has gone.
    ASSERT_TRUE(GainMatchRegistry::instance().find(before));
    ASSERT_EQ(plugin.processor->terminate(), kResultOk);
    // The same processor object is initialised a second time, so the new id has to come from
    // initialize and not from constructing another processor.
    ASSERT_EQ(plugin.processor->initialize(&plugin.instance.hostContext()), kResultOk);
    const std::uint64_t after = ProcessorTestView::instanceId(*plugin.processor);
    ASSERT_NE(after, before);
    EXPECT_TRUE(GainMatchRegistry::instance().find(after));
    EXPECT_FALSE(GainMatchRegistry::instance().find(before));
}

}  // namespace
}  // namespace CorvaneEQ
