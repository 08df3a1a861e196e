#pragma once

#include <array>
#include <vector>

// The half-band low-pass filters of drive's 4x oversampling. Only the odd
// taps are stored: the centre tap is 0.5 and the other even taps are 0, so
// the tables alone give unit gain at DC.
namespace CorvaneEQ {

// The modified Bessel function of the first kind, order 0, by its power
// series, summed until a term falls below 1e-17 of the sum.
double besselI0(double x);

// The odd taps i = -halfLength, -halfLength + 2, ..., halfLength of a
// Kaiser-windowed (beta) half-band low-pass, scaled so that they sum to
// exactly 0.5. halfLength is odd; the result has halfLength + 1 taps.
std::vector<double> designHalfBand(int halfLength, double beta);

struct DriveHalfBandTables {
    static constexpr int kLongTaps = 32;
    static constexpr int kShortTaps = 10;
    std::array<double, kLongTaps> longTaps{};    // 2x <-> 1x
    std::array<double, kShortTaps> shortTaps{};  // 4x <-> 2x
};

// The process's tables, built on the first call (thread-safe) and
// read-only afterwards. Parts call it at construction, on the host's
// thread, so the audio thread never meets the one-time guard.
const DriveHalfBandTables& driveHalfBandTables();

}  // namespace CorvaneEQ
