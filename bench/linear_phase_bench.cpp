// Per-sample cost of linear-phase playback in the layout the player uses,
// next to the same player with every partition 128 taps (the uniform
// layout) and to a minimal FFTW overlap-save loop doing the uniform
// partitions, all in the same run; and the worst host block against the mean
// one. Read the ratios, not the times.

#include "engine/fir_set_player.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <random>
#include <vector>

namespace CorvaneEQ {
namespace {

constexpr int kBlock = kFirBlockSize;
constexpr int kFrame = kFirFrameSize;
constexpr int kBins = kFrame / 2 + 1;

std::vector<double> noise(std::size_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<double> x(n);
    for (double& v : x) v = uniform(rng);
    return x;
}

// The baseline: what anyone would write with FFTW for the same job. r2c
// spectra of the overlap-save frames in a ring per input channel, one
// complex multiply-accumulate per partition and kernel, c2r and the second
// half of the frame; one or two kernel sets with the same linear ramp while
// fading. The only FFTW use outside the adapter, and single-threaded, so
// its planning needs no lock.
class BaselineOverlapSave {
public:
    BaselineOverlapSave(int partitions, int kernelsPerSet, int sets)
        : partitions_(partitions), kernels_(kernelsPerSet) {
        frame_ = fftw_alloc_real(kFrame);
        bins_ = fftw_alloc_complex(kBins);
        forward_ = fftw_plan_dft_r2c_1d(kFrame, frame_, bins_, FFTW_ESTIMATE);
        inverse_ = fftw_plan_dft_c2r_1d(kFrame, bins_, frame_, FFTW_ESTIMATE);
        for (auto& ring : rings_) ring.assign(static_cast<std::size_t>(partitions) * kBins * 2, 0.0);
        for (int s = 0; s < sets; ++s) {
            std::vector<std::vector<double>> set;
            for (int k = 0; k < kernelsPerSet; ++k) set.push_back(kernelSpectra(static_cast<unsigned>(10 * s + k)));
            sets_.push_back(std::move(set));
        }
        for (auto& in : input_) in.assign(kFrame, 0.0);
        for (auto& out : output_) out.assign(static_cast<std::size_t>(kBlock) * 2, 0.0);
        acc_.assign(kBins * 2, 0.0);
    }
    ~BaselineOverlapSave() {
        fftw_destroy_plan(forward_);
        fftw_destroy_plan(inverse_);
        fftw_free(frame_);
        fftw_free(bins_);
    }

    void process(double& left, double& right) {
        input_[0][kBlock + position_] = left;
        input_[1][kBlock + position_] = right;
        if (sets_.size() > 1) {
            const double t = 1.0 - countdown_ * inverseLength_;
            const double l0 = output_[0][position_ + kBlock], l1 = output_[0][position_];
            const double r0 = output_[1][position_ + kBlock], r1 = output_[1][position_];
            left = l0 + (l1 - l0) * t;
            right = r0 + (r1 - r0) * t;
            if (--countdown_ == 0) countdown_ = kFadeLength;
        } else {
            left = output_[0][position_];
            right = output_[1][position_];
        }
        if (++position_ == kBlock) block();
    }

private:
    static constexpr int kFadeLength = 1 << 30;

    std::vector<double> kernelSpectra(unsigned seed) {
        const auto taps = noise(static_cast<std::size_t>(partitions_) * kBlock, seed);
        std::vector<double> spectra(static_cast<std::size_t>(partitions_) * kBins * 2);
        for (int p = 0; p < partitions_; ++p) {
            for (int i = 0; i < kFrame; ++i)
                frame_[i] = i < kBlock ? taps[static_cast<std::size_t>(p * kBlock + i)] : 0.0;
            fftw_execute(forward_);
            std::copy_n(&bins_[0][0], kBins * 2, spectra.data() + static_cast<std::size_t>(p) * kBins * 2);
        }
        return spectra;
    }

    void block() {
        position_ = 0;
        head_ = head_ + 1 == partitions_ ? 0 : head_ + 1;
        for (int c = 0; c < 2; ++c) {
            std::copy(input_[c].begin(), input_[c].end(), frame_);
            fftw_execute(forward_);
            std::copy_n(&bins_[0][0], kBins * 2, rings_[c].data() + static_cast<std::size_t>(head_) * kBins * 2);
            std::copy(input_[c].begin() + kBlock, input_[c].end(), input_[c].begin());
        }
        for (std::size_t s = 0; s < sets_.size(); ++s) {
            for (int out = 0; out < 2; ++out) {
                std::fill(acc_.begin(), acc_.end(), 0.0);
                // Two kernels: each output from its own channel; four: both
                // channels into each output.
                for (int in = 0; in < 2; ++in) {
                    if (kernels_ == 2 && in != out) continue;
                    const auto& kernel = sets_[s][static_cast<std::size_t>(kernels_ == 2 ? out : 2 * out + in)];
                    for (int p = 0; p < partitions_; ++p) {
                        int slot = head_ - p;
                        if (slot < 0) slot += partitions_;
                        const double* x = rings_[in].data() + static_cast<std::size_t>(slot) * kBins * 2;
                        const double* h = kernel.data() + static_cast<std::size_t>(p) * kBins * 2;
                        double* a = acc_.data();
                        for (int k = 0; k < kBins; ++k) {
                            a[2 * k] += x[2 * k] * h[2 * k] - x[2 * k + 1] * h[2 * k + 1];
                            a[2 * k + 1] += x[2 * k] * h[2 * k + 1] + x[2 * k + 1] * h[2 * k];
                        }
                    }
                }
                std::copy(acc_.begin(), acc_.end(), &bins_[0][0]);
                fftw_execute(inverse_);
                double* target = output_[out].data() + (s == 0 ? 0 : kBlock);
                for (int j = 0; j < kBlock; ++j) target[j] = frame_[kBlock + j] / kFrame;
            }
        }
    }

    int partitions_;
    int kernels_;
    double* frame_;
    fftw_complex* bins_;
    fftw_plan forward_;
    fftw_plan inverse_;
    std::vector<double> rings_[2];
    std::vector<std::vector<std::vector<double>>> sets_;
    std::vector<double> input_[2];
    std::vector<double> output_[2];  // set 0, then set 1
    std::vector<double> acc_;
    int head_ = 0;
    int position_ = 0;
    int countdown_ = kFadeLength;
    double inverseLength_ = 1.0 / kFadeLength;
};

std::unique_ptr<EqLinearFirSet> randomSet(int mode, int length, unsigned seed, bool uniform = false) {
    FftSetup fft(kFrame);
    auto set = std::make_unique<EqLinearFirSet>();
    set->mode = mode;
    set->firLength = length;
    const bool matrix = mode == EqLinearFirSet::kMatrix;
    const int first = matrix                             ? EqLinearFirSet::kSlotLeftToLeft
                      : mode == EqLinearFirSet::kMidSide ? EqLinearFirSet::kSlotMid
                                                         : EqLinearFirSet::kSlotLeft;
    const FirLayout layout = uniform ? firUniformLayout(length) : firLayoutFor(length, mode == EqLinearFirSet::kStereo);
    for (int slot = first; slot < first + (matrix ? 4 : 2); ++slot) {
        // A stereo set plays one FIR on both channels, as the builder makes it.
        if (mode == EqLinearFirSet::kStereo && slot == EqLinearFirSet::kSlotRight) {
            set->slots[slot] = set->slots[EqLinearFirSet::kSlotLeft];
            continue;
        }
        const auto taps = noise(static_cast<std::size_t>(length), seed + static_cast<unsigned>(slot));
        set->slots[slot] = std::make_shared<const FirConvolver>(taps.data(), length, fft, layout);
    }
    return set;
}

// A player with one set, or two in a crossfade that outlasts the benchmark.
std::unique_ptr<FirSetPlayer> playerOf(int mode, int length, bool fading, bool uniform) {
    auto player = std::make_unique<FirSetPlayer>(length);
    auto first = randomSet(mode, length, 1, uniform);
    player->install(first, 48000.0);
    if (fading) {
        // A rate this high makes the crossfade outlast the benchmark.
        auto second = randomSet(mode, length, 2, uniform);
        player->install(second, 1e12);
    }
    return player;
}

template <class Processor>
double timeOver(Processor& processor, const std::vector<double>& input, double& sink) {
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    for (double x : input) {
        double l = x, r = -x;
        processor.process(l, r);
        sink += l + r;
    }
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Arguments: FIR length, mode (0, 2 or 3), crossfading (0 or 1). The three
// run in turn within each iteration, so the machine's load falls on all
// alike.
void BM_LinearPhasePlayback(benchmark::State& state) {
    const int length = static_cast<int>(state.range(0));
    const int mode = static_cast<int>(state.range(1));
    const bool fading = state.range(2) != 0;
    const int partitions = length / kBlock;

    auto player = playerOf(mode, length, fading, false);
    auto uniform = playerOf(mode, length, fading, true);
    BaselineOverlapSave baseline(partitions, mode == EqLinearFirSet::kMatrix ? 4 : 2, fading ? 2 : 1);

    const auto input = noise(static_cast<std::size_t>(kBlock) * 64, 3);
    double sink = 0.0;
    double oursSeconds = 0.0, uniformSeconds = 0.0, baselineSeconds = 0.0;
    std::int64_t samples = 0;
    for (auto _ : state) {
        const double ours = timeOver(*player, input, sink);
        uniformSeconds += timeOver(*uniform, input, sink);
        baselineSeconds += timeOver(baseline, input, sink);
        oursSeconds += ours;
        samples += static_cast<std::int64_t>(input.size());
        state.SetIterationTime(ours);
    }
    benchmark::DoNotOptimize(sink);
    const auto perFrame = [&](double seconds) { return 1e9 * seconds / static_cast<double>(samples); };
    state.counters["ns_per_frame"] = perFrame(oursSeconds);
    state.counters["uniform_ns_per_frame"] = perFrame(uniformSeconds);
    state.counters["baseline_ns_per_frame"] = perFrame(baselineSeconds);
    state.counters["ratio"] = oursSeconds / baselineSeconds;
    state.counters["uniform_ratio"] = uniformSeconds / baselineSeconds;
}
BENCHMARK(BM_LinearPhasePlayback)
    ->ArgNames({"taps", "mode", "fading"})
    ->ArgsProduct({{2048, 4096, 8192, 16384}, {0, 2, 3}, {0, 1}})
    ->UseManualTime();

// Host blocks of one size through a player. The work follows a pattern that
// repeats every 2048 samples (the longest level's period), so each host
// block of the pattern is timed many times and its least time kept: that is
// its own cost, free of the preemptions a loaded machine adds at random.
// worst_over_mean is the dearest block of the pattern over the mean one.
struct BlockCosts {
    double mean = 0.0;
    double worst = 0.0;
};
BlockCosts blockCosts(FirSetPlayer& player, int hostBlock, int rounds, double& sink) {
    const int pattern = std::lcm(hostBlock, 2048) / hostBlock;
    const auto input = noise(static_cast<std::size_t>(hostBlock) * static_cast<std::size_t>(pattern), 3);
    std::vector<double> least(static_cast<std::size_t>(pattern), 1e9);
    using Clock = std::chrono::steady_clock;
    for (int round = 0; round < rounds; ++round) {
        for (int b = 0; b < pattern; ++b) {
            const double* block = input.data() + static_cast<std::size_t>(b) * static_cast<std::size_t>(hostBlock);
            const auto t0 = Clock::now();
            for (int i = 0; i < hostBlock; ++i) {
                double l = block[i], r = -block[i];
                player.process(l, r);
                sink += l + r;
            }
            const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
            auto& slot = least[static_cast<std::size_t>(b)];
            slot = std::min(slot, seconds);
        }
    }
    BlockCosts costs;
    for (double t : least) costs.mean += t, costs.worst = std::max(costs.worst, t);
    costs.mean /= pattern;
    return costs;
}

// Arguments: FIR length, host block size.
void BM_LinearPhaseWorstBlock(benchmark::State& state) {
    const int length = static_cast<int>(state.range(0));
    const int hostBlock = static_cast<int>(state.range(1));
    auto player = playerOf(EqLinearFirSet::kStereo, length, false, false);
    auto uniform = playerOf(EqLinearFirSet::kStereo, length, false, true);
    double sink = 0.0;
    BlockCosts ours, theirs;
    for (auto _ : state) {
        ours = blockCosts(*player, hostBlock, 40, sink);
        theirs = blockCosts(*uniform, hostBlock, 40, sink);
    }
    benchmark::DoNotOptimize(sink);
    state.counters["mean_block_us"] = 1e6 * ours.mean;
    state.counters["worst_block_us"] = 1e6 * ours.worst;
    state.counters["worst_over_mean"] = ours.worst / ours.mean;
    state.counters["uniform_worst_over_mean"] = theirs.worst / theirs.mean;
}
BENCHMARK(BM_LinearPhaseWorstBlock)
    ->ArgNames({"taps", "block"})
    ->ArgsProduct({{2048, 4096, 8192, 16384}, {32, 128, 512, 2048}})
    ->Iterations(3);

}  // namespace
}  // namespace CorvaneEQ
