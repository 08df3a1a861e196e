// The page's whole-EQ curve against what the loaded module does to an
// impulse: the drawn level at each grid frequency is the rendered
// response's DFT there, with the standard and with the matched designs, at
// 48 and 96 kHz.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

#include "editor/eq_bindings.h"
#include "engine/limits.h"
#include "features/naturalhf/hf_message.h"
#include "host/module_loader.h"
#include "host/plugin_instance.h"
#include "host/render.h"
#include "params/param_ids.h"
#include "params/value_mapping.h"
#include "plugin/controller.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "tests/support/in_process_plugin.h"
#include "tests/support/module_instance.h"

namespace CorvaneEQ {
namespace {

using Json = webhost::Json;
using Steinberg::kResultOk;
using Steinberg::Vst::SpeakerArr::kStereo;

constexpr int kBlock = 1024;
constexpr int kLength = 1 << 18;
constexpr double kFloorDb = -60.0;

// One band of the set in physical units; frequencies come from its place.
struct BandRow {
    int shape;
    int slope;
    double gainDb;
    double q;
};

// 24 bands from 40 Hz to 18 kHz, every shape and slope, Q up to 10, all in
// Stereo: a cut at each end, and between them nothing that takes the whole
// curve below the floor, so that most points are compared.
constexpr BandRow kBands[kBandCount] = {
    {kShapeLowCut, 4, 0.0, 0.7},   {kShapeBell, 0, 6.0, 10.0},      {kShapeLowShelf, 1, -4.0, 0.7},
    {kShapeBell, 2, -8.0, 4.0},    {kShapeNotch, 0, 0.0, 10.0},     {kShapeTiltShelf, 1, 3.0, 0.5},
    {kShapeBell, 3, 5.0, 2.0},     {kShapeAllpass, 2, 0.0, 1.0},    {kShapeBell, 4, -3.0, 8.0},
    {kShapeBandPass, 0, 0.0, 0.3}, {kShapeBell, 1, 9.0, 1.0},       {kShapeHighShelf, 3, -2.5, 1.2},
    {kShapeBell, 0, -12.0, 10.0},  {kShapeLowShelf, 4, 2.0, 0.9},   {kShapeBell, 2, 4.0, 6.0},
    {kShapeNotch, 1, 0.0, 5.0},    {kShapeTiltShelf, 3, -2.0, 0.8}, {kShapeBell, 1, 7.0, 3.0},
    {kShapeAllpass, 4, 0.0, 7.0},  {kShapeBell, 3, -6.0, 0.7},      {kShapeHighShelf, 0, 3.5, 0.7},
    {kShapeBell, 4, 2.0, 9.0},     {kShapeBell, 0, -5.0, 1.5},      {kShapeHighCut, 2, 0.0, 0.7},
};

double bandFrequency(int b) { return 40.0 * std::pow(18000.0 / 40.0, b / double(kBandCount - 1)); }

std::vector<host::ParamSetting> settings(bool hfAccuracy) {
    std::vector<host::ParamSetting> s;
    for (int b = 0; b < kBandCount; ++b) {
        const BandRow& row = kBands[b];
        s.push_back({bandParamId(kBandBase, b, kBandEnabled), 1.0});
        s.push_back({bandParamId(kBandBase, b, kBandShape), row.shape / 8.0});
        s.push_back({bandParamId(kBandBase, b, kBandFreq), mapping::normFrequency(bandFrequency(b))});
        s.push_back({bandParamId(kBandBase, b, kBandGain), mapping::normGain(row.gainDb)});
        s.push_back({bandParamId(kBandBase, b, kBandQ), mapping::normQ(row.q)});
        s.push_back({bandParamId(kBandBase, b, kBandSlope), row.slope / 4.0});
        s.push_back({bandParamId(kBandBase, b, kBandChannel), static_cast<double>(kChannelStereo) / 4.0});
    }
    s.push_back({kPhaseModeId, 0.0});
    s.push_back({kHfAccuracyId, hfAccuracy ? 1.0 : 0.0});
    return s;
}

struct ImpulseResponse {
    std::vector<float> left, right;
    std::uint32_t latency = 0;
};

// The loaded module's answer to a unit impulse in both channels.
ImpulseResponse render(const std::vector<host::ParamSetting>& s, double rate) {
    host::LoadedModule module;
    host::PluginInstance instance;
    ImpulseResponse r;
    EXPECT_TRUE(test::startModuleInstance(module, instance, rate, kBlock));
    EXPECT_TRUE(host::applySettings(instance, s, rate, kBlock));
    r.latency = instance.processor()->getLatencySamples();
    host::AudioData input;
    input.sampleRate = rate;
    input.channels.assign(2, std::vector<float>(kLength, 0.0f));
    input.channels[0][0] = input.channels[1][0] = 1.0f;
    const host::AudioData out = host::renderThrough(instance, input, kBlock);
    r.left = out.channels[0];
    r.right = out.channels[1];
    return r;
}

// sum h[n] e^-jwn, the rotor resynchronised now and then so that its
// rounding does not build up over 2^18 steps.
double dftMagnitude(const std::vector<float>& h, double f, double rate) {
    const double w = 2.0 * std::numbers::pi * f / rate;
    const std::complex<double> step = std::polar(1.0, -w);
    std::complex<double> rotor{1.0, 0.0}, sum{};
    for (std::size_t n = 0; n < h.size(); ++n) {
        if (n % 4096 == 0) rotor = std::polar(1.0, -w * static_cast<double>(n));
        sum += static_cast<double>(h[n]) * rotor;
        rotor *= step;
    }
    return std::abs(sum);
}

// The same values on the plug-in built into the test program, set up at
// `rate` so that its controller learns the rate the way a host's does.
Json pageCurve(const std::vector<host::ParamSetting>& s, double rate) {
    test::InProcessPlugin plugin;
    EXPECT_TRUE(plugin.create());
    host::PluginInstance& instance = plugin.instance;
    EXPECT_EQ(instance.setBusArrangements({kStereo}, kStereo), kResultOk);
    EXPECT_EQ(instance.setupProcessing(rate, kBlock), kResultOk);
    EXPECT_TRUE(instance.start());
    auto* controller = dynamic_cast<CorvaneEQController*>(instance.controller());
    if (controller == nullptr || !controller->makeEditorBindings()) {
        ADD_FAILURE() << "no editor bindings";
        return Json::array();
    }
    for (const host::ParamSetting& setting : s)
        EXPECT_EQ(controller->setParamNormalized(setting.id, setting.value), kResultOk);
    for (webhost::Bindings* bindings : controller->editorBindings())
        if (auto* eq = dynamic_cast<EqBindings*>(bindings)) return eq->getEqCurve(Json::array({256}));
    ADD_FAILURE() << "no EqBindings";
    return Json::array();
}

TEST(CurveModuleTest, TheDrawnCurveIsTheRenderedResponse) {
    struct Case {
        double rate;
        bool hfAccuracy;
    } const cases[] = {{48000.0, false}, {48000.0, true}, {96000.0, false}, {96000.0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + (c.hfAccuracy ? " Hz, HF accuracy on" : " Hz, HF accuracy off"));
        const std::vector<host::ParamSetting> s = settings(c.hfAccuracy);
        const ImpulseResponse r = render(s, c.rate);
        ASSERT_EQ(r.latency, 0u);
        EXPECT_EQ(r.left, r.right);
        const Json curve = pageCurve(s, c.rate);
        ASSERT_EQ(curve.size(), 256u);
        int compared = 0;
        double worst = 0.0, worstAt = 0.0;
        for (const Json& point : curve) {
            const double f = point["freqHz"].get<double>();
            const double drawn = point["db"].get<double>();
            const double measured = 20.0 * std::log10(dftMagnitude(r.left, std::min(f, 0.499 * c.rate), c.rate));
            if (std::max(drawn, measured) <= kFloorDb) continue;
            ++compared;
            if (std::abs(drawn - measured) > worst) worst = std::abs(drawn - measured), worstAt = f;
        }
        EXPECT_LT(worst, 0.01) << "at " << worstAt << " Hz";
        // The cuts and notches leave most of the grid above the floor.
        EXPECT_GT(compared, 200);
    }
}

}  // namespace
}  // namespace CorvaneEQ
