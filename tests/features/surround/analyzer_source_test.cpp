// "Analyzer Source" by what the page reads: in 5.1, with noise different in
// every channel and a bell on C alone, the watched input and output taps
// and the waveform ring carry the chosen speakers' signals (the mean of the
// left members and singles, and of the right members and singles), taken
// before and after the chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "editor/eq_bindings.h"
#include "features/core/core_bindings.h"
#include "features/surround/speaker_targets.h"
#include "host/parameter_changes.h"
#include "params/param_ids.h"
#include "params/value_mapping.h"
#include "platform/clock.h"
#include "plugin/controller.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "tests/support/in_process_plugin.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ {
namespace {

using Json = webhost::Json;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kRead = 4096;  // samples read back, all written after the watch began
// 5.1 in channel order.
const std::vector<std::string> kChannels = {"L", "R", "C", "LFE", "Ls", "Rs"};

double targetValue(const std::string& name) {
    const auto& list = speakerTargetList();
    return static_cast<double>(std::find(list.begin(), list.end(), name) - list.begin()) / 23.0;
}

class AnalyzerSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(plugin.create());
        host::PluginInstance& instance = plugin.instance;
        ASSERT_EQ(instance.setBusArrangements({SpeakerArr::k51}, SpeakerArr::k51), kResultOk);
        ASSERT_EQ(instance.setupProcessing(kRate, kBlock), kResultOk);
        ASSERT_TRUE(instance.start());
        auto* controller = dynamic_cast<CorvaneEQController*>(instance.controller());
        ASSERT_NE(controller, nullptr);
        ASSERT_TRUE(controller->makeEditorBindings());
        for (webhost::Bindings* b : controller->editorBindings()) {
            if (auto* found = dynamic_cast<EqBindings*>(b)) eq = found;
            if (auto* found = dynamic_cast<CoreBindings*>(b)) core = found;
        }
        ASSERT_NE(eq, nullptr);
        ASSERT_NE(core, nullptr);
    }

    // A +12 dB bell on C alone, so that C's output is not its input.
    static void bellOnC(host::ParameterChanges& changes) {
        changes.add(bandParamId(kBandBase, 0, kBandEnabled), 1.0);
        changes.add(bandParamId(kBandBase, 0, kBandShape), 0.0);
        changes.add(bandParamId(kBandBase, 0, kBandFreq), mapping::normFrequency(2000.0));
        changes.add(bandParamId(kBandBase, 0, kBandGain), mapping::normGain(12.0));
        changes.add(bandParamId(kBandBase, 0, kBandQ), mapping::normQ(1.0));
        changes.add(bandParamId(kSpeakerTargetBase, 0, 0), targetValue("C"));
    }

    // Noise through every channel; keeps the last kRead samples of each
    // channel's input and output.
    void run(int blocks, host::ParameterChanges* first) {
        host::PluginInstance& instance = plugin.instance;
        const auto channels = kChannels.size();
        in.assign(channels, {});
        out.assign(channels, {});
        for (int b = 0; b < blocks; ++b) {
            for (std::size_t c = 0; c < channels; ++c)
                for (int i = 0; i < kBlock; ++i) instance.input(0, static_cast<int32>(c))[i] = noise(random);
            ASSERT_EQ(instance.process(kBlock, b == 0 ? first : nullptr), kResultOk);
            for (std::size_t c = 0; c < channels; ++c) {
                const float* x = instance.input(0, static_cast<int32>(c));
                const float* y = instance.output(0, static_cast<int32>(c));
                in[c].insert(in[c].end(), x, x + kBlock);
                out[c].insert(out[c].end(), y, y + kBlock);
            }
        }
        for (auto* signals : {&in, &out})
            for (auto& s : *signals) s.erase(s.begin(), s.end() - kRead);
    }

    // The mean of the named channels, sample by sample.
    static std::vector<double> mean(const std::vector<std::vector<float>>& signals,
                                    const std::vector<std::string>& names) {
        std::vector<double> sum(kRead, 0.0);
        for (const std::string& name : names) {
            const auto c =
                static_cast<std::size_t>(std::find(kChannels.begin(), kChannels.end(), name) - kChannels.begin());
            for (int i = 0; i < kRead; ++i) sum[static_cast<std::size_t>(i)] += signals[c][static_cast<std::size_t>(i)];
        }
        for (double& x : sum) x /= static_cast<double>(names.size());
        return sum;
    }

    // Largest difference between what the page read and the expected
    // signal, relative to the signal's peak.
    static double gap(const Json& read, const std::vector<double>& expected) {
        EXPECT_EQ(read.size(), expected.size());
        double worst = 0.0, peak = 0.0;
        for (std::size_t i = 0; i < std::min(read.size(), expected.size()); ++i) {
            worst = std::max(worst, std::abs(read[i].get<double>() - expected[i]));
            peak = std::max(peak, std::abs(expected[i]));
        }
        return peak > 0.0 ? worst / peak : 1.0;
    }

    test::InProcessPlugin plugin;
    // The taps' watch runs 3 s from a read; a clock that stands still keeps
    // it running however slowly the blocks go.
    platform::ManualClock clock{1'000'000'000'000};
    platform::ScopedClock scoped{clock};
    EqBindings* eq = nullptr;
    CoreBindings* core = nullptr;
    std::mt19937 random{11};
    std::normal_distribution<float> noise{0.0f, 0.1f};
    std::vector<std::vector<float>> in, out;
};

TEST_F(AnalyzerSourceTest, TheWatchedTapsCarryTheSourcesChannels) {
    using Names = std::vector<std::string>;
    struct Case {
        const char* source;
        Names left, right;
    } const cases[] = {
        {"C", {"C"}, {"C"}},
        {"L", {"L"}, {"L"}},
        {"Rs", {"Rs"}, {"Rs"}},
        {"LFE", {"LFE"}, {"LFE"}},
        {"L/R", {"L"}, {"R"}},
        {"Surrounds", {"Ls"}, {"Rs"}},
        {"All", {"L", "C", "Ls"}, {"R", "C", "Rs"}},
        // No such speaker in 5.1: the analysis follows "All".
        {"Heights", {"L", "C", "Ls"}, {"R", "C", "Rs"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        // Reading arms the taps; what is read afterwards was written since.
        for (int tap : {0, 1}) ASSERT_EQ(core->getEqTapRaw(Json::array({tap, 64}))["available"], true);
        host::ParameterChanges changes;
        bellOnC(changes);
        changes.add(kAnalyzerSourceId, targetValue(c.source));
        run(kRead / kBlock + 2, &changes);
        const Json input = core->getEqTapRaw(Json::array({0, kRead}));
        const Json output = core->getEqTapRaw(Json::array({1, kRead}));
        const Json wave = eq->getEqWaveformRaw(Json::array({kRead}));
        // Float products of weights that are a third, summed in double.
        constexpr double kTolerance = 1e-6;
        EXPECT_LT(gap(input["left"], mean(in, c.left)), kTolerance);
        EXPECT_LT(gap(input["right"], mean(in, c.right)), kTolerance);
        EXPECT_LT(gap(output["left"], mean(out, c.left)), kTolerance);
        EXPECT_LT(gap(output["right"], mean(out, c.right)), kTolerance);
        EXPECT_LT(gap(wave["left"], mean(out, c.left)), kTolerance);
        EXPECT_LT(gap(wave["right"], mean(out, c.right)), kTolerance);
        // The bell acts on C alone: the output taps differ from the input
        // exactly where C is in the mix, so a tap taken before the chain,
        // or of another channel, shows.
        const bool hearsTheBell = std::count(c.left.begin(), c.left.end(), "C") != 0;
        EXPECT_EQ(gap(output["left"], mean(in, c.left)) > 0.1, hearsTheBell);
    }
}

}  // namespace
}  // namespace CorvaneEQ
