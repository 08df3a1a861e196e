// Resonance suppression through the plug-in built into the test program,
// driven by the test host at 48 kHz: what it does to sines over noise, to
// the EQ's own narrow peak, on a band's slot and on surround lanes, and the
// latency it reports.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "engine/fft.h"
#include "features/resonance/reduction_meter.h"
#include "features/resonance/reso_params.h"
#include "params/param_ids.h"
#include "params/value_mapping.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "tests/support/impulse_peak.h"
#include "tests/support/in_process_plugin.h"
#include "tests/support/processor_test_view.h"
#include "tests/support/test_signals.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ::Reso {
namespace {

// Rate and block size the session sets up; the bin frequencies below and the FFT spacing of 48000
// / 4096 = 11.71875 Hz both follow from the rate.
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
// Output sample n answers input sample n - 1024, so comparisons read the input this much earlier
// than the output. It has to equal the latency the stage reports.
constexpr int kDelay = 1024;
// 49152 samples, a whole number of blocks, so run() fills its outputs exactly. The measured
// stretch ends at 30720 + 16384 = 47104 and stays inside.
constexpr int kLength = 96 * kBlock;
// Measured from 0.64 s on, well after the 0.5 s the detector settles in.
constexpr int kMeasureStart = 30720;
// Sixteen times 1024, so a sine centred on bin k of a 1024-point frame makes exactly 16 k periods
// in it and can be measured without a window.
constexpr int kMeasureLength = 16384;
constexpr double kBinHz = kRate / 1024.0;
// Noise of this standard deviation reads 0.0383 sigma per bin in the
// stage's frames (2 sqrt(384) / 1024: the Hann window's energy, scaled as
// the frames scale a sine).
constexpr double kSigma = 0.05;
// 30 dB is a factor of 31.6, so the amplitude comes to 31.6 * 0.05 * 0.0383, about 0.0605.
const double kSineOverNoise = std::pow(10.0, 30.0 / 20.0) * kSigma * 2.0 * std::sqrt(384.0) / 1024.0;

using Signal = std::vector<float>;

// Noise of standard deviation sigma, kLength samples long. Tests give each channel its own seed,
// so that channels do not carry the same noise.
Signal noise(unsigned seed, double sigma = kSigma) {
    const std::vector<double> u = test::uniformNoise(kLength, seed);
    Signal x(u.size());
    // Uniform in [-1, 1) has a variance of 1/3.
    for (std::size_t n = 0; n < u.size(); ++n) x[n] = static_cast<float>(u[n] * sigma * std::sqrt(3.0));
    return x;
}

// Adds to what x holds, with phase zero at sample 0. One period is 1024 / bin samples, so bin 64
// repeats every 16 samples, which is 3 kHz.
void addSine(Signal& x, int bin, double amplitude) {
    const double w = 2.0 * std::numbers::pi * bin / 1024.0;
    for (std::size_t n = 0; n < x.size(); ++n)
        x[n] += static_cast<float>(amplitude * std::sin(w * static_cast<double>(n)));
}

// The amplitude of a bin-centred sine over a whole number of its periods.
double sineAmplitude(const Signal& x, int start, int bin) {
    // Correlates with a single complex exponential. Other bin-centred sines cancel over whole
    // periods, so two sines in one signal can be read apart; the noise adds only about 2 * 0.05 /
    // sqrt(16384) = 0.0008.
    std::complex<double> sum;
    const double w = 2.0 * std::numbers::pi * bin / 1024.0;
    for (int n = 0; n < kMeasureLength; ++n)
        sum += static_cast<double>(x[static_cast<std::size_t>(start + n)]) * std::polar(1.0, -w * n);
    // A sine of amplitude A sums to A * N / 2 in magnitude, hence the factor 2 / N. Taking the
    // magnitude drops the phase, so the start position does not matter.
    return 2.0 * std::abs(sum) / kMeasureLength;
}

// For amplitude ratios; the tests convert power ratios with 10 log10 themselves.
double db(double ratio) { return 20.0 * std::log10(ratio); }

// Mean power per 4096-point bin (Hann, half overlap) over the measured
// stretch.
std::vector<double> powerSpectrum(const Signal& x, int start) {
    constexpr int kSize = 4096;
    FftSetup fft(kSize);
    std::vector<double> frame(kSize), spectrum(kSize), power(kSize / 2 + 1, 0.0);
    int frames = 0;
    // Frames start every 2048 samples while they still fit: 0, 2048 up to 12288 past start, which
    // makes 7 frames. At least one must fit, or the division by frames below fails.
    for (int at = start; at + kSize <= start + kMeasureLength; at += kSize / 2, ++frames) {
        for (int n = 0; n < kSize; ++n)
            frame[n] = x[static_cast<std::size_t>(at + n)] * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / kSize));
        fft.forwardOrdered(frame.data(), spectrum.data());
        // The spectrum holds real and imaginary parts in turn. The first and last entries of power
        // stay 0, and the two sums below leave them out as well.
        for (int k = 1; k < kSize / 2; ++k)
            power[k] += spectrum[2 * k] * spectrum[2 * k] + spectrum[2 * k + 1] * spectrum[2 * k + 1];
    }
    for (double& p : power) p /= frames;
    return power;
}

// The summed power of the bins outside loHz..hiHz.
double powerOutside(const std::vector<double>& power, double loHz, double hiHz) {
    // Both limits count as inside. For the sine at 2015.6 Hz with an octave to each side, bins
    // from 1007.8 to 4031.25 Hz are left out.
    double sum = 0.0;
    const double hz = kRate / 4096.0;
    for (std::size_t k = 1; k + 1 < power.size(); ++k)
        if (k * hz < loHz || k * hz > hiHz) sum += power[k];
    return sum;
}

// Limits are inclusive, and at least one bin must lie between them, or the mean is 0 / 0. Bins are
// 11.7 Hz apart, so 2990 to 3010 Hz holds just one, bin 256 at 3000 Hz.
double meanPower(const std::vector<double>& power, double loHz, double hiHz) {
    double sum = 0.0;
    int count = 0;
    const double hz = kRate / 4096.0;
    for (std::size_t k = 1; k + 1 < power.size(); ++k)
        if (k * hz >= loHz && k * hz <= hiHz) {
            sum += power[k];
            ++count;
        }
    return sum / count;
}

// One plug-in instance per measurement, so no filter or detector state carries over from one case
// to the next. Call start() once, then run().
class ResonanceSession {
public:
    ::testing::AssertionResult start(SpeakerArrangement layout = SpeakerArr::kStereo) {
        // The order matters: the layout and the processing setup are given while the plug-in is
        // not yet running, and only then is it started. The first step that fails is the one
        // reported.
        if (auto created = plugin.create(); !created) return created;
        if (plugin.instance.setBusArrangements({layout}, layout) != kResultOk)
            return ::testing::AssertionFailure() << "layout refused";
        if (plugin.instance.setupProcessing(kRate, kBlock) != kResultOk)
            return ::testing::AssertionFailure() << "setup refused";
        if (!plugin.instance.start()) return ::testing::AssertionFailure() << "no start";
        return ::testing::AssertionSuccess();
    }

    // Every main channel its signal (missing ones silence); the first block
    // carries the changes.
    std::vector<Signal> run(const std::vector<Signal>& in, host::ParameterChanges& changes) {
        // Taken from the plug-in and not from the signals given, so a 5.1 session fills and
        // returns six channels even when fewer are passed in.
        const int channels = plugin.instance.inputChannels(0);
        std::vector<Signal> out(static_cast<std::size_t>(channels), Signal(kLength));
        for (int start = 0; start < kLength; start += kBlock) {
            for (int c = 0; c < channels; ++c) {
                float* buffer = plugin.instance.input(0, c);
                // A channel past the end of in, or one with an empty signal, gets zeros. A signal
                // that is not empty must hold kLength samples, since it is indexed without a
                // further check.
                for (int n = 0; n < kBlock; ++n)
                    buffer[n] = static_cast<std::size_t>(c) < in.size() && !in[c].empty()
                                    ? in[c][static_cast<std::size_t>(start + n)]
                                    : 0.0f;
            }
            // The changes go in once, with the first block. The detector then has the 60 blocks
            // before kMeasureStart to settle on them.
            plugin.instance.process(kBlock, start == 0 ? &changes : nullptr);
            for (int c = 0; c < channels; ++c)
                std::copy_n(plugin.instance.output(0, c), kBlock, out[c].begin() + start);
        }
        return out;
    }

    // Looks the meter up by the processor's current instance id, the way a reader outside the
    // processor finds it. Call it after start(); the result is null if nothing is registered under
    // that id.
    std::shared_ptr<ReductionMeter> meter() const {
        return ReductionMeterRegistry::instance().find(ProcessorTestView::instanceId(*plugin.processor));
    }

    test::InProcessPlugin plugin;
};

// The sine 30 dB over the noise per bin, at bin 43 (2015.6 Hz).
constexpr int kSineBin = 43;

// Independent noise in the two channels but the same sine in both, so the sine stands out equally
// in left and right.
struct NoiseAndSine {
    std::vector<Signal> in{noise(1), noise(2)};
    NoiseAndSine() {
        for (Signal& x : in) addSine(x, kSineBin, kSineOverNoise);
    }
};

// Both cases feed the same signal. Normal output must lose 12 dB at the sine and nothing far from
// it; delta output must hold the removed part and almost no far noise.
TEST(ResonanceSoundTest, FullRangeTakesTheSineDownByTheDepthAndLeavesFarNoise) {
    struct Case {
        const char* what;
        bool delta;
    } const cases[] = {{"suppression", false}, {"delta", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResonanceSession session;
        ASSERT_TRUE(session.start());
        const NoiseAndSine signal;
        host::ParameterChanges changes;
        changes.add(kFullRangeId, 1.0);
        changes.add(kDepthId, 0.5);  // 12 dB
        changes.add(kDeltaId, c.delta ? 1.0 : 0.0);
        const std::vector<Signal> out = session.run(signal.in, changes);

        // The output is compared with the input 1024 samples earlier, so both measurements cover
        // the same stretch of signal.
        const double sineDb = db(sineAmplitude(out[0], kMeasureStart, kSineBin) /
                                 sineAmplitude(signal.in[0], kMeasureStart - kDelay, kSineBin));
        const auto inPower = powerSpectrum(signal.in[0], kMeasureStart - kDelay);
        const auto outPower = powerSpectrum(out[0], kMeasureStart);
        const double farBinHz = kSineBin * kBinHz;
        // Only noise more than an octave from the sine counts, so the skirt of the reduction
        // around bin 43 cannot disturb the figure.
        const double farDb = 10.0 * std::log10(powerOutside(outPower, farBinHz / 2.0, farBinHz * 2.0) /
                                               powerOutside(inPower, farBinHz / 2.0, farBinHz * 2.0));
        if (!c.delta) {
            // A depth value of 0.5 stands for 12 dB, and a sine this far above its surroundings is
            // meant to get all of it.
            EXPECT_NEAR(sineDb, -12.0, 0.5);
            EXPECT_NEAR(farDb, 0.0, 0.5);
            // The meter is indexed by the same 1024-point bins and holds reduction as positive dB,
            // so a sine at -12 dB must read about 12.
            EXPECT_NEAR(session.meter()->reductionDb[kSineBin].load(), -sineDb, 0.5);
        } else {
            // What the suppression removed: 1 - 10^(-12/20) of the sine.
            EXPECT_NEAR(sineDb, db(1.0 - std::pow(10.0, -12.0 / 20.0)), 0.5);
            // The removed share of the sine is 1 - 0.251 = 0.749, or -2.5 dB, while far noise that
            // was left alone must nearly cancel in the delta.
            EXPECT_LE(farDb, -20.0);
        }
    }
}

// The resonance here comes from the EQ and not from the input, so the test passes only if the
// detector hears the signal after the bands.
TEST(ResonanceSoundTest, TheEqsOwnNarrowPeakShrinks) {
    // Noise through a +18 dB bell at 3 kHz with Q 20, with the feature off
    // and on: how far the peak stands above the noise an octave around it.
    auto excessDb = [](bool on) {
        ResonanceSession session;
        // An EXPECT because the lambda returns a value, and the fatal ASSERT macros only work in
        // functions that return void.
        EXPECT_TRUE(session.start());
        host::ParameterChanges changes;
        changes.add(bandParamId(CorvaneEQ::kBandBase, 0, kBandEnabled), 1.0);
        changes.add(bandParamId(CorvaneEQ::kBandBase, 0, kBandShape), 0.0);
        changes.add(bandParamId(CorvaneEQ::kBandBase, 0, kBandFreq), mapping::normFrequency(3000.0));
        changes.add(bandParamId(CorvaneEQ::kBandBase, 0, kBandGain), mapping::normGain(18.0));
        changes.add(bandParamId(CorvaneEQ::kBandBase, 0, kBandQ), mapping::normQ(20.0));
        changes.add(kFullRangeId, on ? 1.0 : 0.0);
        changes.add(kDepthId, 0.5);
        // The same seeds in both runs, so the toggle is the only difference and the noise's own
        // unevenness largely drops out of off - on.
        const std::vector<Signal> out = session.run({noise(3), noise(4)}, changes);
        const auto power = powerSpectrum(out[0], kMeasureStart);
        const double peak = meanPower(power, 2990.0, 3010.0);
        // One stretch below the peak and one above, averaged, both far enough out that the narrow
        // bell hardly lifts them.
        const double around = 0.5 * (meanPower(power, 1500.0, 2000.0) + meanPower(power, 4500.0, 6000.0));
        return 10.0 * std::log10(peak / around);
    };
    const double off = excessDb(false), on = excessDb(true);
    // First makes sure the bell really stands out with the feature off; without that, a small
    // difference below would prove nothing.
    EXPECT_GT(off, 15.0);
    EXPECT_GE(off - on, 8.0);
    // The depth of 12 dB is the ceiling for what the stage may take away; the floor of 8 dB leaves
    // room for a peak that is wider than a pure sine.
    EXPECT_LE(off - on, 12.0);
}

// Two equal sines, one beside the band's centre and one about an octave and a half above it. Only
// the first may be reduced.
TEST(ResonanceSoundTest, ABandSlotActsOnlyAroundItsBand) {
    ResonanceSession session;
    ASSERT_TRUE(session.start());
    constexpr int k1 = 21, k3 = 64;  // 984 Hz and 3 kHz
    std::vector<Signal> in{noise(5), noise(6)};
    for (Signal& x : in) {
        addSine(x, k1, kSineOverNoise);
        addSine(x, k3, kSineOverNoise);
    }
    host::ParameterChanges changes;
    changes.add(bandParamId(CorvaneEQ::kBandBase, 4, kBandEnabled), 1.0);
    changes.add(bandParamId(CorvaneEQ::kBandBase, 4, kBandShape), 0.0);
    // A gain of 0 dB keeps the band's own filter from changing the level, so what change()
    // measures is the slot alone.
    changes.add(bandParamId(CorvaneEQ::kBandBase, 4, kBandGain), mapping::normGain(0.0));
    changes.add(bandParamId(CorvaneEQ::kBandBase, 4, kBandFreq), mapping::normFrequency(1000.0));
    changes.add(bandParamId(CorvaneEQ::kBandBase, 4, kBandQ), mapping::normQ(2.0));
    // Needed besides kBandEnabled: a band's slot acts only when both are on. The full-range toggle
    // is not sent, so the global slot takes no part.
    changes.add(bandId(4, kResoOn), 1.0);
    const std::vector<Signal> out = session.run(in, changes);
    auto change = [&](int bin) {
        return db(sineAmplitude(out[0], kMeasureStart, bin) / sineAmplitude(in[0], kMeasureStart - kDelay, bin));
    };
    // The default depth is 6 dB.
    EXPECT_NEAR(change(k1), -6.0, 0.5);
    // A tighter limit than at the band, since nothing should act on the second sine at all.
    EXPECT_NEAR(change(k3), 0.0, 0.2);
}

// The LFE carries a sine as strong as the one on L, so it would be reduced too if its lane were
// not left out. It still has to be delayed, to stay in time with the other lanes.
TEST(ResonanceSoundTest, OnSurroundLanesTheLfeIsOnlyDelayed) {
    ResonanceSession session;
    ASSERT_TRUE(session.start(SpeakerArr::k51));
    // L R C LFE Ls Rs.
    std::vector<Signal> in{noise(7), noise(8), {}, noise(9)};
    addSine(in[0], kSineBin, kSineOverNoise);
    addSine(in[3], kSineBin, kSineOverNoise);
    host::ParameterChanges changes;
    changes.add(kFullRangeId, 1.0);
    changes.add(kDepthId, 0.5);
    const std::vector<Signal> out = session.run(in, changes);
    EXPECT_NEAR(
        db(sineAmplitude(out[0], kMeasureStart, kSineBin) / sineAmplitude(in[0], kMeasureStart - kDelay, kSineBin)),
        -12.0, 0.5);
    // Energy of the difference from the delayed input, relative to the input's energy. Taking the
    // sine down by 12 dB would leave about -6 dB here, far above the limit of -80 dB.
    double error = 0.0, level = 0.0;
    for (int n = kMeasureStart; n < kMeasureStart + kMeasureLength; ++n) {
        const double expected = in[3][static_cast<std::size_t>(n - kDelay)];
        error += (out[3][static_cast<std::size_t>(n)] - expected) * (out[3][static_cast<std::size_t>(n)] - expected);
        level += expected * expected;
    }
    EXPECT_LT(10.0 * std::log10(error / level), -80.0);
}

// Covers the global toggle and the toggle of the last band, so a check that stops short of band 24
// would show.
TEST(ResonanceSoundTest, TheLatencyCountsTheStageFromTheMomentAToggleIsStored) {
    struct Case {
        const char* what;
        std::uint32_t id;
    } const cases[] = {{"full range", kFullRangeId}, {"band 24's toggle", bandId(23, kResoOn)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResonanceSession session;
        ASSERT_TRUE(session.start());
        EXPECT_EQ(session.plugin.instance.processor()->getLatencySamples(), 0u);
        host::ParameterChanges changes;
        changes.add(c.id, 1.0);
        // A block of no samples delivers the change without any audio, so the latency must follow
        // from the stored value alone.
        session.plugin.instance.process(0, &changes);
        EXPECT_EQ(session.plugin.instance.processor()->getLatencySamples(), 1024u);
        // The reported figure must match the real delay; a host that compensates by the wrong
        // amount would put the track out of time.
        EXPECT_EQ(test::settledPeak(session.plugin.instance, kBlock, 1024), 1024);
        std::vector<std::uint8_t> state;
        // Saved with the toggle on; the second instance below loads it twice, once stopped and
        // once running.
        ASSERT_TRUE(session.plugin.instance.getComponentState(state));

        // A project loaded while stopped reports the latency at once, before
        // any block, and the audio has it.
        test::InProcessPlugin loaded;
        ASSERT_TRUE(loaded.create());
        ASSERT_EQ(loaded.instance.setupProcessing(kRate, kBlock), kResultOk);
        ASSERT_EQ(loaded.instance.setComponentState(state), kResultOk);
        EXPECT_EQ(loaded.instance.processor()->getLatencySamples(), 1024u);
        ASSERT_TRUE(loaded.instance.start());
        EXPECT_EQ(loaded.instance.processor()->getLatencySamples(), 1024u);
        EXPECT_EQ(test::settledPeak(loaded.instance, kBlock, 1024), 1024);
        // And loaded while processing: reported before the next block.
        host::ParameterChanges off;
        // Switching off first brings the latency to 0, so the 1024 expected after the load can
        // only come from the loaded state.
        off.add(c.id, 0.0);
        loaded.instance.process(0, &off);
        EXPECT_EQ(loaded.instance.processor()->getLatencySamples(), 0u);
        ASSERT_EQ(loaded.instance.setComponentState(state), kResultOk);
        EXPECT_EQ(loaded.instance.processor()->getLatencySamples(), 1024u);
        EXPECT_EQ(test::settledPeak(loaded.instance, kBlock, 1024), 1024);
    }
}

}  // namespace
}  // namespace CorvaneEQ::Reso
