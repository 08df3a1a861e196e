// What a band design and a band response cost, each next to a bare
// cookbook biquad doing the least the same job needs, measured in the same
// run. These set the budget for the dynamic EQ's redesigns (one per band
// and millisecond) and for the curve and linear-phase designs (hundreds of
// thousands of band responses per set). Read the ratios, not the times.

#include "engine/band_design.h"
#include "engine/band_response.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <complex>
#include <numbers>

namespace CorvaneEQ {
namespace {

using Clock = std::chrono::steady_clock;
constexpr double kRate = 48000.0;
constexpr std::array<double, 8> kGains{-12.0, -6.5, -2.0, 1.0, 3.5, 6.0, 9.0, 14.0};

// The baseline: one peaking biquad straight from the cookbook, normalised.
EqSectionCoefs bareBiquad(double gainDb, double f, double q) {
    const double a = std::pow(10.0, gainDb / 40.0), w = 2.0 * std::numbers::pi * f / kRate;
    const double cw = std::cos(w), alpha = std::sin(w) / (2.0 * q), inv = 1.0 / (1.0 + alpha / a);
    return {(1.0 + alpha * a) * inv, -2.0 * cw * inv, (1.0 - alpha * a) * inv, -2.0 * cw * inv,
            (1.0 - alpha / a) * inv};
}

template <class Work>
double secondsFor(int repeats, Work&& work) {
    const auto t0 = Clock::now();
    for (int i = 0; i < repeats; ++i) work(i);
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// range(0): shape; range(1): 1 for the analog-matched design. Slope
// "24 dB/oct" (two sections, four for a tilt).
void BM_BandDesign(benchmark::State& state) {
    const int shape = static_cast<int>(state.range(0));
    const bool matched = state.range(1) != 0;
    constexpr int kRepeats = 256;
    EqBand band;
    band.enabled = true;
    band.matched = matched;
    double ours = 0.0, baseline = 0.0;
    EqSectionCoefs sink{};
    for (auto _ : state) {
        const double t = secondsFor(kRepeats, [&](int i) {
            configureBand(band, shape, 900.0 + i, kGains[i & 7], 0.9, 2, kRate);
            benchmark::DoNotOptimize(band.sections[0]);
        });
        baseline += secondsFor(kRepeats, [&](int i) {
            sink = bareBiquad(kGains[i & 7], 900.0 + i, 0.9);
            benchmark::DoNotOptimize(sink);
        });
        ours += t;
        state.SetIterationTime(t);
    }
    const double designs = static_cast<double>(state.iterations()) * kRepeats;
    state.counters["ns_per_design"] = 1e9 * ours / designs;
    state.counters["bare_biquad_ns"] = 1e9 * baseline / designs;
    state.counters["ratio"] = ours / baseline;
}
BENCHMARK(BM_BandDesign)
    ->ArgNames({"shape", "matched"})
    ->ArgsProduct({{kShapeBell, kShapeLowShelf, kShapeHighShelf, kShapeLowCut, kShapeHighCut, kShapeNotch,
                    kShapeBandPass, kShapeTiltShelf, kShapeAllpass},
                   {0}})
    ->ArgsProduct({{kShapeBell, kShapeLowShelf, kShapeHighShelf, kShapeTiltShelf}, {1}})
    ->UseManualTime();

// The response of a 24-band set at one frequency (the product of the 24
// bands), next to the same number of bare biquad evaluations at the same
// frequencies. range(0): 0 standard, 1 matched at the bands' rate (the
// stored records), 2 matched at another rate (redesigned per call).
void BM_BandSetResponse(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    std::array<EqBand, 24> bands;
    std::array<EqSectionCoefs, 24> bare;
    for (int b = 0; b < 24; ++b) {
        EqBand& band = bands[static_cast<std::size_t>(b)];
        band.enabled = true;
        band.matched = mode != 0;
        const int shape = b % 3 == 0 ? kShapeBell : (b % 3 == 1 ? kShapeTiltShelf : kShapeHighShelf);
        const double f = 30.0 * std::pow(1.25, b);
        configureBand(band, shape, f, kGains[static_cast<std::size_t>(b % 8)], 1.1, b % 4, kRate);
        bare[static_cast<std::size_t>(b)] = bareBiquad(kGains[static_cast<std::size_t>(b % 8)], f, 1.1);
    }
    const double rate = mode == 2 ? 2 * kRate : kRate;
    constexpr int kFrequencies = 64;
    double ours = 0.0, baseline = 0.0;
    for (auto _ : state) {
        const double t = secondsFor(kFrequencies, [&](int i) {
            std::complex<double> h = 1.0;
            for (const EqBand& band : bands) h *= bandResponse(band, 20.0 + 300.0 * i, rate);
            benchmark::DoNotOptimize(h);
        });
        baseline += secondsFor(kFrequencies, [&](int i) {
            const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * (20.0 + 300.0 * i) / kRate);
            const std::complex<double> z2 = z1 * z1;
            std::complex<double> h = 1.0;
            for (const EqSectionCoefs& c : bare) h *= (c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2);
            benchmark::DoNotOptimize(h);
        });
        ours += t;
        state.SetIterationTime(t);
    }
    const double evaluations = static_cast<double>(state.iterations()) * kFrequencies * 24;
    state.counters["band_responses_per_s"] = evaluations / ours;
    state.counters["ns_per_band_response"] = 1e9 * ours / evaluations;
    state.counters["bare_biquad_ns"] = 1e9 * baseline / evaluations;
    state.counters["ratio"] = ours / baseline;
}
BENCHMARK(BM_BandSetResponse)->ArgName("mode")->DenseRange(0, 2)->UseManualTime();

}  // namespace
}  // namespace CorvaneEQ
