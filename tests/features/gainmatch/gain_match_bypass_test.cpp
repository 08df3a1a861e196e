// The host bypass and gain match through the real module: the crossfade to
// the dry input and its alignment with the reported latency, a start that
// is dry at once, a block of NaN input, and hosts that hand the same
// buffers for input and output.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "features/gainmatch/gain_match_processor_part.h"
#include "host/module_loader.h"
#include "host/plugin_instance.h"
#include "host/render.h"
#include "host/test_signal.h"
#include "params/param_ids.h"
#include "params/value_mapping.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "tests/support/module_instance.h"

using namespace Steinberg::Vst;

namespace CorvaneEQ::host {
namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
// 20 ms at 48 kHz.
constexpr int kFade = 960;

using Settings = std::vector<ParamSetting>;

Settings operator+(Settings a, const Settings& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Settings bell(int b, double hz, double db) {
    return {{bandParamId(kBandBase, b, kBandEnabled), 1.0},
            {bandParamId(kBandBase, b, kBandFreq), mapping::normFrequency(hz)},
            {bandParamId(kBandBase, b, kBandGain), mapping::normGain(db)}};
}

// The four delays the dry path has to match: none, the spectral frame,
// and the shortest and longest FIR in use.
struct LatencyCase {
    const char* what;
    Settings settings;
    int latency;
};

const std::vector<LatencyCase>& latencyCases() {
    static const std::vector<LatencyCase> cases{
        {"natural", {}, 0},
        // On with its threshold at the top: it adds its frame but never acts.
        {"spectral dynamics",
         {{bandParamId(kSpectralBase, 4, kSpectralEnabled), 1.0},
          {bandParamId(kSpectralBase, 4, kSpectralThreshold), 1.0}},
         1024},
        {"linear, 4096 taps", {{kPhaseModeId, 1.0}, {kLinearLatencyId, 1.0 / 3.0}}, 2176},
        {"linear, 16384 taps", {{kPhaseModeId, 1.0}, {kLinearLatencyId, 1.0}}, 8320},
    };
    return cases;
}

struct Module {
    explicit Module(SpeakerArrangement layout = SpeakerArr::kStereo) {
        EXPECT_TRUE(test::startModuleInstance(module, instance, kRate, kBlock, layout));
    }
    LoadedModule module;
    PluginInstance instance;
};

// Settings handed over as a host opens a project, then activated afresh,
// so that two instances start from the same state however many blocks
// the linear-phase designs took to arrive.
::testing::AssertionResult prepare(PluginInstance& instance, const Settings& settings) {
    if (!applySettings(instance, settings, kRate, kBlock)) return ::testing::AssertionFailure() << "no restart";
    instance.stop();
    if (!instance.start()) return ::testing::AssertionFailure() << "no start";
    return ::testing::AssertionSuccess();
}

// Runs `input` block by block; the settings of `changes` arrive with the
// block that starts at that sample (a multiple of the block size).
AudioData render(PluginInstance& instance, const AudioData& input, const std::map<std::size_t, Settings>& changes) {
    AudioData output;
    output.sampleRate = input.sampleRate;
    const int channels = instance.outputChannels(0);
    const std::size_t frames = input.frames();
    output.channels.assign(static_cast<std::size_t>(channels), std::vector<float>(frames, 0.0f));
    for (std::size_t start = 0; start < frames; start += kBlock) {
        const auto count = static_cast<Steinberg::int32>(std::min<std::size_t>(kBlock, frames - start));
        for (int c = 0; c < instance.inputChannels(0); ++c) {
            const auto& source =
                input.channels[std::min<std::size_t>(static_cast<std::size_t>(c), input.channels.size() - 1)];
            std::copy_n(source.begin() + static_cast<long>(start), count, instance.input(0, c));
        }
        ParameterChanges block;
        const auto at = changes.find(start);
        if (at != changes.end())
            for (const ParamSetting& s : at->second) {
                instance.controller()->setParamNormalized(s.id, s.value);
                block.add(s.id, s.value, 0);
            }
        instance.process(count, at != changes.end() ? &block : nullptr);
        for (int c = 0; c < channels; ++c)
            std::copy_n(instance.output(0, c), count,
                        output.channels[static_cast<std::size_t>(c)].begin() + static_cast<long>(start));
    }
    return output;
}

TEST(GainMatchBypassTest, CrossfadesToTheInputDelayedByTheLatencyAndStartsDry) {
    const AudioData input = makeSignal(SignalKind::Noise, kRate, 0.5, 2);
    const std::size_t switchAt = 24 * kBlock;
    for (const LatencyCase& c : latencyCases()) {
        SCOPED_TRACE(c.what);
        // A bell, so that the processed signal differs from the dry.
        const Settings settings = bell(0, 1500.0, 9.0) + c.settings;
        Module wet;
        Module bypassed;
        ASSERT_TRUE(prepare(wet.instance, settings));
        ASSERT_TRUE(prepare(bypassed.instance, settings));
        ASSERT_EQ(bypassed.instance.processor()->getLatencySamples(), static_cast<std::uint32_t>(c.latency));
        const AudioData w = render(wet.instance, input, {});
        const AudioData y = render(bypassed.instance, input, {{switchAt, {{kBypassId, 1.0}}}});
        const auto dry = [&](std::size_t ch, std::size_t n) {
            return n >= static_cast<std::size_t>(c.latency)
                       ? input.channels[ch][n - static_cast<std::size_t>(c.latency)]
                       : 0.0f;
        };
        for (std::size_t ch = 0; ch < 2; ++ch) {
            for (std::size_t n = 0; n < switchAt; ++n) ASSERT_EQ(y.channels[ch][n], w.channels[ch][n]) << n;
            // Linear in the mix, which moves before each sample.
            for (std::size_t k = 0; k < kFade; ++k) {
                const std::size_t n = switchAt + k;
                const double mix = static_cast<double>(k + 1) / kFade;
                const double expected = w.channels[ch][n] + (dry(ch, n) - w.channels[ch][n]) * mix;
                ASSERT_NEAR(y.channels[ch][n], expected, 1e-6) << "fade sample " << k;
            }
            for (std::size_t n = switchAt + kFade; n < y.frames(); ++n)
                ASSERT_EQ(y.channels[ch][n], dry(ch, n)) << "channel " << ch << " sample " << n;
        }

        // Activated with bypass on: dry from the first sample, no fade in.
        Module fresh;
        ASSERT_TRUE(prepare(fresh.instance, settings + Settings{{kBypassId, 1.0}}));
        const AudioData z = render(fresh.instance, input, {});
        for (std::size_t ch = 0; ch < 2; ++ch)
            for (std::size_t n = 0; n < z.frames(); ++n)
                ASSERT_EQ(z.channels[ch][n], dry(ch, n)) << "started, channel " << ch << " sample " << n;
    }
}

// Flat bands in linear phase pass the input delayed by the latency, as the
// dry path does: a crossfade between the two is the input delayed, with
// no comb of two misaligned copies. A misalignment of d samples would
// make the residual as loud as the signal near odd multiples of fs/2d.
TEST(GainMatchBypassTest, FlatLinearPhaseShowsNoCombDuringTheCrossfade) {
    const AudioData input = makeSignal(SignalKind::Noise, kRate, 0.5, 2);
    const std::size_t switchAt = 24 * kBlock;
    for (const LatencyCase& c : latencyCases()) {
        if (c.latency < 2000) continue;
        SCOPED_TRACE(c.what);
        Module m;
        ASSERT_TRUE(prepare(m.instance, c.settings));
        const AudioData y = render(m.instance, input, {{switchAt, {{kBypassId, 1.0}}}});
        for (std::size_t ch = 0; ch < 2; ++ch) {
            double signal = 0.0;
            double residual = 0.0;
            for (std::size_t n = switchAt; n < switchAt + kFade; ++n) {
                const double x = input.channels[ch][n - static_cast<std::size_t>(c.latency)];
                signal += x * x;
                residual += (y.channels[ch][n] - x) * (y.channels[ch][n] - x);
            }
            EXPECT_LT(10.0 * std::log10(residual / signal + 1e-30), -80.0) << "channel " << ch;
        }
    }
}

// A NaN block through the chain leaves the estimate able to follow: after
// a later change of the EQ, the matched output settles again at the
// input's level.
TEST(GainMatchBypassTest, FollowsALevelChangeAfterABlockOfNan) {
    const double seconds = 16.0;
    AudioData input = makeSignal(SignalKind::Sine, kRate, seconds, 2, 1000.0);
    const std::size_t nanAt = 6 * static_cast<std::size_t>(kRate) / kBlock * kBlock;
    for (auto& channel : input.channels)
        for (std::size_t n = nanAt; n < nanAt + kBlock; ++n) channel[n] = std::nanf("");
    const std::size_t changeAt = nanAt + 4 * kBlock;
    Module m;
    ASSERT_TRUE(prepare(m.instance, bell(0, 1000.0, 12.0) + Settings{{kGainMatchId, 1.0}}));
    const AudioData y = render(m.instance, input, {{changeAt, bell(0, 1000.0, 4.0)}});
    const auto levelDb = [](const std::vector<float>& x, std::size_t from, std::size_t to) {
        double sum = 0.0;
        for (std::size_t n = from; n < to; ++n) sum += static_cast<double>(x[n]) * x[n];
        return 10.0 * std::log10(sum / static_cast<double>(to - from));
    };
    const auto second = static_cast<std::size_t>(kRate);
    for (std::size_t ch = 0; ch < 2; ++ch) {
        for (float v : y.channels[ch]) ASSERT_TRUE(std::isfinite(v));
        // Matched before the NaN block, and again after the change.
        EXPECT_NEAR(levelDb(y.channels[ch], nanAt - second, nanAt), levelDb(input.channels[ch], 0, second), 0.1);
        EXPECT_NEAR(levelDb(y.channels[ch], y.frames() - second, y.frames()), levelDb(input.channels[ch], 0, second),
                    0.1);
    }
}

// Hosts often hand the same memory for input and output. Every read of
// the input (the dry ring, the meters, the lanes) has to come before the
// chain writes those samples: the run in place equals the run with
// separate buffers, with gain match measuring and bypass crossfading.
TEST(GainMatchBypassTest, InPlaceBuffersGiveTheSameOutput) {
    struct Case {
        const char* what;
        SpeakerArrangement layout;
        Settings settings;
    } const cases[] = {
        {"stereo", SpeakerArr::kStereo, {}},
        {"stereo, linear", SpeakerArr::kStereo, {{kPhaseModeId, 1.0}, {kLinearLatencyId, 1.0 / 3.0}}},
        {"stereo, spectral", SpeakerArr::kStereo, latencyCases()[1].settings},
        {"5.1", SpeakerArr::k51, {}},
    };
    const AudioData input = makeSignal(SignalKind::Noise, kRate, 1.0, 6);
    const std::map<std::size_t, Settings> toggles{{20 * kBlock, {{kBypassId, 1.0}}},
                                                  {21 * kBlock, {{kBypassId, 0.0}}},
                                                  {40 * kBlock, {{kBypassId, 1.0}}},
                                                  {44 * kBlock, {{kBypassId, 0.0}}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Settings settings =
            bell(0, 800.0, 8.0) + bell(3, 6000.0, -5.0) + Settings{{kGainMatchId, 1.0}} + c.settings;
        Module separate(c.layout);
        Module inPlace(c.layout);
        inPlace.instance.setInPlace(true);
        ASSERT_EQ(inPlace.instance.output(0, 0), inPlace.instance.input(0, 0));
        ASSERT_TRUE(prepare(separate.instance, settings));
        ASSERT_TRUE(prepare(inPlace.instance, settings));
        const AudioData a = render(separate.instance, input, toggles);
        const AudioData b = render(inPlace.instance, input, toggles);
        ASSERT_EQ(a.channels.size(), b.channels.size());
        for (std::size_t ch = 0; ch < a.channels.size(); ++ch)
            for (std::size_t n = 0; n < a.frames(); ++n)
                ASSERT_EQ(a.channels[ch][n], b.channels[ch][n]) << "channel " << ch << " sample " << n;
    }
}

}  // namespace
}  // namespace CorvaneEQ::host
