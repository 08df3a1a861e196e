#pragma once

#include <cmath>
#include <cstdint>

// Normalised (0..1) to physical values and back: the one place these
// formulas live. The processor reads its table as float, the controller and
// the page work in double; continuous quantities are computed in double
// either way (a float widens exactly), while list indices round in the
// caller's precision so processor and controller pick the same entry.
namespace CorvaneEQ::mapping {

// Clamp to 0..1; NaN counts as 0 so a damaged value can never reach a
// formula.
template <class T>
constexpr T clampUnit(T v) {
    if (!(v >= T(0))) return T(0);  // also catches NaN
    return v > T(1) ? T(1) : v;
}

template <class T>
constexpr T clampTo(T x, T lo, T hi) {
    if (!(x >= lo)) return lo;  // NaN goes to the low end
    return x > hi ? hi : x;
}

// Halves away from zero, as std::round does.
template <class T>
inline int roundHalfAway(T x) {
    return static_cast<int>(std::round(x));
}

// --- normalised to physical ---

inline double frequencyHz(double v) { return 20.0 * std::pow(1100.0, clampUnit(v)); }
inline double gainDb(double v) { return 60.0 * clampUnit(v) - 30.0; }
inline double q(double v) { return 0.025 * std::pow(1600.0, clampUnit(v)); }
inline double thresholdDb(double v) { return 60.0 * clampUnit(v) - 60.0; }
inline double ratio(double v) { return 1.0 + 19.0 * clampUnit(v); }
inline double attackMs(double v) { return std::pow(500.0, clampUnit(v)); }
inline double releaseMs(double v) { return 10.0 * std::pow(200.0, clampUnit(v)); }
inline double rangeDb(double v) { return 30.0 * clampUnit(v); }
inline double outputGainDb(double v) { return 48.0 * clampUnit(v) - 24.0; }

// Exactly 1 near 0 dB so a centred output gain is bit-transparent.
inline double outputGainLinear(double v) {
    const double db = outputGainDb(v);
    return std::fabs(db) < 0.0001 ? 1.0 : std::pow(10.0, db / 20.0);
}

template <class T>
constexpr bool toggleOn(T v) {
    return v >= T(0.5);
}

// Entry nearest to v * (entries - 1), clamped to the entries.
template <class T>
inline int listIndex(T v, int entries) {
    if (entries <= 1) return 0;
    const int index = roundHalfAway(clampUnit(v) * static_cast<T>(entries - 1));
    return index < 0 ? 0 : (index > entries - 1 ? entries - 1 : index);
}

// "Linear Latency": 0..3 for 2048, 4096, 8192, 16384 taps.
template <class T>
inline int firLengthIndex(T v) {
    return listIndex(v, 4);
}

inline constexpr int firLengthForIndex(int index) { return 2048 << (index < 0 ? 0 : (index > 3 ? 3 : index)); }

template <class T>
inline int firLength(T v) {
    return firLengthForIndex(firLengthIndex(v));
}

template <class T>
constexpr bool phaseLinear(T v) {
    return v >= T(0.5);
}

// --- physical to normalised (physical value clamped to its range first) ---

inline double normFrequency(double hz) { return std::log(clampTo(hz, 20.0, 22000.0) / 20.0) / std::log(1100.0); }
inline double normGain(double db) { return clampTo(db, -30.0, 30.0) / 60.0 + 0.5; }
inline double normQ(double qv) { return std::log(clampTo(qv, 0.025, 40.0) / 0.025) / std::log(1600.0); }
inline double normThreshold(double db) { return clampTo(db, -60.0, 0.0) / 60.0 + 1.0; }
inline double normRatio(double r) { return (clampTo(r, 1.0, 20.0) - 1.0) / 19.0; }
inline double normAttack(double ms) { return std::log(clampTo(ms, 1.0, 500.0)) / std::log(500.0); }
inline double normRelease(double ms) { return std::log(clampTo(ms, 10.0, 2000.0) / 10.0) / std::log(200.0); }
inline double normRange(double db) { return clampTo(db, 0.0, 30.0) / 30.0; }
inline double normOutputGain(double db) { return clampTo(db, -24.0, 24.0) / 48.0 + 0.5; }

}  // namespace CorvaneEQ::mapping
