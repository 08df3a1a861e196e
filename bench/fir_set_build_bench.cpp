// How long a builder takes to design a linear-phase set from 24 bands, next
// to the bare design (the same FIRs from a flat magnitude: the inverse
// transforms and windows without the band evaluations) in the same run, and
// as a share of the 20 ms between services.

#include "engine/band_design.h"
#include "engine/fir_design.h"
#include "engine/fir_set_build.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>

namespace CorvaneEQ {
namespace {

// All 24 bands on, spread over the spectrum at 24 dB/oct: a heavy but
// plausible session. Mode 3 puts every fourth band on Left and every
// fourth on Mid.
std::array<EqBandDesign, kBandCount> heavyBands(int mode) {
    std::array<EqBandDesign, kBandCount> bands{};
    for (int b = 0; b < kBandCount; ++b) {
        EqBandDesign& band = bands[static_cast<std::size_t>(b)];
        designBand(band, b % 3 == 0 ? kShapeLowShelf : kShapeBell, 30.0 * std::pow(1.3, b), b % 2 ? 4.0 : -3.0, 1.2, 2,
                   48000.0);
        band.enabled = true;
        band.channelMode =
            mode == 3 && b % 4 == 1 ? kChannelLeft : (mode == 3 && b % 4 == 3 ? kChannelMid : kChannelStereo);
    }
    return bands;
}

// Arguments: FIR length, mode (0 or 3).
void BM_BuildFirSet(benchmark::State& state) {
    const int length = static_cast<int>(state.range(0));
    const int mode = static_cast<int>(state.range(1));
    const auto bands = heavyBands(mode);
    const int firs = mode == 3 ? 4 : 1;
    double ours = 0.0, bare = 0.0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto set = buildFirSet(bands, 48000.0, length);
        benchmark::DoNotOptimize(set.get());
        const auto t1 = Clock::now();
        for (int i = 0; i < firs; ++i) {
            auto taps = designFromMagnitude(48000.0, length, [](double) { return 1.0; });
            benchmark::DoNotOptimize(taps.data());
        }
        const auto t2 = Clock::now();
        const double seconds = std::chrono::duration<double>(t1 - t0).count();
        ours += seconds;
        bare += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(seconds);
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["design_ms"] = 1e3 * ours / iterations;
    state.counters["ratio_to_bare_design"] = ours / bare;
    state.counters["share_of_service_period"] = ours / iterations / 0.02;
}
BENCHMARK(BM_BuildFirSet)
    ->ArgNames({"taps", "mode"})
    ->ArgsProduct({{2048, 4096, 8192, 16384}, {0, 3}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace CorvaneEQ
