#pragma once

#include <cstddef>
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

}  // namespace CorvaneEQ::test
