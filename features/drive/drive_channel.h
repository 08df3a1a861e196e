#pragma once

#include <array>
#include <cstdint>

#include "features/drive/drive_shapes.h"
#include "features/drive/half_band.h"

// One channel of one band's drive: 4x oversampling through two half-band
// stages each way, the shaper with first-order antiderivative
// anti-aliasing in between, and the Tube shaper's DC blocker.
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

// One 4x sample a with drive gain g: the shaped sample brought back by 1/g,
// minus the clean sample at the same half-sample position (the distortion
// alone).
double adaaStep(DriveChannelState& state, double a, double g);

// The oversampling chain for one base-rate contribution d, with `step`
// applied to each 4x sample in time order; drive runs it with adaaStep.
// The filters delay by 36 base-rate samples (the held pair included).
template <class Step>
double driveOversample(DriveChannelState& s, const DriveHalfBandTables& t, double d, Step&& step) {
    constexpr int kLong = DriveHalfBandTables::kLongTaps;
    constexpr int kShort = DriveHalfBandTables::kShortTaps;
    const double* hL = t.longTaps.data();
    const double* hS = t.shortTaps.data();

    // The tables are symmetric, so taps m and count - 1 - m share a product.
    auto longSum = [hL](const double* x) {
        double sum = 0.0;
        for (int m = 0; m < kLong / 2; ++m) sum += hL[m] * (x[m] + x[kLong - 1 - m]);
        return sum;
    };
    auto shortSum = [hS](const double* x) {
        double sum = 0.0;
        for (int m = 0; m < kShort / 2; ++m) sum += hS[m] * (x[m] + x[kShort - 1 - m]);
        return sum;
    };

    s.up1.push(d);
    const double u0 = 2.0 * longSum(s.up1.run());
    const double u1 = s.up1.run()[kLong / 2 - 1];

    s.up2.push(u0);
    const double q0 = 2.0 * shortSum(s.up2.run());
    const double q1 = s.up2.run()[kShort / 2 - 1];
    s.up2.push(u1);
    const double q2 = 2.0 * shortSum(s.up2.run());
    const double q3 = s.up2.run()[kShort / 2 - 1];

    const double heldEven = step(s.heldEven);
    const double heldOdd = step(s.heldOdd);
    const double even = step(q0);
    const double odd = step(q1);
    s.heldEven = q2;
    s.heldOdd = q3;

    s.down2.push(heldEven, heldOdd);
    const double w0 = shortSum(s.down2.evenRun()) + 0.5 * s.down2.oddRun()[kShort / 2];
    s.down2.push(even, odd);
    const double w1 = shortSum(s.down2.evenRun()) + 0.5 * s.down2.oddRun()[kShort / 2];

    s.down1.push(w0, w1);
    return longSum(s.down1.evenRun()) + 0.5 * s.down1.oddRun()[kLong / 2];
}

// The distortion of one base-rate contribution d of one band and channel,
// delayed by 36 samples; r is the pole of the Tube shaper's DC blocker.
double driveSample(DriveChannelState& state, const DriveHalfBandTables& tables, double d, double g, double r);

}  // namespace CorvaneEQ
