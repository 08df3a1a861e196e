/*
 * Evaluates drive's curves and their integrals one double at a time. For each shape, the second
 * switch must remain the integral of the first. driveSimd repeats the same formulas on four
 * doubles, so the two must change together.
 */
#include "features/drive/drive_shapes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace CorvaneEQ {
namespace {

// ln cosh x without overflow; near 0 its series, where log1p(exp(-2|x|))
// loses the small result to cancellation.
double lnCosh(double x) {
    const double a = std::fabs(x);
    if (a < 0.01) {
        const double x2 = x * x;
        return x2 * (0.5 - x2 * (1.0 / 12.0 - x2 / 45.0));
    }
    return std::log1p(std::exp(-2.0 * a)) + a - std::numbers::ln2;
}

}  // namespace

double driveShape(std::int32_t shape, double x) {
    switch (shape) {
        case kDriveTube: return (std::tanh(x + kDriveTubeBias) - kDriveTanhTubeBias) * kDriveTubeScale;
        case kDriveClip:
            if (x > 1.5) return 1.0;
            if (x < -1.5) return -1.0;
            return x - 4.0 * x * x * x / 27.0;
        default: return std::tanh(x);
    }
}

double driveAntiderivative(std::int32_t shape, double x) {
    switch (shape) {
        case kDriveTube:
            return (lnCosh(x + kDriveTubeBias) - lnCosh(kDriveTubeBias) - kDriveTanhTubeBias * x) * kDriveTubeScale;
        case kDriveClip: {
            // 0.5625 joins the branches: at 1.5 the quartic gives 1.125 - 0.1875 = 0.9375, as does
            // 1.5 - 0.5625.
            if (std::fabs(x) > 1.5) return std::fabs(x) - 0.5625;
            const double x2 = x * x;
            return x2 / 2.0 - x2 * x2 / 27.0;
        }
        default: return lnCosh(x);
    }
}

double driveGain(double driveDb) {
    const double db = driveDb >= 0.0 ? std::min(driveDb, 24.0) : 0.0;  // NaN reads as 0 dB
    // 6 dB gives 1, 0 dB about 0.5 and the 24 dB limit about 7.94.
    return std::pow(10.0, (db - 6.0) / 20.0);
}

}  // namespace CorvaneEQ
