/*
 * Checks the store of live values that a display reads, and the level meters that publish into it.
 * A test makes its own EqLiveData, binds EqLevelMeters to it, feeds samples one at a time or in
 * blocks, and reads both the meter's double and the float published in the store. A meter jumps up
 * to a louder level at once and falls toward a quieter one with a time constant of 0.3 s.
 * setSampleRate has to come before the samples, because it derives the fall coefficient; until
 * then a meter simply follows the level. The block form is held to a double-precision oracle
 * within a tolerance, and to the sample form exactly.
 */
#include "engine/live_data.h"

#include "engine/level_meters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace CorvaneEQ {
namespace {

// Levels start at the -120 dB floor but gain reductions at 0 dB, so a reader that comes before any
// audio sees silence and no reduction.
TEST(LiveDataTest, BeforeAnyProcessing) {
    auto live = std::make_unique<EqLiveData>();
    for (const auto& m : live->levelMeters()) EXPECT_EQ(m.load(), -120.0f);
    for (const auto& r : live->bandGainReductions()) EXPECT_EQ(r.load(), 0.0f);
    for (const auto& r : live->bandReferenceLevels()) EXPECT_EQ(r.load(), -120.0f);
    EXPECT_FALSE(live->spectralGainCurve().valid.load());
    EXPECT_EQ(live->spectralGainCurve().sampleRate.load(), 48000.0);
    for (const auto& g : live->spectralGainCurve().db) EXPECT_EQ(g.load(), 0.0f);
    EXPECT_EQ(live->outputRingLeft().writeCounter(), 0u);
    EXPECT_EQ(live->outputRingRight().sampleRate(), 48000.0);
    EXPECT_EQ(live->sidechainActiveMask().load(), 0u);
    // Repeated calls return the same shared object. The other checks use their own instances, so
    // no state passes from test to test.
    EXPECT_EQ(&EqLiveData::instance(), &EqLiveData::instance());
}

TEST(LiveDataTest, SidechainActivationTouchesOnlyItsBit) {
    auto live = std::make_unique<EqLiveData>();
    struct Step {
        int k;  // sidechain bus k + 1
        bool active;
        std::uint8_t mask;
    };
    // The steps run on one object, so each mask builds on the one before. Repeating a step changes
    // nothing, and 8 and -1 lie outside the eight bits and leave the mask as it was.
    const Step steps[] = {
        {2, true, 0b0000'0100}, {0, true, 0b0000'0101},  {7, true, 0b1000'0101},
        {2, true, 0b1000'0101}, {2, false, 0b1000'0001}, {2, false, 0b1000'0001},
        {8, true, 0b1000'0001}, {-1, true, 0b1000'0001}, {7, false, 0b0000'0001},
    };
    for (const Step& s : steps) {
        live->setSidechainActive(s.k, s.active);
        EXPECT_EQ(live->sidechainActiveMask().load(), s.mask) << s.k << " " << s.active;
    }
}

TEST(LiveDataTest, GainCurvePublishesValuesRateAndFlag) {
    auto live = std::make_unique<EqLiveData>();
    std::vector<float> db(EqSpectralGainCurve::kPoints);
    // Every point gets a different value, so a shifted index would show: point 512 holds about
    // -51.2 dB.
    for (int k = 0; k < EqSpectralGainCurve::kPoints; ++k)
        db[static_cast<std::size_t>(k)] = -0.1f * static_cast<float>(k);
    live->spectralGainCurve().publish(db.data(), 44100.0);
    EXPECT_TRUE(live->spectralGainCurve().valid.load());
    EXPECT_EQ(live->spectralGainCurve().sampleRate.load(), 44100.0);
    EXPECT_EQ(live->spectralGainCurve().db[512].load(), db[512]);
    // Only the flag is cleared. The old values stay readable, so a reader has to check valid
    // before using them.
    live->spectralGainCurve().invalidate();
    EXPECT_FALSE(live->spectralGainCurve().valid.load());
    EXPECT_EQ(live->spectralGainCurve().db[512].load(), db[512]);
}

// The meter as its definition reads, sample by sample in double: the
// oracle for the block form.
struct ReferenceMeter {
    double value = -120.0;
    // The share of the distance to the level that remains after one sample; at 0 the meter follows
    // the level directly.
    double fall = 0.0;
    void update(double x) {
        // The lower bound of 1e-6 keeps the logarithm away from zero and sets the floor: 20
        // log10(1e-6) = -120 dB.
        const double level = 20.0 * std::log10(std::max(std::fabs(x), 1e-6));
        // With value 0, level -120 and fall 0.9, the next value is -120 + 120 * 0.9 = -12. A
        // louder level skips this and is taken whole.
        value = level > value ? level : level + (value - level) * fall;
    }
};

TEST(LevelMetersTest, FullScaleRisesAtOnceAndSilenceFallsWithTheTimeConstant) {
    // Silence after a full-scale sample: -120 + 120 e^(-t / 0.3 s), whether
    // the silence arrives as zeros, as absent buffers or sample by sample.
    constexpr double kRate = 48000.0;
    for (int blockSize : {1, 32, 512, 4800}) {
        SCOPED_TRACE(blockSize);
        auto live = std::make_unique<EqLiveData>();
        EqLevelMeters meters(*live);
        meters.setSampleRate(kRate);
        // Negative on purpose: the meter has to use the magnitude, which gives 0 dB.
        const float one = -1.0f;
        // Three meters start from the same peak, and each then gets its own form of silence: 0 a
        // buffer of zeros, 5 a null pointer, 19 single samples.
        const EqMeterInput full[] = {{0, &one}, {5, &one}, {19, &one}};
        meters.updateMeters(full, 3, 1);
        EXPECT_EQ(live->levelMeters()[0].load(), 0.0f);
        EXPECT_EQ(live->levelMeters()[19].load(), 0.0f);
        meters.updateMeter(7, 1.0);
        EXPECT_EQ(live->levelMeters()[7].load(), 0.0f);

        const std::vector<float> zeros(static_cast<std::size_t>(blockSize), 0.0f);
        const EqMeterInput silence[] = {{0, zeros.data()}, {5, nullptr}};
        int elapsed = 0;
        for (int block = 0; elapsed < 48000; ++block, elapsed += blockSize) {
            meters.updateMeters(silence, 2, blockSize);
            for (int i = 0; i < blockSize; ++i) meters.updateMeter(19, 0.0);
            // The time at the end of this block, counted in silent samples since the peak. After
            // 0.3 s the expected level is -120 + 120 / e, about -75.9 dB.
            const double t = (elapsed + blockSize) / kRate;
            const double expected = -120.0 + 120.0 * std::exp(-t / 0.3);
            ASSERT_NEAR(meters.meter(0), expected, 1e-6) << "after " << t << " s";
            ASSERT_NEAR(meters.meter(5), expected, 1e-6) << "after " << t << " s";
            ASSERT_NEAR(meters.meter(19), expected, 1e-6) << "after " << t << " s";
            // The store holds the meter's double rounded to float, hence the exact comparison
            // after the cast.
            ASSERT_EQ(live->levelMeters()[5].load(), static_cast<float>(meters.meter(5)));
        }
    }
}

TEST(LevelMetersTest, BlocksMatchTheSampleBySampleDefinition) {
    // Noise bursts, a tone and silence in blocks of assorted sizes; up to six
    // meters per call (beyond the four that run side by side), some absent.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    constexpr int kMeters = 6;
    auto live = std::make_unique<EqLiveData>();
    EqLevelMeters meters(*live);
    meters.setSampleRate(44100.0);
    ReferenceMeter reference[kMeters];
    // The time constant of 0.3 s spans 0.3 * 44100 = 13230 samples, so each sample keeps exp(-1 /
    // 13230) of the distance.
    for (ReferenceMeter& r : reference) r.fall = std::exp(-1.0 / (0.3 * 44100.0));
    const int blockSizes[] = {0, 1, 63, 64, 65, 255, 256, 257, 1000, 4096};
    long n = 0;
    for (int round = 0; round < 60; ++round) {
        const int size = blockSizes[round % std::size(blockSizes)];
        std::vector<std::vector<float>> channels(kMeters, std::vector<float>(static_cast<std::size_t>(size)));
        for (int c = 0; c < kMeters; ++c) {
            // Gains range from 0 down to -99 dB: round 3, channel 1 gives (21 + 13) % 100 = 34, so
            // -34 dB. The changes between rounds make the meters both rise and fall.
            const float gain = std::pow(10.0f, -static_cast<float>((round * 7 + c * 13) % 100) / 20.0f);
            for (int i = 0; i < size; ++i) {
                const float x = c % 3 == 0
                                    ? gain * std::sin(0.01f * static_cast<float>(n + i) * static_cast<float>(c + 1))
                                    : gain * uniform(rng);
                channels[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] = (round % 5 == 4) ? 0.0f : x;
            }
        }
        const int count = 1 + round % kMeters;
        EqMeterInput inputs[kMeters];
        for (int c = 0; c < count; ++c) {
            // A channel is passed as absent only in rounds where its buffer is all zeros, so the
            // reference can be fed that buffer and still describe the same signal.
            const bool absent = round % 5 == 4 && c % 2 == 1;
            inputs[c] = {c, absent ? nullptr : channels[static_cast<std::size_t>(c)].data()};
            for (int i = 0; i < size; ++i)
                reference[c].update(channels[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)]);
        }
        meters.updateMeters(inputs, count, size);
        // Carrying the sample position on keeps the tones continuous across blocks.
        n += size;
        for (int c = 0; c < count; ++c) {
            // Levels are taken to float precision; the meter, a weighted
            // mean of them, keeps that precision.
            ASSERT_NEAR(meters.meter(c), reference[c].value, 2e-5) << "round " << round << " meter " << c;
            ASSERT_EQ(live->levelMeters()[static_cast<std::size_t>(c)].load(), static_cast<float>(meters.meter(c)));
        }
    }
}

TEST(LevelMetersTest, BlocksEqualTheSampleBySampleFormBitForBit) {
    // The same floats into two sets of meters, one sample at a time and in
    // blocks: every meter value, and every published float, equal. Signals
    // rise and fall, turn silent, turn absent (a sidechain switched off
    // while its meter still falls), carry NaN and infinities, and go beyond
    // full scale; one to six meters per call, block sizes around the
    // kernels' groups and pieces.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    constexpr int kMeters = 6;
    auto blockLive = std::make_unique<EqLiveData>();
    auto sampleLive = std::make_unique<EqLiveData>();
    // Each form publishes into its own store; with a shared one the comparison below would read
    // the same float twice.
    EqLevelMeters blocks(*blockLive), samples(*sampleLive);
    blocks.setSampleRate(48000.0);
    samples.setSampleRate(48000.0);
    const int sizes[] = {0, 1, 3, 7, 8, 9, 31, 255, 256, 257, 600, 4096};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    long n = 0;
    for (int round = 0; round < 96; ++round) {
        const int size = sizes[round % std::size(sizes)];
        // 5 and 6 have no common factor, so the count runs through 1, 6, 5, 4, 3, 2 and then
        // repeats.
        const int count = 1 + (round * 5) % kMeters;
        std::vector<std::vector<float>> channels(kMeters, std::vector<float>(static_cast<std::size_t>(size)));
        EqMeterInput inputs[kMeters];
        for (int c = 0; c < count; ++c) {
            // A meter keeps its kind for three rounds, then moves to the next, so its value is
            // carried from one kind of signal into another.
            const int kind = (round / 3 + c) % 6;
            const float gain = std::pow(10.0f, -static_cast<float>((round * 11 + c * 17) % 90) / 20.0f);
            std::vector<float>& x = channels[static_cast<std::size_t>(c)];
            for (int i = 0; i < size; ++i) {
                const float t = static_cast<float>(n + i);
                switch (kind) {
                    case 0: x[static_cast<std::size_t>(i)] = gain * uniform(rng); break;
                    case 1:
                        x[static_cast<std::size_t>(i)] = gain * std::sin(0.003f * t * static_cast<float>(c + 1));
                        break;
                    case 2: x[static_cast<std::size_t>(i)] = 0.0f; break;
                    // One full-scale sample in every 97, over a level of 1e-7 that lies below the
                    // meter's floor: sharp rises with long falls between them.
                    case 3: x[static_cast<std::size_t>(i)] = i % 97 == 5 ? 1.0f : 1e-7f; break;
                    case 4:
                        // NaN, minus infinity and noise of up to 3.0, about 9.5 dB over full
                        // scale, take turns within one block.
                        x[static_cast<std::size_t>(i)] = i % 3 == 0 ? nan : (i % 3 == 1 ? -inf : 3.0f * uniform(rng));
                        break;
                    default: x[static_cast<std::size_t>(i)] = 0.0f; break;  // absent
                }
            }
            inputs[c] = {c, kind == 5 ? nullptr : x.data()};
            // The sample form has no way to pass an absent buffer, so it gets the zeros that stand
            // for one.
            for (int i = 0; i < size; ++i) samples.updateMeter(c, x[static_cast<std::size_t>(i)]);
        }
        blocks.updateMeters(inputs, count, size);
        n += size;
        for (int c = 0; c < count; ++c) {
            // NaN is unequal to itself, so this also fails if a bad sample has reached both
            // meters.
            ASSERT_EQ(blocks.meter(c), samples.meter(c)) << "round " << round << " meter " << c;
            // An empty block makes no call to the sample form, so it has published nothing new to
            // compare.
            if (size > 0) {
                ASSERT_EQ(blockLive->levelMeters()[static_cast<std::size_t>(c)].load(),
                          sampleLive->levelMeters()[static_cast<std::size_t>(c)].load());
            }
        }
    }
}

TEST(LevelMetersTest, BeforeSetupAMeterFollowsTheLevel) {
    auto live = std::make_unique<EqLiveData>();
    EqLevelMeters meters(*live);
    EXPECT_EQ(meters.fallCoefficient(), 0.0);
    const float block[] = {0.5f, 0.25f};
    const EqMeterInput input{3, block};
    meters.updateMeters(&input, 1, 2);
    // With a fall coefficient of 0 the meter ends at the level of the last sample, about -12.04
    // dB, and keeps nothing of the louder one before it.
    EXPECT_NEAR(meters.meter(3), 20.0 * std::log10(0.25), 1e-5);
    // A negative rate is refused and leaves the coefficient as it was.
    meters.setSampleRate(-1.0);
    EXPECT_EQ(meters.fallCoefficient(), 0.0);
    meters.setSampleRate(48000.0);
    // 0.3 * 48000 = 14400 samples.
    EXPECT_NEAR(meters.fallCoefficient(), std::exp(-1.0 / 14400.0), 1e-15);
}

TEST(LevelMetersTest, NonFiniteSamplesCountAsSilence) {
    auto live = std::make_unique<EqLiveData>();
    EqLevelMeters meters(*live);
    meters.setSampleRate(48000.0);
    // Starts the meter at about -6.02 dB, so that there is something to fall from.
    meters.updateMeter(2, 0.5);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float bad[] = {nan, inf, -inf, nan};
    const EqMeterInput input{2, bad};
    meters.updateMeters(&input, 1, 4);
    meters.updateMeter(2, std::numeric_limits<double>::infinity());
    // Four bad floats and one bad double are five samples of silence, hence the fifth power. Had
    // one been skipped instead of counted, the exponent would be lower.
    const double expected = -120.0 + (20.0 * std::log10(0.5) + 120.0) * std::pow(meters.fallCoefficient(), 5);
    EXPECT_NEAR(meters.meter(2), expected, 1e-6);
    // Out-of-range indices are ignored.
    const EqMeterInput stray[] = {{-1, bad}, {20, bad}};
    meters.updateMeters(stray, 2, 4);
    // Index 20 is just past 19, the highest meter used in these tests.
    meters.updateMeter(20, 1.0);
}

}  // namespace
}  // namespace CorvaneEQ
