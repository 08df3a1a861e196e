#include "engine/decibels.h"

#include <cmath>

namespace CorvaneEQ {

double magnitudeToDb(double magnitude) {
    // 1e-6 is -120 dB; the comparison also rejects NaN.
    if (!(magnitude > 1e-6)) return kSilenceDb;
    return 20.0 * std::log10(magnitude);
}

double dbToMagnitude(double db) { return std::pow(10.0, db / 20.0); }

}  // namespace CorvaneEQ
