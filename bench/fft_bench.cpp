// The FFT adapter's transforms next to FFTW's own r2c / c2r of the same size
// in the same run: the ratio is what the layouts cost.

#include "engine/fft.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <chrono>
#include <random>

namespace CorvaneEQ {
namespace {

// Arguments: size, transform (0 forward, 1 inverse, 2 forward ordered,
// 3 inverse ordered).
void BM_FftAdapter(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int kind = static_cast<int>(state.range(1));
    FftSetup fft(n);
    AlignedBuffer in(static_cast<std::size_t>(n)), out(static_cast<std::size_t>(n));
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (double& v : in) v = uniform(rng);

    // The baseline plans FFTW itself, single-threaded, before anything else
    // here plans: no lock needed.
    double* real = fftw_alloc_real(static_cast<std::size_t>(n));
    fftw_complex* bins = fftw_alloc_complex(static_cast<std::size_t>(n / 2 + 1));
    std::copy(in.begin(), in.end(), real);
    const bool forward = kind % 2 == 0;
    fftw_plan plan = forward ? fftw_plan_dft_r2c_1d(n, real, bins, FFTW_ESTIMATE)
                             : fftw_plan_dft_c2r_1d(n, bins, real, FFTW_ESTIMATE);
    for (int k = 0; k <= n / 2; ++k) bins[k][0] = uniform(rng), bins[k][1] = 0.0;

    constexpr int kRepeats = 64;
    double ours = 0.0, baseline = 0.0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int r = 0; r < kRepeats; ++r) {
            switch (kind) {
                case 0: fft.forward(in.data(), out.data()); break;
                case 1: fft.inverse(in.data(), out.data()); break;
                case 2: fft.forwardOrdered(in.data(), out.data()); break;
                default: fft.inverseOrdered(in.data(), out.data()); break;
            }
            benchmark::DoNotOptimize(out.data());
        }
        const auto t1 = Clock::now();
        for (int r = 0; r < kRepeats; ++r) {
            fftw_execute(plan);
            benchmark::DoNotOptimize(real);
            benchmark::DoNotOptimize(bins);
        }
        const auto t2 = Clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        baseline += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count() / kRepeats);
    }
    state.counters["ratio"] = ours / baseline;
    fftw_destroy_plan(plan);
    fftw_free(real);
    fftw_free(bins);
}
BENCHMARK(BM_FftAdapter)->ArgNames({"size", "kind"})->ArgsProduct({{256, 1024, 16384}, {0, 1, 2, 3}})->UseManualTime();

}  // namespace
}  // namespace CorvaneEQ
