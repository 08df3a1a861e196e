#pragma once

namespace CorvaneEQ {

// The floor of every level the engine reports: silence reads -120 dB.
inline constexpr double kSilenceDb = -120.0;

// 20 log10(magnitude), never below kSilenceDb (also for 0, NaN and
// negative input).
double magnitudeToDb(double magnitude);

// 10^(db / 20).
double dbToMagnitude(double db);

}  // namespace CorvaneEQ
