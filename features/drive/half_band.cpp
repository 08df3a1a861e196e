/*
 * Computes the oversampling filters' taps once and hands out the one shared copy. The first
 * driveHalfBandTables call designs both filters through designHalfBand, which takes its window
 * from besselI0. Later calls return the same tables.
 */
#include "features/drive/half_band.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace CorvaneEQ {

double besselI0(double x) {
    const double half = x / 2.0;
    double sum = 0.0;
    double root = 1.0;  // (x/2)^k / k!
    for (int k = 0; k < 500; ++k) {
        // Stepping the root from its predecessor avoids separate powers and factorials; a
        // factorial alone would overflow long before k = 500.
        if (k > 0) root *= half / k;
        const double term = root * root;
        sum += term;
        if (term < 1e-17 * sum) break;
    }
    return sum;
}

std::vector<double> designHalfBand(int halfLength, double beta) {
    std::vector<double> taps;
    taps.reserve(static_cast<std::size_t>(halfLength + 1));
    const double l = static_cast<double>(halfLength);
    const double i0Beta = besselI0(beta);
    for (int i = -halfLength; i <= halfLength; i += 2) {
        const double ratio = static_cast<double>(i) / l;
        const double window = besselI0(beta * std::sqrt(std::max(1.0 - ratio * ratio, 0.0))) / i0Beta;
        const double phase = std::numbers::pi * static_cast<double>(i);
        // With halfLength odd, i stays odd and phase is never 0: before the window, i = 1 and -1
        // both give 1/pi, i = 3 gives -1/(3 pi).
        taps.push_back(window * std::sin(phase / 2.0) / phase);
    }
    double sum = 0.0;
    for (double tap : taps) sum += tap;
    for (double& tap : taps) tap *= 0.5 / sum;
    return taps;
}

namespace {

DriveHalfBandTables buildTables() {
    constexpr double kBeta = 7.0;
    DriveHalfBandTables tables;
    // A halfLength of 31 yields 32 taps, exactly filling the array; std::copy checks no bounds.
    const std::vector<double> longTaps = designHalfBand(DriveHalfBandTables::kLongTaps - 1, kBeta);
    const std::vector<double> shortTaps = designHalfBand(DriveHalfBandTables::kShortTaps - 1, kBeta);
    std::copy(longTaps.begin(), longTaps.end(), tables.longTaps.begin());
    std::copy(shortTaps.begin(), shortTaps.end(), tables.shortTaps.begin());
    return tables;
}

}  // namespace

const DriveHalfBandTables& driveHalfBandTables() {
    static const DriveHalfBandTables tables = buildTables();
    return tables;
}

}  // namespace CorvaneEQ
