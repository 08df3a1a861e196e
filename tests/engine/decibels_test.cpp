/*
 * Compares the block conversions between linear values and decibels with std::log10 and std::pow,
 * then pins their results at zeros, floors, NaN and infinities. logSweep() supplies the inputs for
 * both logarithm tests, while the power test builds its own decibel grid and sends the result back
 * through magnitudesToDb(). Accuracy is judged relative to the size of the result, and the edge
 * tests mostly ask for exact values.
 */
#include "engine/decibels.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

namespace CorvaneEQ {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Magnitudes spread evenly in log across [10^lo, 10^hi], plus the exact
// powers of two and their neighbours where the exponent split changes.
std::vector<double> logSweep(double lo, double hi, int points) {
    std::vector<double> out;
    // Needs at least two points, because the step divides by points - 1.
    for (int i = 0; i < points; ++i) out.push_back(std::pow(10.0, lo + (hi - lo) * i / (points - 1)));
    // 3.33 slightly exceeds log2(10), about 3.322, so the powers of two cover the whole range:
    // 10^6 gives exponents up to 20.
    for (int e = static_cast<int>(std::floor(lo * 3.33)); e <= static_cast<int>(std::ceil(hi * 3.33)); ++e) {
        const double p = std::ldexp(1.0, e);
        for (double m : {1.0, std::nextafter(1.0, 0.0), std::nextafter(1.0, 2.0), std::sqrt(0.5), std::sqrt(2.0)})
            out.push_back(p * m);
    }
    return out;
}

TEST(DecibelsTest, SamplesToDbMatchesTheLibraryLogToFloatPrecision) {
    std::vector<float> samples;
    for (double m : logSweep(-6.0, 6.0, 4001)) {
        // Narrowing to float folds the nearest-double neighbours of a power of two onto the power
        // itself; the double test is where they stay distinct.
        samples.push_back(static_cast<float>(m));
        samples.push_back(static_cast<float>(-m));
    }
    std::vector<float> db(samples.size());
    samplesToDb(samples.data(), db.data(), static_cast<int>(samples.size()));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double a = std::fabs(static_cast<double>(samples[i]));
        // 1e-6f is slightly below 1e-6, so its logarithm falls just under -120. The max with
        // kSilenceDb in the assertion lifts the expectation back to the floor.
        const double expected = 20.0 * std::log10(std::max(a, static_cast<double>(1e-6f)));
        // A few units in the last place of the result, never less than
        // those of 1 dB (near 0 dB the value itself is tiny).
        const double ulp = std::ldexp(1.0, std::ilogb(std::max(std::fabs(expected), 1.0)) - 23);
        ASSERT_NEAR(db[i], std::max(expected, kSilenceDb), 4 * ulp) << "sample " << samples[i];
    }
}

TEST(DecibelsTest, SamplesToDbEdges) {
    struct Case {
        float sample;
        float db;
    };
    // Infinity counts as silence here, whereas magnitudesToDb() below takes it to the top of the
    // double range.
    const Case cases[] = {
        {1.0f, 0.0f},
        {-1.0f, 0.0f},
        {1e-6f, -120.0f},
        {5e-7f, -120.0f},
        {0.0f, -120.0f},
        {-0.0f, -120.0f},
        {std::numeric_limits<float>::denorm_min(), -120.0f},
        {std::numeric_limits<float>::quiet_NaN(), -120.0f},
        {std::numeric_limits<float>::infinity(), -120.0f},
        {-std::numeric_limits<float>::infinity(), -120.0f},
    };
    for (const Case& c : cases) {
        // Starts at a value no case expects, so an output left unwritten fails.
        float db = 1.0f;
        samplesToDb(&c.sample, &db, 1);
        EXPECT_EQ(db, c.db) << c.sample;
    }
}

TEST(DecibelsTest, MagnitudesToDbMatchesTheLibraryLogToDoublePrecision) {
    const std::vector<double> m = logSweep(-300.0, 300.0, 20001);
    std::vector<double> db(m.size());
    std::vector<float> dbFloat(m.size());
    magnitudesToDb(m.data(), db.data(), static_cast<int>(m.size()), 1e-300);
    magnitudesToDb(m.data(), dbFloat.data(), static_cast<int>(m.size()), 1e-300);
    for (std::size_t i = 0; i < m.size(); ++i) {
        const double expected = 20.0 * std::log10(std::max(m[i], 1e-300));
        const double tolerance = 8 * DBL_EPSILON * std::max(std::fabs(expected), 1.0);
        ASSERT_NEAR(db[i], expected, tolerance) << m[i];
        // The float output must equal the double result narrowed, bit for bit, not merely come
        // close.
        ASSERT_EQ(dbFloat[i], static_cast<float>(db[i]));
    }
}

TEST(DecibelsTest, MagnitudesToDbFloorsAndNonFinite) {
    struct Case {
        double magnitude;
        double floor;
        double db;
    };
    // The floor is a linear magnitude: 1e-12 becomes 20 * -12 = -240. A negative magnitude takes
    // the floor instead of its absolute value, unlike a sample, and infinity is held to DBL_MAX,
    // about 6165 dB.
    const Case cases[] = {
        {1.0, 1e-12, 0.0},     {0.0, 1e-12, -240.0}, {-3.0, 1e-8, -160.0},
        {kNaN, 1e-12, -240.0}, {1e-9, 1e-8, -160.0}, {kInf, 1e-12, 20.0 * std::log10(DBL_MAX)},
    };
    for (const Case& c : cases) {
        double db = 0.0;
        magnitudesToDb(&c.magnitude, &db, 1, c.floor);
        EXPECT_NEAR(db, c.db, 1e-12 * std::max(1.0, std::fabs(c.db))) << c.magnitude;
    }
}

TEST(DecibelsTest, DbToMagnitudesMatchesTheLibraryPowToDoublePrecision) {
    std::vector<double> db;
    // Covers about -700 to 700 dB in steps near 0.07; the i % 13 term shifts points off the
    // regular grid.
    for (int i = -70000; i <= 70000; i += 7) db.push_back(i * 0.01 + 0.001 * (i % 13));
    std::vector<double> m(db.size());
    dbToMagnitudes(db.data(), m.data(), static_cast<int>(db.size()));
    for (std::size_t i = 0; i < db.size(); ++i) {
        const double expected = std::pow(10.0, db[i] / 20.0);
        // Dividing by the expected value makes this a relative check, needed because the
        // magnitudes run from about 1e-35 to 1e35.
        ASSERT_NEAR(m[i] / expected, 1.0, 1e-13) << db[i];
    }
    // A round trip through both block forms.
    std::vector<double> back(m.size());
    magnitudesToDb(m.data(), back.data(), static_cast<int>(m.size()), 1e-300);
    // A relative error of 1e-13 in the magnitude is about 9e-13 dB, so 1e-11 leaves room for both
    // conversions.
    for (std::size_t i = 0; i < db.size(); ++i) ASSERT_NEAR(back[i], db[i], 1e-11) << db[i];
}

TEST(DecibelsTest, DbToMagnitudesEdges) {
    // NaN is treated as 0 dB and yields 1. Huge and infinite inputs stop at 2^1000 or 2^-1000, so
    // the results stay finite and nonzero.
    const double in[] = {0.0, -0.0, kNaN, 1e9, -1e9, kInf, -kInf, 20.0, -20.0};
    double out[std::size(in)];
    dbToMagnitudes(in, out, static_cast<int>(std::size(in)));
    EXPECT_EQ(out[0], 1.0);
    EXPECT_EQ(out[1], 1.0);
    EXPECT_EQ(out[2], 1.0);
    EXPECT_EQ(out[3], std::ldexp(1.0, 1000));
    EXPECT_EQ(out[4], std::ldexp(1.0, -1000));
    EXPECT_EQ(out[5], std::ldexp(1.0, 1000));
    EXPECT_EQ(out[6], std::ldexp(1.0, -1000));
    EXPECT_NEAR(out[7], 10.0, 1e-14);
    EXPECT_NEAR(out[8], 0.1, 1e-15);
}

}  // namespace
}  // namespace CorvaneEQ
