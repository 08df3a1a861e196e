// The resonance detector per hop (one frame of 513 bins: the smoothed
// spectrum, each active slot's envelope, two baselines and attenuation, the
// meter) with the global slot alone and with all 25 slots, next to the four
// bare 1024-point transforms of a hop on the same FFT adapter in the same
// run: the ratio is what the suppression adds to a hop of the stage.

#include "features/resonance/reduction_meter.h"
#include "features/resonance/reso_detector.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "engine/fft.h"

namespace CorvaneEQ::Reso {
namespace {

// Argument: slots active.
void BM_ResoDetectorHop(benchmark::State& state) {
    const int slots = static_cast<int>(state.range(0));
    constexpr int kN = 1024;
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> uniform(-0.5, 0.5);

    // A noisy spectrum with a few peaks, so that the attenuation runs.
    FftSetup fft(kN);
    AlignedBuffer x(kN), spectrumL(kN), spectrumR(kN), work(kN);
    for (double& v : x) v = uniform(rng);
    fft.forwardOrdered(x.data(), spectrumL.data());
    for (int k : {40, 90, 200, 333}) spectrumL[static_cast<std::size_t>(2 * k)] *= 40.0;
    for (int i = 0; i < kN; ++i) spectrumR[static_cast<std::size_t>(i)] = spectrumL[static_cast<std::size_t>(i)];
    EqSpectralFrame frame;
    frame.left = spectrumL.data();
    frame.right = spectrumR.data();
    frame.binMagnitude = &spectralBinMagnitude;

    ReductionMeter meter;
    auto detector = std::make_unique<ResoDetector>();
    detector->setMeter(&meter);
    for (int s = 0; s < slots; ++s) {
        ResoSlot slot;
        slot.active = true;
        slot.depthDb = 12.0;
        slot.bandMode = s > 0;
        slot.centreHz = 40.0 * std::pow(1.3, s);
        slot.q = 1.0;
        detector->setSlot(s, slot);
    }
    std::vector<double> gains(513, 1.0);

    constexpr int kRepeats = 16;
    double detectorSeconds = 0.0, fftSeconds = 0.0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int r = 0; r < kRepeats; ++r) {
            detector->processFrame(frame, gains.data());
            benchmark::DoNotOptimize(gains.data());
            gains.assign(513, 1.0);
        }
        const auto t1 = Clock::now();
        for (int r = 0; r < kRepeats; ++r) {
            fft.forwardOrdered(x.data(), work.data());
            fft.forwardOrdered(x.data(), work.data());
            fft.inverseOrdered(work.data(), work.data());
            fft.inverseOrdered(work.data(), work.data());
            benchmark::DoNotOptimize(work.data());
        }
        const auto t2 = Clock::now();
        detectorSeconds += std::chrono::duration<double>(t1 - t0).count();
        fftSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count() / kRepeats);
    }
    const double hops = static_cast<double>(state.iterations()) * kRepeats;
    state.counters["us_per_hop"] = detectorSeconds / hops * 1e6;
    state.counters["four_ffts_us"] = fftSeconds / hops * 1e6;
    state.counters["ratio"] = detectorSeconds / fftSeconds;
}
BENCHMARK(BM_ResoDetectorHop)->ArgName("slots")->Arg(1)->Arg(25)->UseManualTime();

}  // namespace
}  // namespace CorvaneEQ::Reso
