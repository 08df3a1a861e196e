#pragma once

namespace CorvaneEQ {

// The floor of every level the engine reports: silence reads -120 dB.
inline constexpr double kSilenceDb = -120.0;

// 20 log10(magnitude), never below kSilenceDb (also for 0, NaN and
// negative input).
double magnitudeToDb(double magnitude);

// 10^(db / 20).
double dbToMagnitude(double db);

// Block forms for the audio thread: no library calls, so the compiler
// vectorises them, and each is accurate to the precision of its result
// type (a few units in the last place).

// Meter levels: 20 log10(max(|x|, 1e-6)) dB of every sample, so never
// below kSilenceDb; NaN and infinite samples count as silence. Full scale
// (|x| = 1) reads exactly 0 dB, the floor exactly kSilenceDb.
void samplesToDb(const float* samples, float* db, int count);

// 20 log10(max(m, floorMagnitude)) dB; NaN counts as the floor, +Inf as the
// largest double. floorMagnitude must be a positive normal number.
void magnitudesToDb(const double* magnitudes, double* db, int count, double floorMagnitude);
void magnitudesToDb(const double* magnitudes, float* db, int count, double floorMagnitude);

// 10^(db / 20); arguments beyond +-6020 dB (2^+-1000) are clamped there, NaN reads
// as 0 dB. Exactly 1 for 0 dB.
void dbToMagnitudes(const double* db, double* magnitudes, int count);

}  // namespace CorvaneEQ
