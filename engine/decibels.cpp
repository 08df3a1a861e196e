/*
 * Converts linear magnitudes to decibels and back, one value at a time through the maths library
 * or in blocks through kernels. A block call tests cpuHasX86_64V3 once, then enters the V3 or Base
 * wrapper around the same inlined loop. The loops handle NaN and out-of-range input with selects
 * instead of early exits, so they stay vectorisable. Nothing is kept between calls, and a count of
 * zero or less writes nothing.
 */
#include "engine/decibels.h"

#include "engine/cpu_dispatch.h"
#include "engine/sample_level.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace CorvaneEQ {

// Half scale, 0.5, reads about -6.02 dB. Positive infinity passes through as infinity here,
// whereas the block forms cap it.
double magnitudeToDb(double magnitude) {
    // 1e-6 is -120 dB; the comparison also rejects NaN.
    if (!(magnitude > 1e-6)) return kSilenceDb;
    return 20.0 * std::log10(magnitude);
}

// Has no clamp, unlike dbToMagnitudes: NaN stays NaN and a large enough db overflows to infinity.
double dbToMagnitude(double db) { return std::pow(10.0, db / 20.0); }

namespace {

using level::dbOfPositive;

// Bounds m to [floorMagnitude, DBL_MAX], so that with a positive normal floor dbOfPositive gets
// only positive, finite, normal values.
[[gnu::always_inline]] inline double clampMagnitude(double m, double floorMagnitude) {
    const double atLeastFloor = m >= floorMagnitude ? m : floorMagnitude;  // NaN too
    return atLeastFloor <= DBL_MAX ? atLeastFloor : DBL_MAX;
}

// Forced inline so that the loop is compiled inside each wrapper with that wrapper's instruction
// set; an ordinary shared function would have just one build.
[[gnu::always_inline]] inline void samplesToDbLoop(const float* samples, float* db, int count) {
    for (int i = 0; i < count; ++i) db[i] = level::sampleDb(samples[i]);
}

[[gnu::always_inline]] inline void magnitudesToDbLoop(const double* magnitudes, double* db, int count,
                                                      double floorMagnitude) {
    for (int i = 0; i < count; ++i) db[i] = dbOfPositive(clampMagnitude(magnitudes[i], floorMagnitude));
}

// The logarithm is taken in double and narrowed last; even DBL_MAX is only about 6165 dB, well
// within float.
[[gnu::always_inline]] inline void magnitudesToDbLoop(const double* magnitudes, float* db, int count,
                                                      double floorMagnitude) {
    for (int i = 0; i < count; ++i)
        db[i] = static_cast<float>(dbOfPositive(clampMagnitude(magnitudes[i], floorMagnitude)));
}

[[gnu::always_inline]] inline void dbToMagnitudesLoop(const double* db, double* magnitudes, int count) {
    // 10^(x/20) = 2^y with y = x log2(10) / 20 = n + f, n an integer and
    // |f| <= 1/2; 2^f = e^z with |z| <= ln(2)/2, whose Taylor series to
    // z^13 is exact to double precision; 2^n goes into the exponent field.
    constexpr double kOctavesPerDb = 0.16609640474436813;
    constexpr double kLn2 = 0.69314718055994531;
    // Adding 1.5 * 2^52 rounds to an integer held in the low mantissa bits.
    constexpr double kRound = 6755399441055744.0;
    constexpr double kMaxOctaves = 1000.0;  // 2^+-1000 stays normal
    for (int i = 0; i < count; ++i) {
        double y = db[i] * kOctavesPerDb;
        y = y > -kMaxOctaves ? y : -kMaxOctaves;  // also NaN ...
        y = y < kMaxOctaves ? y : kMaxOctaves;
        y = db[i] == db[i] ? y : 0.0;  // ... which then reads as 0 dB
        // For 20 dB, y is about 3.3219, so n = 3 and z is about 0.2231; e^z = 1.25, and 1.25 * 2^3
        // gives 10.
        const double shifted = y + kRound;
        // Relies on the addition having rounded: reassociating the two operations would give n = y
        // and lose the split.
        const double n = shifted - kRound;
        const double z = (y - n) * kLn2;
        // Horner's scheme from the highest term down. At 0 dB z is 0, so the last step leaves
        // exactly 1.
        double p = 1.0 / 6227020800.0;  // 1/13!
        p = 1.0 / 479001600.0 + z * p;
        p = 1.0 / 39916800.0 + z * p;
        p = 1.0 / 3628800.0 + z * p;
        p = 1.0 / 362880.0 + z * p;
        p = 1.0 / 40320.0 + z * p;
        p = 1.0 / 5040.0 + z * p;
        p = 1.0 / 720.0 + z * p;
        p = 1.0 / 120.0 + z * p;
        p = 1.0 / 24.0 + z * p;
        p = 1.0 / 6.0 + z * p;
        p = 0.5 + z * p;
        p = 1.0 + z * p;
        p = 1.0 + z * p;
        // Both doubles share one exponent because the clamp keeps n small, so their bit patterns
        // differ by exactly n, modulo 2^64 when n is negative.
        const std::uint64_t octaves = std::bit_cast<std::uint64_t>(shifted) - std::bit_cast<std::uint64_t>(kRound);
        // The shift drops all but the low 12 bits of n, and the wrapping addition then raises or
        // lowers the exponent of p by n. As p lies between about 0.707 and 1.414, the exponent
        // cannot leave the normal range.
        magnitudes[i] = std::bit_cast<double>(std::bit_cast<std::uint64_t>(p) + (octaves << 52));
    }
}

// One copy of each kernel per instruction set (engine/cpu_dispatch.h).
[[gnu::target("arch=x86-64-v3")]] void samplesToDbV3(const float* s, float* d, int n) { samplesToDbLoop(s, d, n); }
void samplesToDbBase(const float* s, float* d, int n) { samplesToDbLoop(s, d, n); }
[[gnu::target("arch=x86-64-v3")]] void magnitudesToDbV3(const double* m, double* d, int n, double f) {
    magnitudesToDbLoop(m, d, n, f);
}
void magnitudesToDbBase(const double* m, double* d, int n, double f) { magnitudesToDbLoop(m, d, n, f); }
[[gnu::target("arch=x86-64-v3")]] void magnitudesToDbV3(const double* m, float* d, int n, double f) {
    magnitudesToDbLoop(m, d, n, f);
}
void magnitudesToDbBase(const double* m, float* d, int n, double f) { magnitudesToDbLoop(m, d, n, f); }
[[gnu::target("arch=x86-64-v3")]] void dbToMagnitudesV3(const double* d, double* m, int n) {
    dbToMagnitudesLoop(d, m, n);
}
void dbToMagnitudesBase(const double* d, double* m, int n) { dbToMagnitudesLoop(d, m, n); }

}  // namespace

void samplesToDb(const float* samples, float* db, int count) {
    cpuHasX86_64V3() ? samplesToDbV3(samples, db, count) : samplesToDbBase(samples, db, count);
}

// With a floor of 1e-6, a magnitude of 0 reads about -120 dB and 1 reads 0 dB.
void magnitudesToDb(const double* magnitudes, double* db, int count, double floorMagnitude) {
    cpuHasX86_64V3() ? magnitudesToDbV3(magnitudes, db, count, floorMagnitude)
                     : magnitudesToDbBase(magnitudes, db, count, floorMagnitude);
}

void magnitudesToDb(const double* magnitudes, float* db, int count, double floorMagnitude) {
    cpuHasX86_64V3() ? magnitudesToDbV3(magnitudes, db, count, floorMagnitude)
                     : magnitudesToDbBase(magnitudes, db, count, floorMagnitude);
}

void dbToMagnitudes(const double* db, double* magnitudes, int count) {
    cpuHasX86_64V3() ? dbToMagnitudesV3(db, magnitudes, count) : dbToMagnitudesBase(db, magnitudes, count);
}

}  // namespace CorvaneEQ
