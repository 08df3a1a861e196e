#pragma once

#include "engine/decibels.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>

// The meter level of one float sample for the vectorised loops that take
// it: samplesToDb and the level meters' kernels inline the same code, so
// that they give the same bits. Only integer and floating-point arithmetic,
// no library call, so that a loop of it vectorises.
namespace CorvaneEQ::level {

// 20 log10(2) and 20 / ln(10): dB = 20 log10(2^e m) = e K2 + ln(m) K10.
inline constexpr double kDbPerOctave = 6.0205999132796239;
inline constexpr double kDbPerNeper = 8.6858896380650366;

// x positive, normal and finite. x = 2^e m with m in [sqrt(1/2), sqrt(2)),
// so that the remaining ln(m) is small and smooth; ln(1 + t) on t = m - 1
// in [-0.29, 0.41] by the minimax polynomial of the Cephes library's logf
// (relative error below 1e-7), evaluated without a division.
[[gnu::always_inline]] inline float dbOfPositive(float x) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
    // 0x3f800000 is 1.0f, 0x3f3504f3 sqrt(1/2): shifting by their
    // difference makes the exponent field count from sqrt(1/2).
    const std::uint32_t shifted = bits + (0x3f800000u - 0x3f3504f3u);
    const std::int32_t e = static_cast<std::int32_t>(shifted >> 23) - 127;
    const float t = std::bit_cast<float>(bits - (static_cast<std::uint32_t>(e) << 23)) - 1.0f;
    // Estrin's scheme: the same polynomial in a shallow tree, so that its
    // latency does not serialise the loop.
    const float t2 = t * t;
    const float t4 = t2 * t2;
    const float q0 = 3.3333331174e-1f - 2.4999993993e-1f * t;
    const float q1 = 2.0000714765e-1f - 1.6668057665e-1f * t;
    const float q2 = 1.4249322787e-1f - 1.2420140846e-1f * t;
    const float q3 = 1.1676998740e-1f - 1.1514610310e-1f * t;
    const float p = (q0 + q1 * t2) + (q2 + q3 * t2) * t4 + 7.0376836292e-2f * (t4 * t4);
    const float lnM = t + (p * t * t2 - 0.5f * t2);
    return static_cast<float>(e) * static_cast<float>(kDbPerOctave) + lnM * static_cast<float>(kDbPerNeper);
}

// Whether a sample reads above the floor: |x| at least 1e-6, and finite.
[[gnu::always_inline]] inline bool audible(float x) {
    const float a = std::fabs(x);
    return (a >= 1e-6f) & (a <= FLT_MAX);  // false for NaN and Inf
}

// 20 log10(max(|x|, 1e-6)) dB; NaN and infinite samples count as silence.
[[gnu::always_inline]] inline float sampleDb(float x) {
    constexpr float kSilence = static_cast<float>(kSilenceDb);
    const float a = std::fabs(x);
    const bool audible = level::audible(x);
    float level = dbOfPositive(audible ? a : 1.0f);
    level = level > kSilence ? level : kSilence;
    return audible ? level : kSilence;
}

// The double logarithm splits x = 2^e m with m in [sqrt(1/2), sqrt(2)) as
// the float one above does, and likewise vectorises:
// s = (m - 1) / (m + 1) stays within +-0.1716 and the series
// ln(m) = 2 (s + s^3/3 + s^5/5 + ...) has s^2 < 0.0295, so ten terms reach
// double precision.
// x positive, normal and finite.
[[gnu::always_inline]] inline double dbOfPositive(double x) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    // 0x3ff0... is 1.0, 0x3fe6a09e667f3bcd sqrt(1/2).
    const std::uint64_t shifted = bits + (0x3ff0000000000000ull - 0x3fe6a09e667f3bcdull);
    const std::uint64_t biased = shifted >> 52;
    // The biased exponent as a double without an int64 conversion (which
    // has no vector form before AVX-512): place it in the mantissa of 2^52.
    const double e = std::bit_cast<double>(biased | 0x4330000000000000ull) - (4503599627370496.0 + 1023.0);
    const double m = std::bit_cast<double>(bits - ((biased - 1023) << 52));
    const double s = (m - 1.0) / (m + 1.0);
    const double s2 = s * s;
    double series = 1.0 / 19;
    series = 1.0 / 17 + s2 * series;
    series = 1.0 / 15 + s2 * series;
    series = 1.0 / 13 + s2 * series;
    series = 1.0 / 11 + s2 * series;
    series = 1.0 / 9 + s2 * series;
    series = 1.0 / 7 + s2 * series;
    series = 1.0 / 5 + s2 * series;
    series = 1.0 / 3 + s2 * series;
    series = 1.0 + s2 * series;
    return e * kDbPerOctave + 2.0 * s * series * kDbPerNeper;
}

// 20 log10(magnitude), never below kSilenceDb (also for 0, NaN and negative
// input), +Inf for +Inf: magnitudeToDb without the library call, for the
// dynamic bands' detectors. The per-sample and the block forms of the band
// engine both inline this one, so that their envelopes agree bit for bit.
[[gnu::always_inline]] inline double detectorDb(double magnitude) {
    if (!(magnitude > 1e-6)) return kSilenceDb;
    if (!(magnitude <= DBL_MAX)) return HUGE_VAL;
    return dbOfPositive(magnitude);
}

}  // namespace CorvaneEQ::level
