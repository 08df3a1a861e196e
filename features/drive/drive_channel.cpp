/*
 * Compiles the inline drive chain twice, once for x86-64-v3 and once for the baseline, and picks
 * one by what the processor supports.
 */
#include "features/drive/drive_channel.h"

#include "engine/cpu_dispatch.h"

// Vectors pass between inlined functions only (see drive_simd.h).
#pragma GCC diagnostic ignored "-Wpsabi"

namespace CorvaneEQ {
namespace {

// The target attribute must sit on this caller, because the inlined chain takes its instruction
// set from it.
[[gnu::target("arch=x86-64-v3")]] double sampleV3(DriveChannelState& s, const DriveHalfBandTables& tables, double d,
                                                  double g, double r) {
    return driveSampleVec(s, tables, d, g, r);
}

double sampleBase(DriveChannelState& s, const DriveHalfBandTables& tables, double d, double g, double r) {
    return driveSampleVec(s, tables, d, g, r);
}

}  // namespace

double driveSample(DriveChannelState& s, const DriveHalfBandTables& tables, double d, double g, double r) {
    return cpuHasX86_64V3() ? sampleV3(s, tables, d, g, r) : sampleBase(s, tables, d, g, r);
}

DriveSampleKernel driveSampleKernel() { return cpuHasX86_64V3() ? sampleV3 : sampleBase; }

}  // namespace CorvaneEQ
