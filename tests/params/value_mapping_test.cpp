/*
 * Checks the conversions between normalised 0..1 values and physical units through one table of
 * function pairs, so each quantity meets the same edge inputs in both directions. The later tests
 * cover conversions with another kind of result: a linear gain, a list index, a FIR length and
 * switches. The tests share only constants and can run in any order.
 */
#include "params/value_mapping.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace CorvaneEQ::mapping {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Quantity {
    const char* name;
    double (*toPhysical)(double);
    double (*toNormalized)(double);
    double atZero, atHalf, atOne;  // physical values from the published formulas
};

// atHalf: the geometric or arithmetic middle of each range.
const Quantity kQuantities[] = {
    {"frequency", frequencyHz, normFrequency, 20.0, 20.0 * std::sqrt(1100.0), 22000.0},
    {"gain", gainDb, normGain, -30.0, 0.0, 30.0},
    {"Q", q, normQ, 0.025, 1.0, 40.0},
    {"threshold", thresholdDb, normThreshold, -60.0, -30.0, 0.0},
    {"ratio", ratio, normRatio, 1.0, 10.5, 20.0},
    {"attack", attackMs, normAttack, 1.0, std::sqrt(500.0), 500.0},
    {"release", releaseMs, normRelease, 10.0, 10.0 * std::sqrt(200.0), 2000.0},
    {"range", rangeDb, normRange, 0.0, 15.0, 30.0},
    {"output gain", outputGainDb, normOutputGain, -24.0, 0.0, 24.0},
};

TEST(ValueMappingTest, NormalisedToPhysicalClampsAndTreatsNaNAsZero) {
    for (const Quantity& qty : kQuantities) {
        SCOPED_TRACE(qty.name);
        // Scales with the top of the range but stays at 1e-12 or more: 2.2e-8 for frequency, while
        // threshold, whose top is 0, would otherwise be left no tolerance at all.
        const double tolerance = 1e-12 * std::max(1.0, std::fabs(qty.atOne));
        EXPECT_NEAR(qty.toPhysical(0.0), qty.atZero, tolerance);
        EXPECT_NEAR(qty.toPhysical(0.5), qty.atHalf, tolerance);
        EXPECT_NEAR(qty.toPhysical(1.0), qty.atOne, tolerance);
        EXPECT_NEAR(qty.toPhysical(-0.2), qty.atZero, tolerance);
        EXPECT_NEAR(qty.toPhysical(1.3), qty.atOne, tolerance);
        EXPECT_NEAR(qty.toPhysical(kNaN), qty.atZero, tolerance);
        EXPECT_NEAR(qty.toPhysical(-std::numeric_limits<double>::infinity()), qty.atZero, tolerance);
        EXPECT_NEAR(qty.toPhysical(std::numeric_limits<double>::infinity()), qty.atOne, tolerance);
    }
}

TEST(ValueMappingTest, PhysicalToNormalisedClampsAndRoundTrips) {
    for (const Quantity& qty : kQuantities) {
        SCOPED_TRACE(qty.name);
        const double low = std::min(qty.atZero, qty.atOne), high = std::max(qty.atZero, qty.atOne);
        EXPECT_NEAR(qty.toNormalized(qty.atZero), 0.0, 1e-12);
        EXPECT_NEAR(qty.toNormalized(qty.atOne), 1.0, 1e-12);
        EXPECT_NEAR(qty.toNormalized(low - 1000.0), 0.0, 1e-12);
        // Above the range even where its top is 0: threshold gets 1000, frequency 221000.
        EXPECT_NEAR(qty.toNormalized(high * 10.0 + 1000.0), 1.0, 1e-12);
        for (int i = 0; i <= 100; ++i) {
            const double v = i / 100.0;
            EXPECT_NEAR(qty.toNormalized(qty.toPhysical(v)), v, 1e-12) << v;
        }
    }
    // Exact, unlike the checks above: a frequency over the 22000 Hz top must give 1.0 itself, not
    // a value near it.
    EXPECT_EQ(normFrequency(30000.0), 1.0);
}

TEST(ValueMappingTest, OutputGainIsExactlyUnityAtTheCentre) {
    EXPECT_EQ(outputGainLinear(0.5), 1.0);
    EXPECT_EQ(outputGainLinear(0.5 + 1e-6), 1.0);  // 48e-6 dB: below 0.0001 dB
    EXPECT_NEAR(outputGainLinear(0.0), std::pow(10.0, -24.0 / 20.0), 1e-15);
    EXPECT_NEAR(outputGainLinear(1.0), std::pow(10.0, 24.0 / 20.0), 1e-12);
    // Ten times further from the centre than the line that still reads 1.0, so the exact unity
    // must not spread this far.
    EXPECT_NE(outputGainLinear(0.5 + 1e-5), 1.0);  // 0.00048 dB
}

TEST(ValueMappingTest, ListIndicesRoundHalvesAwayFromZero) {
    struct Case {
        double v;
        int entries;
        int index;
    };
    // The expected index is v * (entries - 1), rounded and kept in the list: 0.0625 * 8 = 0.5
    // gives 1, 0.06249 * 8 = 0.49992 gives 0, and 1.3 of 5 stops at 4. Lists of one entry or none
    // give 0.
    const Case cases[] = {
        {0.0, 9, 0},     {1.0, 9, 8},    {0.125, 9, 1}, {0.0625, 9, 1},  // 0.5 rounds up
        {0.06249, 9, 0}, {1.3, 5, 4},    {-0.2, 5, 0},  {kNaN, 5, 0},
        {0.5, 2, 1},     {0.4999, 2, 0}, {0.3, 1, 0},   {0.7, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(listIndex(c.v, c.entries), c.index) << c.v << " of " << c.entries;
        // Narrowing changes values such as 0.06249 slightly; the entry chosen must stay the same.
        EXPECT_EQ(listIndex(static_cast<float>(c.v), c.entries), c.index) << c.v << " (float)";
    }
}

TEST(ValueMappingTest, FirLengthAndSwitches) {
    struct Case {
        float v;
        int taps;
    };
    // The lengths match four equal steps from 2048 to 16384, chosen by v * 3 rounded: 0.16 gives
    // 0.48 and step 0, 0.17 gives 0.51 and step 1, 0.84 gives 2.52 and step 3.
    const Case cases[] = {
        {0.0f, 2048},   {0.16f, 2048}, {0.17f, 4096}, {0.5f, 8192},  {0.83f, 8192},
        {0.84f, 16384}, {1.0f, 16384}, {1.7f, 16384}, {-1.0f, 2048}, {std::numeric_limits<float>::quiet_NaN(), 2048}};
    for (const Case& c : cases) {
        EXPECT_EQ(firLength(c.v), c.taps) << c.v;
        EXPECT_EQ(firLength(static_cast<double>(c.v)), c.taps) << c.v;
    }
    // The threshold itself counts as on; NaN counts as off.
    EXPECT_TRUE(toggleOn(0.5f));
    EXPECT_FALSE(toggleOn(0.4999f));
    EXPECT_FALSE(toggleOn(std::numeric_limits<float>::quiet_NaN()));
    EXPECT_TRUE(phaseLinear(1.5f));  // a stored 1.5 still selects linear phase
    EXPECT_FALSE(phaseLinear(kNaN));
}

}  // namespace
}  // namespace CorvaneEQ::mapping
