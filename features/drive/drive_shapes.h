#pragma once

#include <cstdint>

// Drive's waveshapers f, their antiderivatives F (for first-order
// antiderivative anti-aliasing) and the drive gain. All three shapers have
// slope 1 at 0.
namespace CorvaneEQ {

enum DriveShape : std::int32_t { kDriveTape = 0, kDriveTube = 1, kDriveClip = 2 };

// Tube: tanh(x + bias), less tanh(bias), scaled to slope 1 at 0.
inline constexpr double kDriveTubeBias = 0.35;
inline constexpr double kDriveTanhTubeBias = 0.3363755443363322;     // tanh(0.35)
inline constexpr double kDriveTubeScale = 1.1275845028154716;        // 1 / (1 - tanh(0.35)^2)
inline constexpr double kDriveLnCoshTubeBias = 0.06003886832551247;  // ln cosh 0.35

// Tape tanh(x); Tube a tanh biased by 0.35 and rescaled to slope 1 and
// f(0) = 0 (asymmetric: even harmonics); Clip a cubic reaching +-1 with
// zero slope at +-1.5. An unknown shape reads as Tape.
double driveShape(std::int32_t shape, double x);
double driveAntiderivative(std::int32_t shape, double x);

// The linear gain of "Drive" (dB, limited to 0..24): 6 dB is unity.
double driveGain(double driveDb);

}  // namespace CorvaneEQ
