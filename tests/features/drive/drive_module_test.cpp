// Drive through the real module: the latency it reports is the delay the
// audio has, and the undriven part of the signal passes exactly as the
// plain EQ's, only later.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "features/drive/drive_processor_part.h"
#include "host/module_loader.h"
#include "host/plugin_instance.h"
#include "host/render.h"
#include "host/test_signal.h"
#include "params/param_ids.h"
#include "params/value_mapping.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "tests/support/impulse_peak.h"
#include "tests/support/module_instance.h"

using namespace Steinberg::Vst;

namespace CorvaneEQ::host {
namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

std::vector<ParamSetting> bell(int b, double hz, double db, bool enabled = true) {
    return {{bandParamId(kBandBase, b, kBandEnabled), enabled ? 1.0 : 0.0},
            {bandParamId(kBandBase, b, kBandFreq), mapping::normFrequency(hz)},
            {bandParamId(kBandBase, b, kBandGain), mapping::normGain(db)}};
}

std::vector<ParamSetting> operator+(std::vector<ParamSetting> a, const std::vector<ParamSetting>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The loaded module is declared before the instance, so it is destroyed after it and the instance
// never outlives the code it runs. The constructor uses EXPECT because gtest's ASSERT macros
// return and cannot stand in a constructor.
struct DriveModule {
    DriveModule() { EXPECT_TRUE(test::startModuleInstance(module, instance, kRate, kBlock, SpeakerArr::kStereo)); }
    LoadedModule module;
    PluginInstance instance;
};

TEST(DriveModuleTest, LatencyOverPhaseModeDriveOnAndBandEnabled) {
    struct Case {
        bool linear;
        bool driveOn;
        bool bandEnabled;
        std::uint32_t latency;
    } const cases[] = {
        {false, false, true, 0},
        {false, true, true, 36},
        // A disabled band adds nothing, yet its drive still counts.
        {false, true, false, 36},
        {true, false, true, 1152},
        {true, true, true, 1152},
        {true, true, false, 1152},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "linear " << c.linear << " drive " << c.driveOn << " band "
                                        << c.bandEnabled);
        DriveModule m;
        const auto settings = bell(0, 1000.0, 0.0, c.bandEnabled) +
                              std::vector<ParamSetting>{{kPhaseModeId, c.linear ? 1.0 : 0.0},
                                                        {driveParamId(0, kDriveOn), c.driveOn ? 1.0 : 0.0}};
        ASSERT_TRUE(applySettings(m.instance, settings, kRate, kBlock, 0));
        EXPECT_EQ(m.instance.processor()->getLatencySamples(), c.latency);
        // The bell sits at 0 dB and contributes nothing to shape, so what is measured is the delay
        // alone: the impulse has to peak at the very sample the processor reported, 36 in natural
        // phase with drive on.
        EXPECT_EQ(test::settledPeak(m.instance, kBlock, static_cast<int>(c.latency)), static_cast<int>(c.latency));
    }
}

TEST(DriveModuleTest, MixZeroIsTheUndrivenEqDelayed) {
    const AudioData input = makeSignal(SignalKind::Noise, kRate, 0.5, 2);
    const auto eq = bell(0, 800.0, 12.0) + bell(5, 5000.0, -9.0);
    DriveModule plain;
    DriveModule driven;
    ASSERT_TRUE(applySettings(plain.instance, eq, kRate, kBlock, 0));
    ASSERT_TRUE(applySettings(driven.instance,
                              eq + std::vector<ParamSetting>{{driveParamId(0, kDriveOn), 1.0},
                                                             {driveParamId(0, kDriveAmount), 1.0},
                                                             {driveParamId(0, kDriveMix), 0.0},
                                                             {driveParamId(5, kDriveOn), 1.0},
                                                             {driveParamId(5, kDriveMix), 0.0}},
                              kRate, kBlock, 0));
    const AudioData a = renderThrough(plain.instance, input, kBlock);
    const AudioData b = renderThrough(driven.instance, input, kBlock);
    for (int c = 0; c < 2; ++c) {
        const auto& x = a.channels[static_cast<std::size_t>(c)];
        const auto& y = b.channels[static_cast<std::size_t>(c)];
        for (std::size_t n = 0; n < 36; ++n) ASSERT_EQ(y[n], 0.0f) << n;
        // y[36] has to equal x[0]; starting at 36 also keeps the unsigned n - 36 from wrapping.
        for (std::size_t n = 36; n < y.size(); ++n) ASSERT_EQ(y[n], x[n - 36]) << "channel " << c << " sample " << n;
    }
}

// A Tape band's added signal is the shaper's distortion of what the band
// contributes, 36 samples later: correlating the two finds lag 0.
TEST(DriveModuleTest, TapeDistortionLinesUpWithTheBandsContribution) {
    const AudioData input = makeSignal(SignalKind::Noise, kRate, 0.25, 2);
    AudioData burst = input;
    // Samples 4001 to 7999 keep their level and the rest drop to a twentieth, about 26 dB. While g
    // * d is small, Tape's distortion grows with the cube of the contribution, so the burst
    // dominates the correlation below.
    for (auto& channel : burst.channels)
        for (std::size_t n = 0; n < channel.size(); ++n)
            channel[n] *= static_cast<float>(n > 4000 && n < 8000 ? 1.0 : 0.05);
    const auto eq = bell(0, 600.0, 12.0);
    DriveModule plain;
    DriveModule flat;
    DriveModule driven;
    ASSERT_TRUE(applySettings(plain.instance, eq, kRate, kBlock, 0));
    // An instance with no settings supplies the dry signal, so eqOut minus dry is what the bell
    // adds. Neither has drive on, so both come out undelayed and subtract sample by sample.
    ASSERT_TRUE(applySettings(flat.instance, {}, kRate, kBlock, 0));
    // The type is not set, so the tanh used below relies on Tape being the default. An amount of
    // 0.75 of the 24 dB range is 18 dB, the value passed to driveGain.
    ASSERT_TRUE(applySettings(
        driven.instance,
        eq + std::vector<ParamSetting>{{driveParamId(0, kDriveOn), 1.0}, {driveParamId(0, kDriveAmount), 0.75}}, kRate,
        kBlock, 0));
    const AudioData eqOut = renderThrough(plain.instance, burst, kBlock);
    const AudioData dry = renderThrough(flat.instance, burst, kBlock);
    const AudioData out = renderThrough(driven.instance, burst, kBlock);
    const double g = driveGain(18.0);
    const auto& e = eqOut.channels[0];
    const auto& x = dry.channels[0];
    const auto& y = out.channels[0];
    std::vector<double> expected(e.size()), added(e.size());
    for (std::size_t n = 0; n < e.size(); ++n) {
        const double d = static_cast<double>(e[n]) - x[n];
        // Dividing by g undoes the drive for small signals, where tanh(g * d) / g is close to d;
        // subtracting d leaves only the distortion the band adds.
        expected[n] = std::tanh(g * d) / g - d;
    }
    for (std::size_t n = 36; n < y.size(); ++n) added[n - 36] = static_cast<double>(y[n]) - e[n - 36];
    // A positive lag pairs expected[n] with a later sample of added. The margin of 100 at each end
    // keeps n + lag inside the vectors for lags up to 8 and leaves out the last 36 entries of
    // added, which stay zero.
    auto correlation = [&](int lag) {
        double sum = 0.0;
        for (std::size_t n = 100; n + 100 < expected.size(); ++n)
            sum += expected[n] * added[static_cast<std::size_t>(static_cast<long>(n) + lag)];
        return sum;
    };
    int best = 0;
    for (int lag = -8; lag <= 8; ++lag)
        if (correlation(lag) > correlation(best)) best = lag;
    EXPECT_EQ(best, 0);
    // With no distortion at all every sum would be zero and best would stay 0, so the lag check
    // alone would pass; a positive sum also fixes the polarity.
    EXPECT_GT(correlation(0), 0.0);
}

}  // namespace
}  // namespace CorvaneEQ::host
