// Drive's DSP units against independent oracles: the Kaiser formula with
// the standard library's Bessel function, the chain's impulse response,
// numeric derivatives of the antiderivatives, and the steady state a DC
// contribution must reach.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "features/drive/drive_channel.h"
#include "features/drive/drive_shapes.h"
#include "features/drive/half_band.h"

namespace CorvaneEQ {
namespace {

// The tolerance scales with the expected value, since the function grows quickly with x. The
// argument 7 is the one the window of the half-band tables uses.
TEST(DriveHalfBandTest, BesselSeriesMatchesTheLibrary) {
    for (double x : {0.0, 1e-3, 0.5, 3.0, 7.0, 20.0}) {
        SCOPED_TRACE(x);
        EXPECT_NEAR(besselI0(x), std::cyl_bessel_i(0.0, x), 1e-14 * std::cyl_bessel_i(0.0, x));
    }
}

TEST(DriveHalfBandTest, TablesAreTheKaiserWindowedHalfBand) {
    const DriveHalfBandTables& tables = driveHalfBandTables();
    auto check = [](const double* taps, int count) {
        // The tables hold only the taps at odd offsets from the centre: 4 taps would sit at -3,
        // -1, 1 and 3. This relies on an even count, which makes halfLength odd, so i is never 0
        // and the sinc below never divides by zero.
        const int halfLength = count - 1;
        std::vector<double> expected;
        for (int i = -halfLength; i <= halfLength; i += 2) {
            const double r = static_cast<double>(i) / halfLength;
            const double window = std::cyl_bessel_i(0.0, 7.0 * std::sqrt(1.0 - r * r)) / std::cyl_bessel_i(0.0, 7.0);
            expected.push_back(window * std::sin(std::numbers::pi * i / 2.0) / (std::numbers::pi * i));
        }
        // The side taps are scaled to sum to 0.5, because the centre tap, which the tables leave
        // out, supplies the other half of the unit gain at DC.
        double sum = 0.0;
        for (double e : expected) sum += e;
        double tableSum = 0.0;
        for (int m = 0; m < count; ++m) {
            EXPECT_NEAR(taps[m], expected[static_cast<std::size_t>(m)] * 0.5 / sum, 1e-15) << "tap " << m;
            // Mirrored taps must be equal to the last bit, not just close.
            EXPECT_EQ(taps[m], taps[count - 1 - m]) << "tap " << m;
            tableSum += taps[m];
        }
        EXPECT_NEAR(tableSum, 0.5, 1e-15);
    };
    check(tables.longTaps.data(), DriveHalfBandTables::kLongTaps);
    check(tables.shortTaps.data(), DriveHalfBandTables::kShortTaps);
}

// The chain's response to a base-rate impulse, with `step` in place of the
// shaper.
template <class Step>
std::vector<double> chainImpulse(Step step, int length = 128) {
    // A fresh state has empty filter histories, so the response is that of the chain alone. The
    // length must cover the whole tail, or the sums taken over it come out wrong.
    DriveChannelState state;
    std::vector<double> response;
    for (int n = 0; n < length; ++n)
        response.push_back(driveOversample(state, driveHalfBandTables(), n == 0 ? 1.0 : 0.0, step));
    return response;
}

// The mean position weighted by the samples, which gives the delay at low frequencies in fractions
// of a sample: {0, 1, 1} gives 1.5. The samples must not sum to zero.
double centroid(const std::vector<double>& h) {
    double weighted = 0.0;
    double sum = 0.0;
    for (std::size_t n = 0; n < h.size(); ++n) {
        weighted += static_cast<double>(n) * h[n];
        sum += h[n];
    }
    return weighted / sum;
}

TEST(DriveChainTest, UnitDcGainAndThirtySixSamplesOfDelay) {
    // With a step that returns its input, only the up and down filters remain. Their outputs sum
    // to the gain at DC, and a centroid on the peak at 36 shows a delay of whole samples.
    const std::vector<double> plain = chainImpulse([](double a) { return a; });
    double dc = 0.0;
    for (double h : plain) dc += h;
    EXPECT_NEAR(dc, 1.0, 1e-12);
    EXPECT_EQ(std::max_element(plain.begin(), plain.end()) - plain.begin(), 36);
    EXPECT_NEAR(centroid(plain), 36.0, 1e-9);

    // The anti-aliasing step's difference quotient sits half a 4x sample
    // later.
    double previous = 0.0;
    // For a shaper that returns x the antiderivative is x * x / 2, and its difference quotient
    // over two samples is their mean. Half a 4x sample is 1/8 of a base sample, hence 36.125
    // below. The previous value is captured by reference because it must carry over between calls.
    const std::vector<double> halfStep = chainImpulse([&previous](double a) {
        const double mid = (a + previous) / 2.0;
        previous = a;
        return mid;
    });
    EXPECT_EQ(std::max_element(halfStep.begin(), halfStep.end()) - halfStep.begin(), 36);
    EXPECT_NEAR(centroid(halfStep), 36.125, 1e-9);
}

TEST(DriveShapesTest, AntiderivativesDifferentiateToTheShapers) {
    // The points crowd around 0 and both sides of 1.5, and reach far out to 50. The gap of 1e-4 to
    // 1.5 is wider than the step h, so each central difference stays on its own side.
    const double points[] = {0.0, 0.004, -0.009, 0.0101, 0.7, -1.2, 1.4999, 1.5001, -1.5001, 3.0, 50.0, -50.0};
    for (std::int32_t shape : {kDriveTape, kDriveTube, kDriveClip}) {
        for (double x : points) {
            SCOPED_TRACE(testing::Message() << "shape " << shape << " at " << x);
            const double h = 1e-5;
            const double numeric = (driveAntiderivative(shape, x + h) - driveAntiderivative(shape, x - h)) / (2.0 * h);
            EXPECT_NEAR(numeric, driveShape(shape, x), 1e-7);
        }
        EXPECT_EQ(driveShape(shape, 0.0), 0.0);
        EXPECT_EQ(driveAntiderivative(shape, 0.0), 0.0);
        // Slope 1 at 0: small signals pass unchanged.
        EXPECT_NEAR(driveShape(shape, 1e-4) / 1e-4, 1.0, 1e-3);
    }
}

TEST(DriveShapesTest, DriveGainIsUnityAtSixDecibels) {
    // The gain is 10^((dB - 6) / 20), so 0 dB gives about 0.501 and 24 dB about 7.94.
    EXPECT_DOUBLE_EQ(driveGain(6.0), 1.0);
    EXPECT_NEAR(driveGain(0.0), std::pow(10.0, -6.0 / 20.0), 1e-15);
    EXPECT_NEAR(driveGain(24.0), std::pow(10.0, 18.0 / 20.0), 1e-12);
    // A tolerance of 0 asks for equality: the setting is held to 0 to 24 dB, and NaN counts as 0
    // dB.
    EXPECT_NEAR(driveGain(40.0), driveGain(24.0), 0.0);
    EXPECT_NEAR(driveGain(-3.0), driveGain(0.0), 0.0);
    EXPECT_NEAR(driveGain(std::nan("")), driveGain(0.0), 0.0);
}

TEST(DriveSampleTest, SteadyDcGivesTheShapersDistortion) {
    // The DC blocker's coefficient for a 5 Hz corner at 48 kHz, about 0.99935.
    const double r = std::exp(-10.0 * std::numbers::pi / 48000.0);
    struct Case {
        std::int32_t shape;
        double d;
        double g;
    } const cases[] = {
        {kDriveTape, 0.3, 1.0},  {kDriveTape, -0.8, 4.0}, {kDriveClip, 0.5, 2.0},
        {kDriveClip, -2.0, 1.0}, {kDriveTube, 0.4, 2.0},  {kDriveTube, -0.6, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "shape " << c.shape << " d " << c.d << " g " << c.g);
        DriveChannelState state;
        state.shape = c.shape;
        double out = 0.0;
        // One second of constant input. Over that time r to the power of 48000 falls to about
        // 2e-14, so what the DC blocker has left is far below the tolerance.
        for (int n = 0; n < 48000; ++n) out = driveSample(state, driveHalfBandTables(), c.d, c.g, r);
        // driveSample returns only what the shaper adds, shape(g * d) / g - d, and not the
        // contribution itself.
        if (c.shape == kDriveTube)
            EXPECT_NEAR(out, 0.0, 1e-9);  // the DC blocker removes the bias
        else
            EXPECT_NEAR(out, driveShape(c.shape, c.g * c.d) / c.g - c.d, 1e-12);
    }
}

TEST(DriveSampleTest, ContributionsBelowTheFloorAreSilence) {
    DriveChannelState state;
    state.shape = kDriveTube;
    // Tiny values of either sign, a denormal, NaN and infinity must all give exactly 0, one after
    // another on the same state.
    for (double d : {1e-31, -1e-35, 5e-320, std::nan(""), double(INFINITY)}) {
        EXPECT_EQ(driveSample(state, driveHalfBandTables(), d, 2.0, 0.999), 0.0) << d;
    }
    // The first filter's history must stay zero as well: a NaN or infinity stored there would
    // spoil every later sum that reads it.
    for (double v : state.up1.samples) EXPECT_EQ(v, 0.0);
}

}  // namespace
}  // namespace CorvaneEQ
