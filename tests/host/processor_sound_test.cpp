// What the real module does to sound: a flat chain passes audio untouched,
// and a band measured from a rendered sweep has the response its design
// promises.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "engine/band_response.h"
#include "host/module_loader.h"
#include "host/plugin_instance.h"
#include "host/render.h"
#include "host/test_signal.h"
#include "params/param_ids.h"
#include "params/value_mapping.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "tests/support/designed_band.h"
#include "tests/support/module_instance.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ::host {
namespace {

constexpr ParamId kHfAccuracyId = 1750;

class ProcessorSoundTest : public ::testing::Test {
protected:
    void start(double rate) {
        rate_ = rate;
        ASSERT_TRUE(test::startModuleInstance(module, instance, rate, 512, SpeakerArr::kStereo));
    }

    std::vector<ParamSetting> band(int b, int shape, double hz, double db, double q, bool enabled = true) {
        return {{bandParamId(kBandBase, b, kBandEnabled), enabled ? 1.0 : 0.0},
                {bandParamId(kBandBase, b, kBandShape), shape / 8.0},
                {bandParamId(kBandBase, b, kBandFreq), mapping::normFrequency(hz)},
                {bandParamId(kBandBase, b, kBandGain), mapping::normGain(db)},
                {bandParamId(kBandBase, b, kBandQ), mapping::normQ(q)}};
    }

    AudioData render(const AudioData& input, std::vector<ParamSetting> settings) {
        EXPECT_TRUE(applySettings(instance, settings, rate_, 512, 0));
        return renderThrough(instance, input, 512);
    }

    LoadedModule module;
    PluginInstance instance;
    double rate_ = 48000.0;
};

TEST_F(ProcessorSoundTest, AFlatChainIsBitTransparent) {
    start(48000.0);
    const AudioData input = makeSignal(SignalKind::Noise, 48000.0, 0.5, 2);
    // All bands off; then all 24 on as 0 dB bells and shelves spread over
    // the spectrum, which must cancel exactly too.
    EXPECT_EQ(render(input, {}).channels, input.channels);
    std::vector<ParamSetting> flat;
    for (int b = 0; b < kBandCount; ++b) {
        const auto settings = band(b, b % 3, 30.0 * std::pow(1.3, b), 0.0, 0.3 + 0.2 * b);
        flat.insert(flat.end(), settings.begin(), settings.end());
    }
    EXPECT_EQ(render(input, flat).channels, input.channels);
}

// H(f) = Y(f) / X(f) from sums over the whole signals: exact for a linear
// system once the output has died away inside the rendered length.
std::complex<double> transferAt(const std::vector<float>& x, const std::vector<float>& y, double hz, double rate) {
    std::complex<double> X, Y;
    const std::complex<double> step = std::polar(1.0, -2.0 * std::numbers::pi * hz / rate);
    std::complex<double> w = 1.0;
    for (std::size_t n = 0; n < x.size(); ++n) {
        X += static_cast<double>(x[n]) * w;
        Y += static_cast<double>(y[n]) * w;
        w *= step;
        if ((n & 1023) == 0) w /= std::abs(w);  // keep the rotation on the unit circle
    }
    return Y / X;
}

TEST_F(ProcessorSoundTest, ABellMeasuredFromASweepMatchesItsDesign) {
    struct Case {
        double rate, hz, db, q;
    } const cases[] = {{48000.0, 1000.0, 6.0, 1.0}, {44100.0, 8000.0, 6.0, 2.0}, {96000.0, 120.0, -6.0, 0.7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz);
        start(c.rate);
        // A two-second sweep followed by half a second of silence for the
        // bell's tail.
        AudioData input = makeSignal(SignalKind::Sweep, c.rate, 2.0, 2);
        for (auto& channel : input.channels)
            channel.resize(channel.size() + static_cast<std::size_t>(c.rate / 2), 0.0f);
        auto settings = band(5, 0, c.hz, c.db, c.q);
        settings.push_back({kHfAccuracyId, 0.0});
        const AudioData output = render(input, settings);

        const EqBand design =
            test::designedBand(0, mapping::frequencyHz(static_cast<float>(mapping::normFrequency(c.hz))),
                               mapping::gainDb(static_cast<float>(mapping::normGain(c.db))),
                               mapping::q(static_cast<float>(mapping::normQ(c.q))), 0, c.rate);
        for (double hz = 40.0; hz < 16000.0; hz *= 1.25) {
            const double measured = std::abs(transferAt(input.channels[0], output.channels[0], hz, c.rate));
            const double expected = std::abs(bandResponse(design, hz, c.rate));
            EXPECT_NEAR(20.0 * std::log10(measured), 20.0 * std::log10(expected), 0.02) << hz << " Hz";
        }
        instance.destroy();
        module.unload();
    }
}

}  // namespace
}  // namespace CorvaneEQ::host
