// Curve match: the real module's chain with "Match Curve" on against the
// same chain with it off; the slowest 32-sample call of the convolver
// during a kernel swap as a share of those samples' real time; and a
// kernel build against one bare transform of its length. Read the ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <time.h>

#include "features/match/match_convolver.h"
#include "features/match/match_design.h"
#include "features/match/match_processor_part.h"
#include "host/module_loader.h"
#include "host/parameter_changes.h"
#include "host/plugin_instance.h"
#include "host/test_signal.h"
#include "pluginterfaces/vst/vstspeaker.h"

namespace CorvaneEQ::Match {
namespace {

using namespace Steinberg::Vst;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// This thread's processor time: on a loaded machine the wall clock of one
// short call mostly measures when the scheduler let it run.
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

MatchCurves tilt() {
    MatchCurves c;
    c.hasRef = c.hasCur = true;
    for (std::size_t j = 0; j < kGridPoints; ++j) c.ref[j] = static_cast<float>(3.0 * static_cast<double>(j) / 24.0);
    return c;
}

// --- the real module's chain ---

constexpr int kChainBlock = 512;
constexpr int kBlocksPerIteration = 64;

class HostedChain {
public:
    bool start(double rate, bool matchOn, std::string& error) {
        if (!module_.load(CORVANE_MODULE_PATH, &error) || !instance_.create(module_.factory(), &error)) return false;
        if (instance_.setBusArrangements({SpeakerArr::kStereo}, SpeakerArr::kStereo) != Steinberg::kResultOk ||
            instance_.setupProcessing(rate, kChainBlock) != Steinberg::kResultOk || !instance_.start()) {
            error = "the module refused the set-up";
            return false;
        }
        input_ = host::makeSignal(host::SignalKind::Noise, rate, kChainBlock * kBlocksPerIteration / rate, 2);
        host::ParameterChanges changes;
        changes.add(kMatchCurveId, matchOn ? 1.0 : 0.0);
        instance_.process(0, &changes);
        instance_.process(kChainBlock);
        return true;
    }

    void run() {
        for (int k = 0; k < kBlocksPerIteration; ++k) {
            for (int ch = 0; ch < 2; ++ch)
                std::memcpy(instance_.input(0, ch),
                            input_.channels[static_cast<std::size_t>(ch)].data() + k * kChainBlock,
                            kChainBlock * sizeof(float));
            instance_.process(kChainBlock);
        }
        benchmark::DoNotOptimize(instance_.output(0, 0));
    }

private:
    host::LoadedModule module_;
    host::PluginInstance instance_;
    host::AudioData input_;
};

// Match on (16384 taps at 48 kHz, 65536 at 192 kHz) and off alternate in
// each iteration; the iteration time is the working chain's.
void BM_ChainMatch(benchmark::State& state) {
    const double rate = static_cast<double>(state.range(0));
    HostedChain on;
    HostedChain off;
    std::string error;
    if (!on.start(rate, true, error) || !off.start(rate, false, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    double tOn = 0.0, tOff = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        on.run();
        const auto t1 = Clock::now();
        off.run();
        const auto t2 = Clock::now();
        tOn += seconds(t0, t1);
        tOff += seconds(t1, t2);
        state.SetIterationTime(seconds(t0, t1));
    }
    const double frames = static_cast<double>(state.iterations()) * kChainBlock * kBlocksPerIteration;
    state.counters["taps"] = kernelLengthFor(rate);
    state.counters["ns_per_frame"] = tOn * 1e9 / frames;
    state.counters["off_ns"] = tOff * 1e9 / frames;
    state.counters["ratio"] = tOn / tOff;
}
BENCHMARK(BM_ChainMatch)->ArgName("rate")->Arg(48000)->Arg(192000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// --- the convolver's worst call during a swap ---

// A host calling in 32-sample blocks: the call that holds a block step
// pays for the whole 512-sample block, and during a swap for two kernels.
// Reported: the slowest call of the block (each call's median processor
// time over the iterations, so that a machine under load does not report
// its interrupts) over its 32 samples' real time, in the block with a swap
// and in the one after it.
void BM_ConvolverSwapWorstCall(benchmark::State& state) {
    constexpr int kCall = 32;
    const double rate = static_cast<double>(state.range(0));
    const std::int32_t taps = kernelLengthFor(rate);
    FftSetup fft(kFrameSize);
    const CorrectionCurve flat{};
    const CorrectionCurve tilted = buildCorrectionCurve(tilt(), 1.0f, 2);
    std::unique_ptr<Kernel> a =
        partitionKernel(designMatchFir(rate, taps, [&](double hz) { return correctionDbAt(flat, hz); }), fft);
    std::unique_ptr<Kernel> b =
        partitionKernel(designMatchFir(rate, taps, [&](double hz) { return correctionDbAt(tilted, hz); }), fft);
    MatchConvolver convolver;
    if (!convolver.prepare(taps / kBlockSize)) {
        state.SkipWithError("no convolver");
        return;
    }
    convolver.setCurrent(std::move(a));
    std::mt19937 random(1);
    std::uniform_real_distribution<double> noise(-0.5, 0.5);
    std::vector<double> input(kBlockSize);
    for (double& v : input) v = noise(random);

    constexpr int kCalls = kBlockSize / kCall;
    std::array<std::vector<double>, 2 * kCalls> costs;
    for (auto _ : state) {
        // One block with a swap, then one without.
        convolver.setIncoming(std::move(b));
        double iteration = 0.0;
        for (int pass = 0; pass < 2; ++pass) {
            for (int start = 0; start < kBlockSize; start += kCall) {
                const auto t0 = Clock::now();
                const double c0 = threadSeconds();
                for (int i = start; i < start + kCall; ++i) {
                    double l = input[static_cast<std::size_t>(i)];
                    double r = -l;
                    convolver.process(l, r);
                    benchmark::DoNotOptimize(l);
                    benchmark::DoNotOptimize(r);
                }
                costs[static_cast<std::size_t>(pass * kCalls + start / kCall)].push_back(threadSeconds() - c0);
                iteration += seconds(t0, Clock::now());
            }
        }
        b = convolver.takeRetiring();
        state.SetIterationTime(iteration);
    }
    const auto median = [](std::vector<double>& v) {
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    double worstSwap = 0.0, worstPlain = 0.0;
    for (int k = 0; k < 2 * kCalls; ++k) {
        double& worst = k < kCalls ? worstSwap : worstPlain;
        if (!costs[static_cast<std::size_t>(k)].empty())
            worst = std::max(worst, median(costs[static_cast<std::size_t>(k)]));
    }
    const double callTime = kCall / rate;
    state.counters["taps"] = taps;
    state.counters["worst_swap_share"] = worstSwap / callTime;
    state.counters["worst_plain_share"] = worstPlain / callTime;
}
BENCHMARK(BM_ConvolverSwapWorstCall)
    ->ArgName("rate")
    ->Arg(48000)
    ->Arg(192000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// --- kernel build ---

// Correction curve, design and partitioning of one kernel, against one bare
// N-point inverse transform (its setup made beforehand) in the same run.
void BM_KernelBuild(benchmark::State& state) {
    const auto taps = static_cast<std::int32_t>(state.range(0));
    const double rate = taps <= 16384 ? 48000.0 : taps <= 32768 ? 96000.0 : 192000.0;
    const MatchCurves curves = tilt();
    FftSetup partitionFft(kFrameSize);
    FftSetup bare(taps);
    AlignedBuffer spectrum(static_cast<std::size_t>(taps));
    for (std::size_t i = 0; i < spectrum.size(); ++i) spectrum[i] = 1.0 / static_cast<double>(i + 1);
    AlignedBuffer out(static_cast<std::size_t>(taps));
    double tBuild = 0.0, tBare = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const CorrectionCurve c = buildCorrectionCurve(curves, 1.0f, 2);
        std::unique_ptr<Kernel> kernel =
            partitionKernel(designMatchFir(rate, taps, [&](double hz) { return correctionDbAt(c, hz); }), partitionFft);
        benchmark::DoNotOptimize(kernel->partitions.back()[1]);
        const auto t1 = Clock::now();
        bare.inverseOrdered(spectrum.data(), out.data());
        benchmark::DoNotOptimize(out[1]);
        const auto t2 = Clock::now();
        tBuild += seconds(t0, t1);
        tBare += seconds(t1, t2);
        state.SetIterationTime(seconds(t0, t1));
    }
    state.counters["build_ms"] = tBuild * 1e3 / static_cast<double>(state.iterations());
    state.counters["ratio_to_transform"] = tBuild / tBare;
}
BENCHMARK(BM_KernelBuild)
    ->ArgName("taps")
    ->Arg(16384)
    ->Arg(32768)
    ->Arg(65536)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace CorvaneEQ::Match
