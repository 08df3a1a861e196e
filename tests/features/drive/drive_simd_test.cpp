// Drive's vector kernel against the plain forms: the vector shapers and
// antiderivatives (own exp and log1p) against the library's, and the whole
// channel against a scalar transcription of the chain, one 4x sample at a
// time, on the library's functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "features/drive/drive_channel.h"
#include "features/drive/drive_shapes.h"
#include "features/drive/drive_simd.h"
#include "features/drive/half_band.h"

#pragma GCC diagnostic ignored "-Wpsabi"

namespace CorvaneEQ {
namespace {

using driveSimd::Vec4;

// Returns values on both sides of 0.01, 0.4407 and 1.5, others beyond 710, where exp() overflows a
// double, and a fine grid up to 60, then all of these with the sign flipped, which also adds -0.0.
std::vector<double> probePoints() {
    std::vector<double> points = {0.0, 1e-300, 1e-12, 0.004, 0.009999, 0.01,  0.010001, 0.35,  0.4406, 0.4407, 1.4999,
                                  1.5, 1.5001, 18.0,  19.0,  37.0,     349.0, 351.0,    700.0, 1e4,    1e300};
    for (double x = 0.0; x < 60.0; x += 0.0137) points.push_back(x);
    const std::size_t positive = points.size();
    for (std::size_t i = 0; i < positive; ++i) points.push_back(-points[i]);
    // Tube's shaper works at x + 0.35: its near-zero series sits at -0.35.
    for (double x = -0.37; x < -0.33; x += 0.0005) points.push_back(x);
    return points;
}

// The error that matters to the anti-aliasing quotient is absolute; large
// values carry their own ulp.
double scale(double reference) { return std::max(1.0, std::fabs(reference)); }

TEST(DriveSimdTest, ShapersAndAntiderivativesFollowTheLibrary) {
    const std::vector<double> points = probePoints();
    double worst = 0.0;
    for (std::int32_t shape : {kDriveTape, kDriveTube, kDriveClip}) {
        for (std::size_t i = 0; i + 4 <= points.size(); i += 4) {
            // Four neighbouring points share a vector, such as 0.009999, 0.01, 0.010001 and 0.35,
            // so each lane has to be right whatever range its neighbours are in.
            const Vec4 x{points[i], points[i + 1], points[i + 2], points[i + 3]};
            const Vec4 f = driveSimd::shape(shape, x);
            const Vec4 F = driveSimd::antiderivative(shape, x);
            for (int k = 0; k < 4; ++k) {
                SCOPED_TRACE(testing::Message() << "shape " << shape << " at " << x[k]);
                const double fRef = driveShape(shape, x[k]);
                const double FRef = driveAntiderivative(shape, x[k]);
                EXPECT_NEAR(f[k], fRef, 1e-15 * scale(fRef));
                EXPECT_NEAR(F[k], FRef, 1e-15 * scale(FRef));
                worst = std::max({worst, std::fabs(f[k] - fRef) / scale(fRef), std::fabs(F[k] - FRef) / scale(FRef)});
            }
        }
    }
    RecordProperty("largest_scaled_deviation", testing::PrintToString(worst));
    // Odd and even symmetry exactly, and silence stays silence.
    const Vec4 x{0.3, 2.5, 1e-5, 40.0};
    const Vec4 tape = driveSimd::shape(kDriveTape, x), tapeNeg = driveSimd::shape(kDriveTape, -x);
    const Vec4 lnc = driveSimd::lnCosh(x), lncNeg = driveSimd::lnCosh(-x);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(tapeNeg[k], -tape[k]);
        EXPECT_EQ(lncNeg[k], lnc[k]);
    }
    for (std::int32_t shape : {kDriveTape, kDriveClip}) {
        EXPECT_EQ(driveSimd::shape(shape, Vec4{})[0], 0.0);
        EXPECT_EQ(driveSimd::antiderivative(shape, Vec4{})[0], 0.0);
    }
}

// The chain as written out one 4x sample at a time, on std functions.
struct ReferenceChannel {
    std::vector<double> up1 = std::vector<double>(32), up2 = std::vector<double>(10);
    std::vector<double> down2Even = std::vector<double>(10), down2Odd = std::vector<double>(10);
    std::vector<double> down1Even = std::vector<double>(32), down1Odd = std::vector<double>(32);
    double heldEven = 0.0, heldOdd = 0.0, x1 = 0.0, a1 = 0.0, F1 = 0.0, dcX1 = 0.0, dcY1 = 0.0;
    std::int32_t shape = kDriveTape;

    // The rotation moves each value one place up and brings the oldest to h[0], where v replaces
    // it, so h[m] is the value pushed m calls before the latest.
    static void push(std::vector<double>& h, double v) {
        std::rotate(h.rbegin(), h.rbegin() + 1, h.rend());
        h[0] = v;
    }
    static double dot(const std::array<double, 32>& t, const std::vector<double>& h) {
        double sum = 0.0;
        for (std::size_t m = 0; m < h.size(); ++m) sum += t[m] * h[m];
        return sum;
    }
    static double dot(const std::array<double, 10>& t, const std::vector<double>& h) {
        double sum = 0.0;
        for (std::size_t m = 0; m < h.size(); ++m) sum += t[m] * h[m];
        return sum;
    }
    // The quotient is the shaper's mean between the previous input and this one; inputs closer
    // than 1e-6 would divide rounding noise, so the midpoint's value stands in. Subtracting the
    // mean of a and a1 leaves the distortion. For a shaper that returns x, with antiderivative x *
    // x / 2, g = 4, a1 = 0.1 and a = 0.2 give (0.32 - 0.08) / 0.4 = 0.6, then 0.15 - 0.15 = 0.
    double adaa(double a, double g) {
        const double x = g * a;
        const double fx = driveAntiderivative(shape, x);
        const double y = std::fabs(x - x1) > 1e-6 ? (fx - F1) / (x - x1) : driveShape(shape, (x + x1) / 2.0);
        const double out = y / g - (a + a1) / 2.0;
        x1 = x, a1 = a, F1 = fx;
        return out;
    }
    double sample(double d, double g, double r) {
        const DriveHalfBandTables& t = driveHalfBandTables();
        // The negated comparison is also true for NaN. A NaN or infinity let in here would stay in
        // the histories for many samples, and for good in Tube's recursion.
        if (!(std::fabs(d) >= 1e-30) || !std::isfinite(d)) d = 0.0;
        push(up1, d);
        // The centre tap of 0.5 times the interpolation gain of 2 is 1, so the in-between sample
        // is a past input passed on unfiltered.
        const double u0 = 2.0 * dot(t.longTaps, up1), u1 = up1[15];
        push(up2, u0);
        const double q0 = 2.0 * dot(t.shortTaps, up2), q1 = up2[4];
        push(up2, u1);
        const double q2 = 2.0 * dot(t.shortTaps, up2), q3 = up2[4];
        // The pair held from the last call comes first: adaa() has to see the samples in time
        // order, since each call uses the state of the one before. In base-rate samples the two
        // filters up delay by 15.5 + 2.25, the two down by the same, and holding two 4x samples
        // adds 0.5, which makes the whole 36.
        const double s0 = adaa(heldEven, g), s1 = adaa(heldOdd, g), s2 = adaa(q0, g), s3 = adaa(q1, g);
        heldEven = q2, heldOdd = q3;
        push(down2Even, s0), push(down2Odd, s1);
        // The even branch is centred at 4.5, between its ten entries; the odd samples come half a
        // step later, so index 5 is the one that lies there.
        const double w0 = dot(t.shortTaps, down2Even) + 0.5 * down2Odd[5];
        push(down2Even, s2), push(down2Odd, s3);
        const double w1 = dot(t.shortTaps, down2Even) + 0.5 * down2Odd[5];
        push(down1Even, w0), push(down1Odd, w1);
        const double out = dot(t.longTaps, down1Even) + 0.5 * down1Odd[16];
        if (shape != kDriveTube) return out;
        double y = out - dcX1 + r * dcY1;
        // Keeps the recursion from decaying into denormal numbers during silence.
        if (std::fabs(y) < 1e-30) y = 0.0;
        dcX1 = out, dcY1 = y;
        return y;
    }
};

TEST(DriveSimdTest, ChannelFollowsTheScalarChain) {
    // This is exp(-2 * pi * 5 / 48000), a 5 Hz corner: r is about 0.99935.
    const double r = std::exp(-10.0 * std::numbers::pi / 48000.0);
    for (std::int32_t shape : {kDriveTape, kDriveTube, kDriveClip}) {
        SCOPED_TRACE(testing::Message() << "shape " << shape);
        // The dispatched kernel (x86-64-v3 where the processor has it) and
        // the same source compiled here, for the baseline.
        DriveChannelState ours, baseline;
        ours.shape = baseline.shape = shape;
        ReferenceChannel reference;
        reference.shape = shape;
        std::mt19937 random(11);
        std::normal_distribution<double> normal(0.0, 0.4);
        double worst = 0.0;
        for (int n = 0; n < 12000; ++n) {
            // Noise, a held DC level (every quotient falls back to the
            // midpoint shaper), silence, and loud bursts.
            const int part = (n / 1000) % 4;
            const double d = part == 0 ? normal(random) : part == 1 ? 0.7 : part == 2 ? 0.0 : 6.0 * normal(random);
            // The gain ramps over 3000 samples and the signal cycles over 4000, so in 12000
            // samples each kind of signal meets each third of the ramp once.
            const double g = driveGain(24.0 * (n % 3000) / 3000.0);
            const double expected = reference.sample(d, g, r);
            const double got = driveSample(ours, driveHalfBandTables(), d, g, r);
            const double base = driveSampleVec(baseline, driveHalfBandTables(), d, g, r);
            worst = std::max({worst, std::fabs(got - expected), std::fabs(base - expected)});
            // Looser than the 1e-15 asked of the functions, as an antiderivative error of that
            // size over a difference just above 1e-6 grows to about 1e-9. It stops at the first
            // miss because the state carries a deviation on.
            ASSERT_NEAR(got, expected, 1e-9) << "sample " << n;
            ASSERT_NEAR(base, expected, 1e-9) << "sample " << n;
        }
        RecordProperty("largest_deviation_shape_" + std::to_string(shape), testing::PrintToString(worst));
    }
}

}  // namespace
}  // namespace CorvaneEQ
