#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "features/drive/drive_shapes.h"
#include "features/drive/drive_simd.h"
#include "features/drive/half_band.h"

// One channel of one band's drive: 4x oversampling through two half-band
// stages each way, the shaper with first-order antiderivative
// anti-aliasing in between, and the Tube shaper's DC blocker.

// Vectors pass between inlined functions only (see drive_simd.h).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace CorvaneEQ {

// The last N samples, written at i and i + N so that they read as one
// contiguous run; the write index counts down, so run()[m] is the sample m
// steps old.
template <int N>
struct DriveHistory {
    std::array<double, 2 * N> samples{};
    std::int32_t index = 0;

    void push(double x) {
        index = index == 0 ? N - 1 : index - 1;
        samples[static_cast<std::size_t>(index)] = x;
        samples[static_cast<std::size_t>(index + N)] = x;
    }
    const double* run() const { return samples.data() + index; }
};

// Even and odd streams with one shared write index (the decimators).
template <int N>
struct DrivePairHistory {
    std::array<double, 2 * N> even{};
    std::array<double, 2 * N> odd{};
    std::int32_t index = 0;

    void push(double e, double o) {
        index = index == 0 ? N - 1 : index - 1;
        const auto i = static_cast<std::size_t>(index);
        even[i] = even[i + N] = e;
        odd[i] = odd[i + N] = o;
    }
    const double* evenRun() const { return even.data() + index; }
    const double* oddRun() const { return odd.data() + index; }
};

struct DriveChannelState {
    DriveHistory<DriveHalfBandTables::kLongTaps> up1;
    DriveHistory<DriveHalfBandTables::kShortTaps> up2;
    DrivePairHistory<DriveHalfBandTables::kShortTaps> down2;
    DrivePairHistory<DriveHalfBandTables::kLongTaps> down1;
    // The second pair of 4x samples of the previous input sample, shaped
    // one call late.
    double heldEven = 0.0;
    double heldOdd = 0.0;
    // Anti-aliasing memory: the last driven sample, the last undriven
    // sample and F at x1.
    double x1 = 0.0;
    double a1 = 0.0;
    double F1 = 0.0;
    double dcX1 = 0.0;
    double dcY1 = 0.0;
    std::int32_t shape = kDriveTape;

    // Everything but the shape.
    void clear() {
        const std::int32_t keep = shape;
        *this = DriveChannelState{};
        shape = keep;
    }
};

namespace driveSimd {

// Every tap is nonzero: the half-band's zero taps are not stored at all.
// The newest samples come in registers: they were written to the ring just
// before, and a vector load over a store still in flight waits for it.
CORVANE_SIMD_INLINE double dot32(const double* h, const double* x, double newest) {
    const Vec4 a = load(h + 4) * load(x + 4) + load(h + 20) * load(x + 20);
    const Vec4 b = load(h + 8) * load(x + 8) + load(h + 24) * load(x + 24);
    const Vec4 c = load(h + 12) * load(x + 12) + load(h + 28) * load(x + 28);
    const Vec4 d = load(h + 16) * load(x + 16);
    const Vec4 sum = (a + b) + (c + d);
    const double head = (h[0] * newest + h[1] * x[1]) + (h[2] * x[2] + h[3] * x[3]);
    return ((sum[0] + sum[1]) + (sum[2] + sum[3])) + head;
}

CORVANE_SIMD_INLINE double dot10(const double* h, const double* x, double newest, double second) {
    const Vec4 sum = load(h + 2) * load(x + 2) + load(h + 6) * load(x + 6);
    return ((sum[0] + sum[1]) + (sum[2] + sum[3])) + (h[0] * newest + h[1] * second);
}

}  // namespace driveSimd

// The oversampling chain for one base-rate contribution d. `step` takes
// the four 4x samples to shape, in time order, as one vector, and
// returns them shaped. The filters delay by 36 base-rate samples (the held
// pair included).
template <class Step>
CORVANE_SIMD_INLINE double driveOversampleVec(DriveChannelState& s, const DriveHalfBandTables& t, double d,
                                              Step&& step) {
    using namespace driveSimd;
    constexpr int kLong = DriveHalfBandTables::kLongTaps;
    constexpr int kShort = DriveHalfBandTables::kShortTaps;
    static_assert(kLong == 32 && kShort == 10, "the dot products are unrolled for these lengths");
    const double* hL = t.longTaps.data();
    const double* hS = t.shortTaps.data();

    s.up1.push(d);
    const double u0 = 2.0 * dot32(hL, s.up1.run(), d);
    const double u1 = s.up1.run()[kLong / 2 - 1];

    const double older = s.up2.run()[0];
    s.up2.push(u0);
    const double q0 = 2.0 * dot10(hS, s.up2.run(), u0, older);
    const double q1 = s.up2.run()[kShort / 2 - 1];
    s.up2.push(u1);
    const double q2 = 2.0 * dot10(hS, s.up2.run(), u1, u0);
    const double q3 = s.up2.run()[kShort / 2 - 1];

    const Vec4 shaped = step(Vec4{s.heldEven, s.heldOdd, q0, q1});
    s.heldEven = q2;
    s.heldOdd = q3;

    const double olderEven = s.down2.evenRun()[0];
    s.down2.push(shaped[0], shaped[1]);
    const double w0 = dot10(hS, s.down2.evenRun(), shaped[0], olderEven) + 0.5 * s.down2.oddRun()[kShort / 2];
    s.down2.push(shaped[2], shaped[3]);
    const double w1 = dot10(hS, s.down2.evenRun(), shaped[2], shaped[0]) + 0.5 * s.down2.oddRun()[kShort / 2];

    s.down1.push(w0, w1);
    return dot32(hL, s.down1.evenRun(), w0) + 0.5 * s.down1.oddRun()[kLong / 2];
}

// The same chain with a scalar `step`, called on each 4x sample in time
// order.
template <class Step>
double driveOversample(DriveChannelState& s, const DriveHalfBandTables& t, double d, Step&& step) {
    return driveOversampleVec(
        s, t, d, [&step](driveSimd::Vec4 a) __attribute__((always_inline)) {
            driveSimd::Vec4 shaped;
            for (int i = 0; i < 4; ++i) shaped[i] = step(a[i]);
            return shaped;
        });
}

// The anti-aliasing step on four successive 4x samples a with drive gain g:
// each shaped sample brought back by 1/g, minus the clean sample at the
// same half-sample position (the distortion alone).
CORVANE_SIMD_INLINE driveSimd::Vec4 adaaVec(DriveChannelState& s, driveSimd::Vec4 a, double g) {
    const double inverseGain = 1.0 / g;  // one scalar division instead of four
    using namespace driveSimd;
    const Vec4 x = g * a;
    const Vec4 fx = antiderivative(s.shape, x);
    // Each sample's predecessor: the memory, then the elements before it.
    const Vec4 xPrevious{s.x1, x[0], x[1], x[2]};
    const Vec4 fPrevious{s.F1, fx[0], fx[1], fx[2]};
    const Vec4 aPrevious{s.a1, a[0], a[1], a[2]};
    const Vec4 dx = x - xPrevious;
    const Mask4 apart = abs(dx) > 1e-6;
    Vec4 y = (fx - fPrevious) / dx;
    // Too close for the difference quotient: the shaper at the midpoint is
    // its limit. Rare in music, every sample in silence.
    if (!all(apart)) y = select(apart, y, shape(s.shape, (x + xPrevious) * 0.5));
    s.x1 = x[3];
    s.a1 = a[3];
    s.F1 = fx[3];
    return y * inverseGain - (a + aPrevious) * 0.5;
}

// The distortion of one base-rate contribution d of one band and channel,
// delayed by 36 samples; r is the pole of the Tube shaper's DC blocker.
// Inline, for the instruction set of its caller; driveSample picks the
// widest the processor has.
CORVANE_SIMD_INLINE double driveSampleVec(DriveChannelState& s, const DriveHalfBandTables& tables, double d, double g,
                                          double r) {
    // Nothing subnormal (or not finite) enters the histories.
    if (!(std::fabs(d) >= 1e-30) || !std::isfinite(d)) d = 0.0;
    const auto shaper = [&s, g ](driveSimd::Vec4 a) __attribute__((always_inline)) { return adaaVec(s, a, g); };
    const double out = driveOversampleVec(s, tables, d, shaper);
    if (s.shape != kDriveTube) return out;
    double y = out - s.dcX1 + r * s.dcY1;
    if (std::fabs(y) < 1e-30) y = 0.0;
    s.dcX1 = out;
    s.dcY1 = y;
    return y;
}

double driveSample(DriveChannelState& state, const DriveHalfBandTables& tables, double d, double g, double r);

// driveSample's choice made once, for a caller that runs it per sample. Ask
// after the module has loaded (engine/cpu_dispatch.h).
using DriveSampleKernel = double (*)(DriveChannelState&, const DriveHalfBandTables&, double, double, double);
DriveSampleKernel driveSampleKernel();

}  // namespace CorvaneEQ

#pragma GCC diagnostic pop
