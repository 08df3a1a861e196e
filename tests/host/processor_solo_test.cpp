// Soloing a band in the real module: the output crossfades to the dry input,
// delayed by the reported latency, through a band-pass around the band.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "host/module_loader.h"
#include "host/plugin_instance.h"
#include "host/render.h"
#include "host/test_signal.h"
#include "params/param_ids.h"
#include "params/value_mapping.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "tests/support/module_instance.h"
#include "tests/support/recording_connection.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ::host {
namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 480;

// The audition filter written out: the cookbook band-pass of 0 dB peak,
// transposed direct form II in double.
std::vector<double> bandPass(const std::vector<float>& x, double f, double q) {
    const double w = 2.0 * std::numbers::pi * f / kRate;
    const double alpha = std::sin(w) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    const double b0 = alpha / a0, b2 = -alpha / a0, a1 = -2.0 * std::cos(w) / a0, a2 = (1.0 - alpha) / a0;
    std::vector<double> y(x.size());
    double z1 = 0.0, z2 = 0.0;
    for (std::size_t n = 0; n < x.size(); ++n) {
        const double v = b0 * x[n] + z1;
        z1 = -a1 * v + z2;
        z2 = b2 * x[n] - a2 * v;
        y[n] = v;
    }
    return y;
}

class ProcessorSoloTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::startModuleInstance(module, instance, kRate, kBlock, SpeakerArr::kStereo));
    }

    void solo(int64 band) {
        FUnknownPtr<IConnectionPoint> connection(instance.component());
        ASSERT_EQ(connection->notify(test::makeSoloBandMessage(band)), kResultOk);
    }

    std::vector<float> run(const std::vector<float>& input) {
        std::vector<float> output(input.size());
        for (std::size_t start = 0; start < input.size(); start += kBlock) {
            std::copy_n(input.data() + start, kBlock, instance.input(0, 0));
            std::copy_n(input.data() + start, kBlock, instance.input(0, 1));
            instance.process(kBlock);
            std::copy_n(instance.output(0, 0), kBlock, output.data() + start);
        }
        return output;
    }

    LoadedModule module;
    PluginInstance instance;
};

TEST_F(ProcessorSoloTest, TheAuditionIsTheBandPassedInputAlignedWithTheLatency) {
    // A Bell with Q 0.1 auditions through a band-pass of Q 0.3.
    const double hz = mapping::frequencyHz(static_cast<float>(mapping::normFrequency(1000.0)));
    std::vector<ParamSetting> settings = {{bandParamId(kBandBase, 2, kBandEnabled), 1.0},
                                          {bandParamId(kBandBase, 2, kBandFreq), mapping::normFrequency(1000.0)},
                                          {bandParamId(kBandBase, 2, kBandGain), mapping::normGain(9.0)},
                                          {bandParamId(kBandBase, 2, kBandQ), mapping::normQ(0.1)}};
    struct Case {
        const char* what;
        bool linear;
        int latency;
    } const cases[] = {{"natural", false, 0}, {"linear, 4096 taps", true, 2176}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings.push_back({kPhaseModeId, c.linear ? 1.0 : 0.0});
        settings.push_back({kLinearLatencyId, 1.0 / 3.0});
        ASSERT_TRUE(applySettings(instance, settings, kRate, kBlock, 0));
        ASSERT_EQ(instance.processor()->getLatencySamples(), static_cast<uint32>(c.latency));
        solo(2);
        const std::vector<float> input = makeSignal(SignalKind::Noise, kRate, 0.5, 1).channels[0];
        const std::vector<float> output = run(input);
        // The dry signal `latency` samples late, through the band-pass.
        std::vector<float> delayed(input.size(), 0.0f);
        for (std::size_t n = static_cast<std::size_t>(c.latency); n < input.size(); ++n)
            delayed[n] = input[n - c.latency];
        const std::vector<double> expected = bandPass(delayed, hz, 0.3);
        // After the 10 ms fade has settled (0.3 s in) only the audition is heard.
        double error = 0.0, level = 0.0;
        for (std::size_t n = static_cast<std::size_t>(0.3 * kRate); n < input.size(); ++n) {
            error = std::max(error, std::fabs(output[n] - expected[n]));
            level = std::max(level, std::fabs(expected[n]));
        }
        EXPECT_GT(level, 0.05);
        EXPECT_LT(error, 1e-6);

        // Releasing fades back to the processed signal: the same input gives
        // the same output as without any solo (in natural phase, where the
        // filtering does not depend on when a design arrives).
        solo(-1);
        run(input);
        if (c.linear) continue;
        const std::vector<float> released = run(input);
        solo(24);
        EXPECT_EQ(run(input), released);
    }
}

TEST_F(ProcessorSoloTest, SoloingADisabledBandChangesNothing) {
    const std::vector<float> input = makeSignal(SignalKind::Noise, kRate, 0.2, 1).channels[0];
    solo(5);  // band 6 is off
    EXPECT_EQ(run(input), input);
}

}  // namespace
}  // namespace CorvaneEQ::host
