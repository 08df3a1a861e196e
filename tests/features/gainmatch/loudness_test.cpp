// Gain match's K-weighting and block estimate against BS.1770's table,
// the EBU Tech 3341 cases and the estimator's own smoothing law; the
// harness is checked against libebur128 on the same signals.
#include <gtest/gtest.h>

#include <ebur128.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "features/gainmatch/k_weighting.h"
#include "features/gainmatch/loudness_estimate.h"

namespace CorvaneEQ {
namespace {

// Checks the two building blocks of gain match without a plug-in: the K-weighting filters against
// fixed coefficients and sine levels, and LoudnessEstimate fed with block energies in place of
// audio. sineProgramme() makes the signals, meanSquare() runs them through the filters without
// gating, and integratedLoudness() gives the same kind of signal to libebur128. A fault in the
// generator therefore shows in the library's own test as well.
TEST(KWeightingTest, CoefficientsAt48kAreTheStandardsTable) {
    const KWeighting k = designKWeighting(48000.0);
    EXPECT_NEAR(k.shelf.b0, 1.53512485958697, 1e-12);
    EXPECT_NEAR(k.shelf.b1, -2.69169618940638, 1e-12);
    EXPECT_NEAR(k.shelf.b2, 1.19839281085285, 1e-12);
    EXPECT_NEAR(k.shelf.a1, -1.69065929318241, 1e-12);
    EXPECT_NEAR(k.shelf.a2, 0.73248077421585, 1e-12);
    EXPECT_EQ(k.highPass.b0, 1.0);
    EXPECT_EQ(k.highPass.b1, -2.0);
    EXPECT_EQ(k.highPass.b2, 1.0);
    EXPECT_NEAR(k.highPass.a1, -1.99004745483398, 1e-12);
    EXPECT_NEAR(k.highPass.a2, 0.99007225036621, 1e-12);
    // A rate that is no rate designs at 48 kHz.
    EXPECT_EQ(designKWeighting(0.0).shelf.b0, k.shelf.b0);
    EXPECT_EQ(designKWeighting(-1.0).highPass.a1, k.highPass.a1);
}

// A stereo 1 kHz sine, as EBU Tech 3341 builds its cases: segments of
// (dBFS, seconds), the same on both channels.
struct Segment {
    double dbfs;
    double seconds;
};

std::vector<float> sineProgramme(const std::vector<Segment>& segments, double fs) {
    std::vector<float> samples;
    // n runs on across segments, so the sine keeps its phase and a level step adds no extra jump.
    std::size_t n = 0;
    for (const Segment& s : segments) {
        const double amplitude = std::pow(10.0, s.dbfs / 20.0);
        // Rounded because a product such as 20.1 * 48000 may land just below the whole number, and
        // a plain cast would drop a sample.
        const auto count = static_cast<std::size_t>(std::llround(s.seconds * fs));
        for (std::size_t i = 0; i < count; ++i, ++n)
            samples.push_back(static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * 1000.0 * n / fs)));
    }
    return samples;
}

// The estimator's d over a whole (steady) programme, both channels.
double meanSquare(const std::vector<float>& mono, double fs) {
    // Each filter keeps its own history, so the channels cannot share one.
    KWeighting left = designKWeighting(fs);
    KWeighting right = designKWeighting(fs);
    double sum = 0.0;
    for (float x : mono) {
        const double l = left.process(x);
        const double r = right.process(x);
        sum += l * l + r * r;
    }
    // Divided by frames, not by samples of both channels: the result is the sum of the two channel
    // mean squares, as the loudness formula wants.
    return sum / static_cast<double>(mono.size());
}

double integratedLoudness(const std::vector<float>& mono, double fs) {
    ebur128_state* state = ebur128_init(2, static_cast<unsigned long>(fs), EBUR128_MODE_I);
    std::vector<float> interleaved;
    interleaved.reserve(2 * mono.size());
    for (float x : mono) {
        interleaved.push_back(x);
        interleaved.push_back(x);
    }
    ebur128_add_frames_float(state, interleaved.data(), mono.size());
    double loudness = 0.0;
    ebur128_loudness_global(state, &loudness);
    ebur128_destroy(&state);
    return loudness;
}

TEST(KWeightingTest, Tech3341SinesReadTheirLoudness) {
    for (double fs : {44100.0, 48000.0}) {
        for (double level : {-23.0, -33.0}) {
            SCOPED_TRACE(testing::Message() << fs << " Hz, " << level << " dBFS");
            const double d = meanSquare(sineProgramme({{level, 20.0}}, fs), fs);
            // A sine peaking at -23 dBFS has a mean square of -26.01 dB, and two channels add 3.01
            // dB. The filters' gain at 1 kHz offsets the -0.691, so the reading equals the peak
            // level.
            EXPECT_NEAR(-0.691 + 10.0 * std::log10(d), level, 0.1);
        }
    }
}

TEST(KWeightingTest, LibEbur128ReadsTech3341CasesOneToFive) {
    // Cases 3 and 4 depend on gating: the -36 parts fall below the relative gate and the -72 parts
    // below the absolute one. Case 5 keeps everything, and its power average comes to -23.
    const struct {
        const char* what;
        std::vector<Segment> segments;
        double lufs;
    } cases[] = {
        {"case 1", {{-23.0, 20.0}}, -23.0},
        {"case 2", {{-33.0, 20.0}}, -33.0},
        {"case 3", {{-36.0, 10.0}, {-23.0, 60.0}, {-36.0, 10.0}}, -23.0},
        {"case 4", {{-72.0, 10.0}, {-36.0, 10.0}, {-23.0, 60.0}, {-36.0, 10.0}, {-72.0, 10.0}}, -23.0},
        {"case 5", {{-26.0, 20.0}, {-20.0, 20.1}, {-26.0, 20.0}}, -23.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(integratedLoudness(sineProgramme(c.segments, 48000.0), 48000.0), c.lufs, 0.1);
    }
}

constexpr double kRate = 48000.0;
// 10 ms at kRate, so feed() makes 100 updates per second.
constexpr std::int64_t kBlock = 480;

// target is an amplitude gain, hence 20 and not 10.
double compDb(const LoudnessEstimate& e) { return 20.0 * std::log10(e.target); }

// Blocks of a steady dry and processed mean square.
void feed(LoudnessEstimate& e, double dry, double wet, double seconds) {
    const auto blocks = static_cast<int>(std::llround(seconds * kRate / kBlock));
    // update() takes energy summed over the block, so the mean squares are multiplied by its
    // length.
    for (int i = 0; i < blocks; ++i) e.update(kBlock, dry * kBlock, wet * kBlock, kRate);
}

TEST(LoudnessEstimateTest, CompensatesTheLoudnessDifferenceWithin24dB) {
    const double dry = 1e-3;
    // Power ratios: 4 is 6.02 dB, while 1000 would need 30 dB and stops at the limit of 24. Zero
    // processed energy would ask for infinite gain and stops there too.
    const struct {
        const char* what;
        double wet;
        double db;
    } cases[] = {
        {"twice the amplitude", 4.0 * dry, -6.0206},
        {"30 dB louder", 1000.0 * dry, -24.0},
        {"30 dB softer", dry / 1000.0, 24.0},
        {"no processed energy", 0.0, 24.0},
        {"equal", dry, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoudnessEstimate e;
        // Ten blocks suffice although the time constant is far longer, because the first counted
        // block sets the powers directly.
        feed(e, dry, c.wet, 0.1);
        EXPECT_TRUE(e.warm);
        EXPECT_NEAR(compDb(e), c.db, 1e-4);
    }
}

TEST(LoudnessEstimateTest, QuietInputLeavesTheEstimate) {
    // Solves the loudness formula for the mean square at -72 LUFS.
    const double at72 = std::pow(10.0, (-72.0 + 0.691) / 10.0);
    for (double quiet : {0.0, at72}) {
        LoudnessEstimate e;
        feed(e, quiet, 4.0 * quiet, 1.0);
        EXPECT_FALSE(e.warm);
        EXPECT_EQ(e.target, 1.0);
        feed(e, 1e-3, 4e-3, 0.1);
        const LoudnessEstimate before = e;
        // The processed energy is zero here, so if these blocks counted, wetPower would sink and
        // the target would rise.
        feed(e, quiet, 0.0, 2.0);
        EXPECT_EQ(e.target, before.target);
        EXPECT_EQ(e.dryPower, before.dryPower);
        EXPECT_EQ(e.wetPower, before.wetPower);
    }
}

TEST(LoudnessEstimateTest, ALevelStepFollowsItsTimeConstant) {
    // The processed level steps up fourfold in power; the smoothed power
    // then moves as 4 - 3 exp(-t / tau).
    auto expectedWet = [](double t, double tau) { return 4.0 - 3.0 * std::exp(-t / tau); };
    {
        LoudnessEstimate e;
        // One block, which starts both powers at exactly 1.
        feed(e, 1.0, 1.0, 0.01);
        feed(e, 1.0, 4.0, 1.0);
        // One hundred block steps must multiply up to one exponential, 4 - 3 exp(-1) = 2.896, so
        // the smoothing cannot depend on block size.
        EXPECT_NEAR(e.wetPower, expectedWet(1.0, 1.0), 1e-9);
        EXPECT_EQ(e.dryPower, 1.0);
    }
    {
        LoudnessEstimate e;
        feed(e, 1.0, 1.0, 0.01);
        // 28800 samples during which the time constant is 0.12 s instead of 1 s.
        e.fastAdaptSamples = static_cast<std::int64_t>(0.6 * kRate);
        feed(e, 1.0, 4.0, 0.3);
        EXPECT_NEAR(e.wetPower, expectedWet(0.3, 0.12), 1e-9);
        // Uses up the rest of the fast period and shows that the constant holds to its end.
        feed(e, 1.0, 4.0, 0.3);
        const double afterFast = e.wetPower;
        EXPECT_NEAR(afterFast, expectedWet(0.6, 0.12), 1e-9);
        EXPECT_LE(e.fastAdaptSamples, 0);
        // Then 1 s again.
        feed(e, 1.0, 4.0, 0.5);
        EXPECT_NEAR(e.wetPower, 4.0 - (4.0 - afterFast) * std::exp(-0.5), 1e-9);
    }
}

}  // namespace
}  // namespace CorvaneEQ
