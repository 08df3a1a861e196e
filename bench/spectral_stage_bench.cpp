// The spectral stage per hop (256 stereo samples through the per-sample
// step, with the hop's analysis, gains and synthesis) with 0 (forced on),
// 1 and 24 spectral bands active, next to the four bare 1024-point
// transforms a hop needs (two forward, two inverse, on the same FFT
// adapter) in the same run: the ratio is what framing, windowing, the band
// dynamics and overlap-add cost on top of the transforms.

#include "engine/spectral_stage.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace CorvaneEQ {
namespace {

// Argument: bands active.
void BM_SpectralStageHop(benchmark::State& state) {
    const int bands = static_cast<int>(state.range(0));
    constexpr int kHop = EqSpectralStage::kHop;
    constexpr int kN = EqSpectralStage::kFftSize;
    auto stage = std::make_unique<EqSpectralStage>();
    stage->setSampleRate(48000.0);
    stage->setForced(bands == 0);
    for (int b = 0; b < bands; ++b) {
        // Spread over the audio band, each about an octave wide, all working.
        EqSpectralBand band;
        band.on = true;
        band.frequency = 30.0 * std::pow(2.0, b * 0.4);
        band.q = 1.4;
        band.threshold = -60.0;
        band.expand = b % 3 == 0;
        stage->setBand(b, band);
    }
    std::mt19937 rng(8);
    std::uniform_real_distribution<double> uniform(-0.5, 0.5);
    std::vector<double> left(kHop), right(kHop);
    for (int i = 0; i < kHop; ++i)
        left[static_cast<std::size_t>(i)] = uniform(rng), right[static_cast<std::size_t>(i)] = uniform(rng);

    FftSetup fft(kN);
    AlignedBuffer x(kN), spectrumL(kN), spectrumR(kN);
    for (double& v : x) v = uniform(rng);

    constexpr int kRepeats = 16;
    double stageSeconds = 0.0, fftSeconds = 0.0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int r = 0; r < kRepeats; ++r) {
            for (int i = 0; i < kHop; ++i) {
                double l = left[static_cast<std::size_t>(i)], rr = right[static_cast<std::size_t>(i)];
                stage->processSample(l, rr);
                benchmark::DoNotOptimize(l);
                benchmark::DoNotOptimize(rr);
            }
        }
        const auto t1 = Clock::now();
        for (int r = 0; r < kRepeats; ++r) {
            fft.forwardOrdered(x.data(), spectrumL.data());
            fft.forwardOrdered(x.data(), spectrumR.data());
            fft.inverseOrdered(spectrumL.data(), spectrumL.data());
            fft.inverseOrdered(spectrumR.data(), spectrumR.data());
            benchmark::DoNotOptimize(spectrumL.data());
            benchmark::DoNotOptimize(spectrumR.data());
            // Keep the data bounded: the inverse scales by N.
            for (int i = 0; i < kN; ++i) spectrumL[static_cast<std::size_t>(i)] = x[static_cast<std::size_t>(i)];
        }
        const auto t2 = Clock::now();
        stageSeconds += std::chrono::duration<double>(t1 - t0).count();
        fftSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count() / kRepeats);
    }
    const double hops = static_cast<double>(state.iterations()) * kRepeats;
    state.counters["us_per_hop"] = stageSeconds / hops * 1e6;
    state.counters["four_ffts_us"] = fftSeconds / hops * 1e6;
    state.counters["ratio"] = stageSeconds / fftSeconds;
}
BENCHMARK(BM_SpectralStageHop)->ArgName("bands")->Arg(0)->Arg(1)->Arg(24)->UseManualTime();

}  // namespace
}  // namespace CorvaneEQ
