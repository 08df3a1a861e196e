// The path chain against a straight per-sample composition of the same
// steps on twin engines given the same settings and the same samples:
// every output bit must agree, whatever pieces the chain cut the block
// into.

#include "feature/path_chain.h"

#include "tests/support/designed_band.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace CorvaneEQ {
namespace {

constexpr double kRate = 48000.0;
constexpr std::uint32_t kAllStages =
    kStageBeforeBands | kStageAfterBands | kStageAfterSpectral | kStageAfterSolo | kStageAfterOutputGain;

// A part with state carried from sample to sample and from stage to stage,
// so that the outputs agree only if it sees the samples in the per-sample
// order.
struct StatefulHooks final : EqStageHooks {
    double memory = 0.0;

    void apply(std::uint32_t stage, double& left, double& right, std::int32_t index) {
        memory = 0.995 * memory + 1e-2 * (left - right) + 1e-6 * stage;
        left = 0.9 * left + memory;
        right = 0.8 * right - 0.5 * memory + 1e-9 * index;
    }
    void runStage(std::uint32_t stage, double* left, double* right, std::int32_t start,
                  std::int32_t count) noexcept override {
        for (std::int32_t i = 0; i < count; ++i) apply(stage, left[i], right[i], start + i);
    }
};

struct ChainCase {
    std::string name;
    std::uint32_t stageMask = 0;
    bool stageWise = true;
    bool linearPhase = false;
    bool dynamics = false;
    bool spectral = false;
    bool solo = false;
    bool gainRamp = false;
    bool inPlace = false;
    bool leftOnly = false;
    // The block is handed to the chain in runs of this many samples, as
    // the stereo path does with its metering pieces (0: all at once).
    int runLength = 0;
};

// One path's engines, gain and part, set up from a case.
struct Path {
    EqLaneEngines engines;
    EqOutputGain gain;
    StatefulHooks hooks;

    explicit Path(const ChainCase& c) {
        engines.bands.setPublish(false);
        engines.bands.reset(kRate);
        for (int band = 0; band < 6; ++band) {
            EqBandSettings s = test::enabledBandSettings(band % 3, 80.0 * std::pow(3.0, band), band % 2 ? -6.0 : 5.0,
                                                         0.7 + 0.3 * band);
            s.dynamicsOn = c.dynamics && band % 2 == 0;
            s.threshold = -30.0;
            s.range = 9.0;
            engines.bands.setBand(band, s, true, band == 5 ? kChannelMid : kChannelStereo);
        }
        engines.linearPhase.setSampleRate(kRate);
        engines.spectral.setSampleRate(kRate);
        if (c.spectral) {
            EqSpectralBand band;
            band.on = true;
            band.frequency = 2000.0;
            band.threshold = -40.0;
            engines.spectral.setBand(0, band);
        }
        engines.solo.prepare(kRate);
        if (c.solo) engines.solo.configure(true, kShapeBell, 1500.0, 2.0);
        gain.target = 1.0;
        gain.prepare(kRate);
        if (c.gainRamp) gain.target = 0.4;
    }
};

// The chain's definition, one sample at a time.
void runPerSample(Path& path, const EqPathSettings& settings, const float* inL, const float* inR, float* outL,
                  float* outR, int samples, const EqSidechainPairs& pairs) {
    EqLaneEngines& e = path.engines;
    const auto hook = [&](std::uint32_t stage, double& l, double& r, int n) {
        if (settings.stageMask & stage) path.hooks.apply(stage, l, r, n);
    };
    for (int n = 0; n < samples; ++n) {
        double l = sampleIn(inL[n]), r = sampleIn(inR[n]);
        e.solo.writeDry(l, r);
        hook(kStageBeforeBands, l, r, n);
        if (settings.linearPhase) {
            e.bands.measureBandDynamics(l, r, pairs, n);
            e.linearPhase.process(l, r);
        } else {
            e.bands.processBandsStereo(l, r, pairs, n);
        }
        hook(kStageAfterBands, l, r, n);
        if (e.spectral.running()) e.spectral.processSample(l, r);
        hook(kStageAfterSpectral, l, r, n);
        e.solo.crossfade(l, r, settings.latency);
        hook(kStageAfterSolo, l, r, n);
        const double g = path.gain.next();
        l *= g;
        r *= g;
        hook(kStageAfterOutputGain, l, r, n);
        outL[n] = sampleOut(l);
        if (outR != nullptr) outR[n] = sampleOut(r);
    }
}

// Noise loud enough to drive the detectors, with a few samples no filter
// may take in.
std::vector<float> testSignal(unsigned seed, int samples) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 0.3f);
    std::vector<float> x(static_cast<std::size_t>(samples));
    for (float& v : x) v = noise(rng);
    x[37] = std::numeric_limits<float>::quiet_NaN();
    x[300] = std::numeric_limits<float>::infinity();
    x[301] = -std::numeric_limits<float>::infinity();
    x[777] = 3.0e38f;
    return x;
}

class PathChainTest : public ::testing::TestWithParam<ChainCase> {};

TEST_P(PathChainTest, AgreesBitForBitWithThePerSampleSteps) {
    const ChainCase& c = GetParam();
    // Not a whole number of pieces, and long enough for several spectral
    // hops and the solo's fade.
    constexpr int kSamples = 2 * EqPathChain::kPieceSize * 3 + 91;
    const std::vector<float> inL = testSignal(1, kSamples), inR = testSignal(2, kSamples);
    const EqSidechainPairs pairs{};
    const EqPathSettings settings{c.linearPhase, 300, c.stageMask, c.stageWise};

    Path reference(c), chained(c);
    std::vector<float> expectedL(kSamples), expectedR(kSamples);
    runPerSample(reference, settings, inL.data(), inR.data(), expectedL.data(), c.leftOnly ? nullptr : expectedR.data(),
                 kSamples, pairs);

    std::vector<float> outL = c.inPlace ? inL : std::vector<float>(kSamples);
    std::vector<float> outR = c.inPlace ? inR : std::vector<float>(kSamples);
    const float* fromL = c.inPlace ? outL.data() : inL.data();
    const float* fromR = c.inPlace ? outR.data() : inR.data();
    EqPathChain chain;
    const EqPathObjects objects{chained.engines, chained.gain, chained.hooks};
    const int run = c.runLength > 0 ? c.runLength : kSamples;
    for (int first = 0; first < kSamples; first += run)
        chain.run(objects, settings, fromL, fromR, outL.data(), c.leftOnly ? nullptr : outR.data(), first,
                  std::min(run, kSamples - first), pairs);

    for (int n = 0; n < kSamples; ++n) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(outL[n]), std::bit_cast<std::uint32_t>(expectedL[n])) << "left " << n;
        if (!c.leftOnly) {
            ASSERT_EQ(std::bit_cast<std::uint32_t>(outR[n]), std::bit_cast<std::uint32_t>(expectedR[n]))
                << "right " << n;
        }
        ASSERT_TRUE(std::isfinite(outL[n]));
    }
    EXPECT_EQ(chained.gain.current, reference.gain.current);
    EXPECT_EQ(chained.hooks.memory, reference.hooks.memory);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PathChainTest,
    ::testing::Values(
        ChainCase{.name = "flat"},
        ChainCase{.name = "everyStepAtWork", .dynamics = true, .spectral = true, .solo = true, .gainRamp = true},
        ChainCase{.name = "linearPhaseDetectorsStillMeasure", .linearPhase = true, .dynamics = true, .gainRamp = true},
        // A part at one position may see whole pieces; one at every
        // position only single samples.
        ChainCase{.name = "partAtOnePosition", .stageMask = kStageAfterBands, .dynamics = true, .spectral = true},
        ChainCase{.name = "partAtEveryPositionSampleWise",
                  .stageMask = kAllStages,
                  .stageWise = false,
                  .dynamics = true,
                  .spectral = true,
                  .solo = true,
                  .gainRamp = true},
        ChainCase{.name = "inPlaceWhileSoloing",
                  .stageMask = kStageAfterSolo,
                  .solo = true,
                  .gainRamp = true,
                  .inPlace = true},
        ChainCase{.name = "singleSpeakerKeepsTheLeftHalf", .dynamics = true, .gainRamp = true, .leftOnly = true},
        ChainCase{.name = "inMeteringRuns",
                  .stageMask = kStageAfterSpectral,
                  .dynamics = true,
                  .spectral = true,
                  .solo = true,
                  .gainRamp = true,
                  .runLength = 200}),
    [](const ::testing::TestParamInfo<ChainCase>& info) { return info.param.name; });

}  // namespace
}  // namespace CorvaneEQ
