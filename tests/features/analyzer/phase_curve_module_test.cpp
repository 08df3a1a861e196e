// The phase curve against the real module's impulse response: the group
// delay and phase measured from an equal impulse in L and R, after the
// reported latency, at the page's grid frequencies, at 48 and 96 kHz.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <map>
#include <numbers>
#include <vector>

#include "engine/limits.h"
#include "features/analyzer/phase_curve.h"
#include "features/naturalhf/hf_message.h"
#include "host/module_loader.h"
#include "host/plugin_instance.h"
#include "host/render.h"
#include "params/param_ids.h"
#include "params/value_mapping.h"
#include "tests/support/module_instance.h"

namespace CorvaneEQ {
namespace {

using Json = nlohmann::json;
// Default rate of the helpers below, and the reference against which kLength is scaled for other
// rates.
constexpr double kRate = 48000.0;
constexpr int kBlock = 1024;
// 65536 samples, about 1.37 s; at 96 kHz impulseResponse doubles it to 131072, so a slowly
// decaying low cut gets the same time to ring out.
constexpr int kLength = 1 << 16;  // at 48 kHz; the same time span at other rates

// The response at one frequency. Both values count from the first rendered sample, so the
// plug-in's latency is still in them and callers must take it off the delay themselves.
struct Measured {
    std::complex<double> h;
    double delaySamples = 0.0;
};

// tau = Re(sum n h[n] e^-jwn / sum h[n] e^-jwn), the delay the impulse
// response has at that frequency.
Measured measure(const std::vector<float>& h, double f, double rate) {
    // Radians per sample. A lone impulse at n = 5 gives sum = e^-j5w and weighted = 5e^-j5w, so
    // the quotient is exactly 5 at any w.
    const double w = 2.0 * std::numbers::pi * f / rate;
    std::complex<double> sum{}, weighted{};
    const std::complex<double> step = std::polar(1.0, -w);
    std::complex<double> rotor{1.0, 0.0};
    for (std::size_t n = 0; n < h.size(); ++n) {
        if (n % 4096 == 0) rotor = std::polar(1.0, -w * static_cast<double>(n));  // keeps the rotor exact
        sum += static_cast<double>(h[n]) * rotor;
        weighted += static_cast<double>(n) * static_cast<double>(h[n]) * rotor;
        rotor *= step;
    }
    // The quotient means little where the response is close to zero, which is why callers drop
    // points below -40 dB.
    return {sum, (weighted / sum).real()};
}

struct Response {
    std::vector<float> left, right;
    std::uint32_t latency = 0;
};

// Starts a new module instance for each call, so no filter state or parameter carries over from
// one measurement to the next. The latency is read after the settings are applied, because the
// phase mode and the linear latency among them change it.
Response impulseResponse(const std::vector<host::ParamSetting>& settings, double rate = kRate) {
    host::LoadedModule module;
    host::PluginInstance instance;
    EXPECT_TRUE(test::startModuleInstance(module, instance, rate, kBlock));
    EXPECT_TRUE(host::applySettings(instance, settings, rate, kBlock));
    Response r;
    r.latency = instance.processor()->getLatencySamples();
    host::AudioData input;
    input.sampleRate = rate;
    const auto length = static_cast<std::size_t>(kLength * (rate / kRate));
    // Room for the latency twice over on top of the measured span, so a response delayed by the
    // latency still has its full tail inside the buffer.
    input.channels.assign(2, std::vector<float>(length + 2 * r.latency, 0.0f));
    // A half-scale impulse; the doubling after the render turns the output into the unit impulse
    // response, which holds because the filters are linear. Equal channels mean that the side
    // signal starts at zero.
    input.channels[0][0] = input.channels[1][0] = 0.5f;
    const host::AudioData out = host::renderThrough(instance, input, kBlock);
    // The whole response: a linear-phase filter rings before its latency.
    r.left = out.channels[0];
    r.right = out.channels[1];
    for (float& x : r.left) x *= 2.0f;
    for (float& x : r.right) x *= 2.0f;
    return r;
}

// Appends one enabled band as normalized values. List parameters are an index over a fixed
// divisor: index 2 becomes 0.25 for the shape and 0.5 for the slope or channel mode.
void band(std::vector<host::ParamSetting>& s, int b, int shape, double hz, double db, double q, int slope, int mode) {
    s.push_back({bandParamId(kBandBase, b, kBandEnabled), 1.0});
    s.push_back({bandParamId(kBandBase, b, kBandShape), shape / 8.0});
    s.push_back({bandParamId(kBandBase, b, kBandFreq), mapping::normFrequency(hz)});
    s.push_back({bandParamId(kBandBase, b, kBandGain), mapping::normGain(db)});
    s.push_back({bandParamId(kBandBase, b, kBandQ), mapping::normQ(q)});
    s.push_back({bandParamId(kBandBase, b, kBandSlope), slope / 4.0});
    s.push_back({bandParamId(kBandBase, b, kBandChannel), mode / 4.0});
}

// The page's curve for the same settings, every other parameter at 0.
Json pageCurve(const std::vector<host::ParamSetting>& settings, double rate = kRate) {
    // A later entry for the same id overwrites an earlier one, so the 0 that mixedBands first
    // writes for a band's enable gives way to the 1 that band() appends.
    std::map<std::uint32_t, double> values;
    for (int b = 0; b < kBandCount; ++b) values[bandParamId(kBandBase, b, kBandEnabled)] = 0.0;
    for (const host::ParamSetting& s : settings) values[s.id] = s.value;
    return phaseCurveJson(
        [values](std::uint32_t id) {
            const auto it = values.find(id);
            return it != values.end() ? it->second : 0.0;
        },
        rate, 256);
}

// Six bands that use all five channel modes. The Left band comes before the Side band on purpose
// of the signal path: with equal input channels there is no side signal until some band has made
// the channels differ.
std::vector<host::ParamSetting> mixedBands(bool hfAccuracy) {
    std::vector<host::ParamSetting> s;
    // Turns every band off first, so that only the bands added below shape the response, whatever
    // the instance's defaults are.
    for (int b = 0; b < kBandCount; ++b) s.push_back({bandParamId(kBandBase, b, kBandEnabled), 0.0});
    band(s, 0, kShapeBell, 1000.0, 9.0, 2.0, 0, kChannelStereo);
    band(s, 1, kShapeHighShelf, 5000.0, -6.0, 0.7, 0, kChannelLeft);
    band(s, 2, kShapeLowShelf, 200.0, 5.0, 0.7, 1, kChannelMid);
    band(s, 3, kShapeBell, 3000.0, -7.0, 3.0, 0, kChannelSide);
    band(s, 4, kShapeLowCut, 40.0, 0.0, 0.7, 2, kChannelStereo);
    band(s, 5, kShapeHighCut, 16000.0, 0.0, 0.7, 0, kChannelRight);
    s.push_back({kHfAccuracyId, hfAccuracy ? 1.0 : 0.0});
    return s;
}

// The largest delay gap and the largest phase gap, tracked separately; atHz belongs to the delay
// gap only.
struct Gap {
    double delaySeconds = 0.0;
    double degrees = 0.0;
    double atHz = 0.0;
};

// Compares both channels at each grid frequency. The latency is subtracted from the delay but not
// from the phase, so the degrees are meaningful only when the reported latency is 0.
Gap largestGap(const Response& r, const Json& curve, double rate = kRate) {
    Gap gap;
    for (const Json& p : curve["points"]) {
        const double f = p["freqHz"].get<double>();
        // Leaves out the top of the band: from 21600 Hz at 48 kHz and from 43200 Hz at 96 kHz.
        if (f >= 0.45 * rate) continue;
        for (int c = 0; c < 2; ++c) {
            const Measured m = measure(c == 0 ? r.left : r.right, f, rate);
            // Below a magnitude of 0.01 the delay and the phase are quotients of tiny numbers,
            // dominated by rounding in the float output.
            if (20.0 * std::log10(std::abs(m.h)) < -40.0) continue;
            // Samples become seconds on the measured side; the page's group delay is in
            // milliseconds, hence the division by 1000.
            const double delay =
                std::abs((m.delaySamples - r.latency) / rate - p[c == 0 ? "gdL" : "gdR"].get<double>() / 1000.0);
            double phase = std::arg(m.h) * 180.0 / std::numbers::pi - p[c == 0 ? "phaseL" : "phaseR"].get<double>();
            // Folds the difference into -180 to 180 before taking its size, so a raw difference of
            // 359.9 degrees counts as 0.1.
            phase = std::abs(std::remainder(phase, 360.0));
            if (delay > gap.delaySeconds) gap.delaySeconds = delay, gap.atHz = f;
            gap.degrees = std::max(gap.degrees, phase);
        }
    }
    return gap;
}

TEST(PhaseCurveModuleTest, TheDrawnCurveIsTheMeasuredOne) {
    for (double rate : {48000.0, 96000.0}) {
        SCOPED_TRACE(rate);
        const std::vector<host::ParamSetting> settings = mixedBands(false);
        const Response r = impulseResponse(settings, rate);
        // Also the precondition for the phase comparison in largestGap.
        EXPECT_EQ(r.latency, 0u);
        const Gap gap = largestGap(r, pageCurve(settings, rate), rate);
        // One microsecond is about 0.05 samples at 48 kHz and 0.1 samples at 96 kHz.
        EXPECT_LT(gap.delaySeconds, 1e-6) << "at " << gap.atHz << " Hz";
        EXPECT_LT(gap.degrees, 0.01);
    }
}

TEST(PhaseCurveModuleTest, WithHfAccuracyTheDrawnStandardDesignsDifferByLittle) {
    // The processor runs the matched designs, the page draws the standard
    // ones; the gap is reported, not held to the measurement's tolerance.
    for (double rate : {48000.0, 96000.0}) {
        const std::vector<host::ParamSetting> settings = mixedBands(true);
        const Response r = impulseResponse(settings, rate);
        const Gap gap = largestGap(r, pageCurve(settings, rate), rate);
        std::printf(
            "HF accuracy on at %.0f Hz: largest group-delay gap %.3g ms at %.0f Hz, largest phase gap %.3g degrees\n",
            rate, gap.delaySeconds * 1000.0, gap.atHz, gap.degrees);
        // A loose bound of 1 ms, 48 samples at 48 kHz; the phase gap is only printed.
        EXPECT_LT(gap.delaySeconds, 1e-3);
    }
}

TEST(PhaseCurveModuleTest, LinearPhaseIsFlatAtTheReportedLatency) {
    for (int fir = 0; fir < 4; ++fir) {
        SCOPED_TRACE(fir);
        std::vector<host::ParamSetting> settings = mixedBands(false);
        settings.push_back({kPhaseModeId, 1.0});
        // Steps through 0, 1/3, 2/3 and 1, the four settings of the linear latency.
        settings.push_back({kLinearLatencyId, fir / 3.0});
        const Response r = impulseResponse(settings);
        EXPECT_GT(r.latency, 0u);
        const Json curve = pageCurve(settings);
        EXPECT_EQ(curve["linear"], true);
        double worst = 0.0;
        for (const Json& p : curve["points"]) {
            // The page leaves the latency out of its curve, so linear phase must read as exactly
            // zero here, while the measured delay below is compared with the reported latency.
            EXPECT_EQ(p["gdL"].get<double>(), 0.0);
            const double f = p["freqHz"].get<double>();
            if (f >= 0.45 * kRate) continue;
            for (const auto* h : {&r.left, &r.right}) {
                const Measured m = measure(*h, f, kRate);
                if (20.0 * std::log10(std::abs(m.h)) < -40.0) continue;
                worst = std::max(worst, std::abs(m.delaySamples - r.latency));
            }
        }
        // In samples, after the latency is taken off; what is left is the
        // shortest kernels' truncation of the low cut, about 0.2 samples.
        EXPECT_LT(worst, 0.5) << worst;
    }
}

}  // namespace
}  // namespace CorvaneEQ
