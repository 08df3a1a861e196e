#include "features/drive/drive_channel.h"

#include <cmath>

#include "engine/cpu_dispatch.h"

// The lanes pass between inlined functions only (see drive_lanes.h).
#pragma GCC diagnostic ignored "-Wpsabi"

namespace CorvaneEQ {
namespace {

[[gnu::always_inline]] inline double sampleKernel(DriveChannelState& s, const DriveHalfBandTables& tables, double d,
                                                  double g, double r) {
    // Nothing subnormal (or not finite) enters the histories.
    if (!(std::fabs(d) >= 1e-30) || !std::isfinite(d)) d = 0.0;
    const double out = driveOversampleLanes(s, tables, d, [&s, g](driveLanes::Lanes a) __attribute__((always_inline)) { return adaaLanes(s, a, g); });
    if (s.shape != kDriveTube) return out;
    double y = out - s.dcX1 + r * s.dcY1;
    if (std::fabs(y) < 1e-30) y = 0.0;
    s.dcX1 = out;
    s.dcY1 = y;
    return y;
}

[[gnu::target("arch=x86-64-v3")]] double sampleV3(DriveChannelState& s, const DriveHalfBandTables& tables, double d,
                                                   double g, double r) {
    return sampleKernel(s, tables, d, g, r);
}

double sampleBase(DriveChannelState& s, const DriveHalfBandTables& tables, double d, double g, double r) {
    return sampleKernel(s, tables, d, g, r);
}

}  // namespace

double driveSample(DriveChannelState& s, const DriveHalfBandTables& tables, double d, double g, double r) {
    return cpuHasX86_64V3() ? sampleV3(s, tables, d, g, r) : sampleBase(s, tables, d, g, r);
}

}  // namespace CorvaneEQ
