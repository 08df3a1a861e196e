/*
 * Holds the block form of the output gain ramp to its one-sample form, and checks that a settled
 * unity gain changes nothing. Two gains get the same start and target; one steps through next and
 * the other through apply, and products and gains have to agree exactly. Because the current gain
 * carries over between calls, the way a signal is cut into pieces must not matter.
 */
#include "engine/output_gain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace CorvaneEQ {
namespace {

TEST(OutputGainTest, PiecesEqualTheSampleBySampleRampBitForBit) {
    // From one gain to another over pieces of assorted sizes, against the
    // per-sample ramp: the same products, the same gain after each piece,
    // and the target reached exactly.
    struct Case {
        double from, to, rate;
    };
    const Case cases[] = {
        {1.0, std::pow(10.0, -24.0 / 20.0), 48000.0},
        {std::pow(10.0, -24.0 / 20.0), 1.0, 44100.0},
        {1.0, std::pow(10.0, 24.0 / 20.0), 96000.0},
        {0.5, 0.5 + 1e-10, 48000.0},  // within the snap at once
        {2.0, 0.0, 48000.0},
    };
    const int pieces[] = {1, 7, 256, 255, 3, 1000, 256, 64};
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        EqOutputGain block, sample;
        for (EqOutputGain* g : {&block, &sample}) {
            // The order matters: prepare runs while the target is the starting gain, and only then
            // does the target move, so the change is ramped from there.
            g->target = c.from;
            g->prepare(c.rate);
            g->target = c.to;
        }
        // The eight sizes add up to 1842 samples and are repeated 15 times, 27630 in all, enough
        // for every case to arrive at its target.
        for (int round = 0; round < 120; ++round) {
            const int n = pieces[round % std::size(pieces)];
            std::vector<double> l(static_cast<std::size_t>(n)), r(l.size());
            for (std::size_t i = 0; i < l.size(); ++i) l[i] = uniform(rng), r[i] = uniform(rng);
            std::vector<double> expectedL = l, expectedR = r;
            for (std::size_t i = 0; i < l.size(); ++i) {
                // One step per frame: both channels are multiplied by the same gain.
                const double g = sample.next();
                expectedL[i] *= g;
                expectedR[i] *= g;
            }
            block.apply(l.data(), r.data(), n);
            ASSERT_EQ(l, expectedL) << "piece " << round;
            ASSERT_EQ(r, expectedR) << "piece " << round;
            ASSERT_EQ(block.current, sample.current) << "piece " << round;
        }
        EXPECT_EQ(block.current, c.to);
    }
}

TEST(OutputGainTest, SettledAtUnityLeavesTheSamplesAlone) {
    EqOutputGain gain;
    gain.prepare(48000.0);
    // Negative zero, a subnormal and a huge value are samples that needless arithmetic could
    // easily alter.
    std::vector<double> l = {0.1, -0.0, 1e-310, 3.0}, r = {-0.7, 0.0, -1e300, 2.5};
    const std::vector<double> l0 = l, r0 = r;
    gain.apply(l.data(), r.data(), static_cast<int>(l.size()));
    EXPECT_EQ(l, l0);
    EXPECT_EQ(r, r0);
    // -0.0 and 0.0 compare equal, so the vector comparison above cannot see a lost sign.
    for (std::size_t i = 0; i < l.size(); ++i) EXPECT_EQ(std::signbit(l[i]), std::signbit(l0[i]));
}

}  // namespace
}  // namespace CorvaneEQ
