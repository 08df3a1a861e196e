#include "features/drive/drive_channel.h"

#include <cmath>

namespace CorvaneEQ {

double adaaStep(DriveChannelState& s, double a, double g) {
    const double x = g * a;
    const double fx = driveAntiderivative(s.shape, x);
    const double dx = x - s.x1;
    // Too close for the difference quotient: the shaper at the midpoint
    // is its limit.
    const double y = std::fabs(dx) > 1e-6 ? (fx - s.F1) / dx : driveShape(s.shape, (x + s.x1) / 2.0);
    const double result = y / g - (a + s.a1) / 2.0;
    s.x1 = x;
    s.a1 = a;
    s.F1 = fx;
    return result;
}

double driveSample(DriveChannelState& s, const DriveHalfBandTables& tables, double d, double g, double r) {
    // Nothing subnormal (or not finite) enters the histories.
    if (!(std::fabs(d) >= 1e-30) || !std::isfinite(d)) d = 0.0;
    const double out = driveOversample(s, tables, d, [&s, g](double a) { return adaaStep(s, a, g); });
    if (s.shape != kDriveTube) return out;
    double y = out - s.dcX1 + r * s.dcY1;
    if (std::fabs(y) < 1e-30) y = 0.0;
    s.dcX1 = out;
    s.dcY1 = y;
    return y;
}

}  // namespace CorvaneEQ
