#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <random>
#include <vector>

namespace CorvaneEQ::test {

// n samples uniform in [-1, 1), the same for the same seed on every run.
inline std::vector<double> uniformNoise(std::size_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<double> x(n);
    for (double& v : x) v = uniform(rng);
    return x;
}

// count samples of amplitude sin(2 pi f n / sr + phase).
inline std::vector<double> tone(double amplitude, double f, double sr, int count, double phase = 0.0) {
    std::vector<double> x(static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n)
        x[static_cast<std::size_t>(n)] = amplitude * std::sin(2 * std::numbers::pi * f * n / sr + phase);
    return x;
}

// The complex amplitude of the tone at f in y[start, start + count), with
// count a whole number of periods: a single DFT bin.
inline std::complex<double> toneAmplitude(const std::vector<double>& y, double f, double sr, int start, int count) {
    std::complex<double> acc = 0.0;
    for (int n = start; n < start + count; ++n)
        acc += y[static_cast<std::size_t>(n)] * std::polar(1.0, -2 * std::numbers::pi * f * n / sr);
    return acc * (2.0 / count);
}

// A tone at a quarter of the rate with phase pi/4 has the same magnitude
// A / sqrt 2 at every sample, so a level detector's level is a constant and
// an envelope a plain one-pole step: an exact oracle for dynamics.
inline std::vector<double> quarterRateTone(double amplitude, double sr, int count) {
    return tone(amplitude, sr / 4, sr, count, std::numbers::pi / 4);
}

}  // namespace CorvaneEQ::test
