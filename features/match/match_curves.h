#pragma once

#include <array>
#include <cstddef>

// The curves the page hands over: levels in dB on a fixed log-frequency
// grid of 241 points, point i at 20 × 2^(i/24) Hz (20 Hz to 20480 Hz).
namespace CorvaneEQ::Match {

inline constexpr std::size_t kGridPoints = 241;
inline constexpr double kGridStartHz = 20.0;
inline constexpr double kGridStepsPerOctave = 24.0;
// The correction never boosts or cuts by more than this.
inline constexpr double kMaxCorrectionDb = 18.0;

// All zero with both flags false means no curves.
struct MatchCurves {
    bool hasRef = false;
    bool hasCur = false;
    std::array<float, kGridPoints> ref{};
    std::array<float, kGridPoints> cur{};

    bool operator==(const MatchCurves&) const = default;
};

}  // namespace CorvaneEQ::Match
