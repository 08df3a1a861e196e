// The natural-phase band engine per stereo sample, through its block entry
// and through its per-sample entry, next to a bare loop of the same number
// of transposed direct form II biquads on the same data in the same run:
// what the engine's channel modes, inserts, dynamics and publishing cost on
// top of the filtering itself, and what running the block at once saves.
// Read the ratios.

#include "engine/band_engine.h"
#include "engine/denormals.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace CorvaneEQ {
namespace {

using Clock = std::chrono::steady_clock;
constexpr double kRate = 48000.0;

// kFourDynamicBells: bands 0, 6, 12 and 18 dynamic, the other 20 static;
// kDynamicKeyedBells: all 24 keyed from one sidechain pair.
enum Setup { kBells, kSteepTilts, kDynamicBells, kDynamicMatchedBells, kFourDynamicBells, kDynamicKeyedBells };

// configure asks this for each band. A setup not named here, such as kBells or kSteepTilts, gives
// false for all bands, so a new dynamic setup must be added here or it runs as static bells.
bool dynamic(Setup setup, int band) {
    return setup == kDynamicBells || setup == kDynamicMatchedBells || setup == kDynamicKeyedBells ||
           (setup == kFourDynamicBells && band % 6 == 0);
}

// Gives an engine the same state for the same setup, so the two engines of BM_BandEngine can be
// compared with each other and with the one cascade copied from the first of them.
void configure(EqBandEngine& engine, Setup setup) {
    engine.reset(kRate);
    engine.setMatched(setup == kDynamicMatchedBells);
    for (int b = 0; b < kBandCount; ++b) {
        EqBandSettings s;
        s.enabled = true;
        s.shape = setup == kSteepTilts ? kShapeTiltShelf : kShapeBell;
        s.slope = setup == kSteepTilts ? 4 : 0;
        // Spreads the bands evenly in pitch: 40 Hz for band 0, 52 Hz for band 1 and about 16.7 kHz
        // for band 23, still below half of kRate.
        s.frequency = 40.0 * std::pow(1.3, b);
        // Signs alternate and sizes run from 4 to 10 dB: +4 for band 0, -5 for band 1, +10 for
        // band 6, then -4 for band 7. Boosts and cuts side by side keep the cascade's level from
        // piling up.
        s.gain = (b % 2 ? -1.0 : 1.0) * (4.0 + b % 7);
        s.q = 1.2;
        if (dynamic(setup, b)) {
            // Expanding, keyed well above threshold with a gentle ratio:
            // the gains keep moving, so every hold period redesigns.
            s.dynamicsOn = true;
            s.direction = kDynamicsExpand;
            s.threshold = -60.0;
            s.ratio = 1.5;
            s.range = 30.0;
            s.attack = 5.0;
            s.release = 80.0;
            s.sidechainSource = setup == kDynamicKeyedBells ? kSidechainExternal : kSidechainInternal;
            // Must match the index both benchmarks fill in their sidechain pairs. With another
            // number here, the keyed bells would no longer read the noise.
            s.sidechainBus = 2;
        }
        engine.setBand(b, s, true, kChannelStereo);
    }
}

// The baseline: the engine's sections copied into flat arrays, run as one
// cascade with both channels interleaved, nothing else.
class BareCascade {
public:
    // Build this after configure has run on the engine, because the coefficients are copied once.
    // Later redesigns in a dynamic engine don't reach the copy, so the baseline stays pure
    // filtering with fixed coefficients.
    explicit BareCascade(const EqBandEngine& engine) {
        for (const EqBand& band : engine.bands())
            for (int i = 0; i < band.sectionCount; ++i) coefs_.push_back(band.sections[i]);
        // process uses one index for both vectors, so there must be exactly one state per section.
        // All start at zero.
        states_.assign(coefs_.size(), {});
    }

    // Takes a sample through the whole cascade before the next one starts. The arithmetic is in
    // double, with float only at the ends, as in the engine's per-sample pass.
    void process(const float* inL, const float* inR, float* outL, float* outR, int count) {
        const std::size_t n = coefs_.size();
        for (int s = 0; s < count; ++s) {
            double l = inL[s], r = inR[s];
            for (std::size_t i = 0; i < n; ++i) {
                const EqSectionCoefs& c = coefs_[i];
                State& st = states_[i];
                const double yl = c.b0 * l + st.l1, yr = c.b0 * r + st.r1;
                // The order matters: the first state takes the old second state, which is
                // overwritten two lines further down, and both need this section's input, so l and
                // r move on to the output only at the end.
                st.l1 = c.b1 * l - c.a1 * yl + st.l2;
                st.r1 = c.b1 * r - c.a1 * yr + st.r2;
                st.l2 = c.b2 * l - c.a2 * yl;
                st.r2 = c.b2 * r - c.a2 * yr;
                l = yl;
                r = yr;
            }
            outL[s] = static_cast<float>(l);
            outR[s] = static_cast<float>(r);
        }
    }

    std::size_t sections() const { return coefs_.size(); }

private:
    struct State {
        double l1 = 0, l2 = 0, r1 = 0, r2 = 0;
    };
    std::vector<EqSectionCoefs> coefs_;
    std::vector<State> states_;
};

// range(0): Setup; range(1): host block size.
void BM_BandEngine(benchmark::State& state) {
    const Setup setup = static_cast<Setup>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    // Each entry gets its own engine, because filter and dynamics state carry over from block to
    // block. With one shared engine, the second pass would continue from the state the first one
    // left.
    EqBandEngine engine, blockEngine;
    configure(engine, setup);
    configure(blockEngine, setup);
    BareCascade bare(engine);

    // A few seconds of pink-ish noise at about -20 dBFS, read block by block.
    constexpr int kLength = 1 << 16;
    // The fixed seed makes repeated runs of one build read the same samples.
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    std::vector<float> inL(kLength), inR(kLength), outL(kLength), outR(kLength);
    std::vector<double> left(static_cast<std::size_t>(block)), right(static_cast<std::size_t>(block));
    float lowL = 0, lowR = 0;
    for (int i = 0; i < kLength; ++i) {
        // A one-pole lowpass on noise of deviation 0.1 settles at 0.1 / sqrt(1 - 0.81), about
        // 0.23. The factor 0.3 below brings that to about 0.07, near -23 dB re full scale.
        lowL = 0.9f * lowL + noise(rng);
        lowR = 0.9f * lowR + noise(rng);
        inL[static_cast<std::size_t>(i)] = 0.3f * lowL;
        inR[static_cast<std::size_t>(i)] = 0.3f * lowR;
    }

    // The sidechain pair 2 carries the noise itself, read at the block's
    // position.
    std::vector<float> keyL(inL), keyR(inR);
    // The pointers are moved to the block's start, so the engine's sample index counts from there:
    // 0 for the block entry, s for the per-sample entry. They stay valid because the key vectors
    // are never resized.
    const auto keyedAt = [&](std::size_t at) {
        EqSidechainPairs pairs{};
        pairs[2] = {keyL.data() + at, keyR.data() + at};
        return pairs;
    };

    constexpr int kBlocksPerIteration = 16;
    int position = 0;
    double blocks = 0.0, samples = 0.0, baseline = 0.0;
    for (auto _ : state) {
        // Made before the first clock reading and held to the end of the iteration, so its set-up
        // is in no timing and the three passes run under the same conditions.
        const ScopedNoDenormals noDenormals;
        const int start = position;
        const auto tb = Clock::now();
        for (int k = 0; k < kBlocksPerIteration; ++k) {
            // Wrapping at kLength - block keeps a whole block inside the buffers. With block 512
            // the limit is 65024: from start 57344, k = 15 gives 57344 + 7680 = 65024, which wraps
            // to 0.
            const std::size_t at = static_cast<std::size_t>((start + k * block) % (kLength - block));
            for (std::size_t s = 0; s < left.size(); ++s) {
                // The block entry works in place on doubles, so the conversion from float and back
                // is counted in its time. The per-sample pass converts inside its timing too.
                left[s] = inL[at + s];
                right[s] = inR[at + s];
            }
            blockEngine.processBandsStereoBlock(left.data(), right.data(), block, keyedAt(at), 0);
            for (std::size_t s = 0; s < left.size(); ++s) {
                outL[at + s] = static_cast<float>(left[s]);
                outR[at + s] = static_cast<float>(right[s]);
            }
        }
        const auto t0 = Clock::now();
        for (int k = 0; k < kBlocksPerIteration; ++k) {
            const int at = (start + k * block) % (kLength - block);
            const EqSidechainPairs pairs = keyedAt(static_cast<std::size_t>(at));
            for (int s = 0; s < block; ++s) {
                const std::size_t i = static_cast<std::size_t>(at + s);
                double l = inL[i], r = inR[i];
                engine.processBandsStereo(l, r, pairs, s);
                outL[i] = static_cast<float>(l);
                outR[i] = static_cast<float>(r);
            }
        }
        const auto t1 = Clock::now();
        for (int k = 0; k < kBlocksPerIteration; ++k) {
            const int at = (start + k * block) % (kLength - block);
            const std::size_t i = static_cast<std::size_t>(at);
            bare.process(&inL[i], &inR[i], &outL[i], &outR[i], block);
        }
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(outL.data());
        // Advances only after the three passes, which therefore read the same stretch of noise.
        position = (start + kBlocksPerIteration * block) % (kLength - block);
        const double t = std::chrono::duration<double>(t0 - tb).count();
        blocks += t;
        samples += std::chrono::duration<double>(t1 - t0).count();
        baseline += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(t);
    }
    // One frame is a left and right sample together. The three times cover the same frames, so
    // block_vs_per_sample below 1 means the block entry is the cheaper one.
    const double frames = static_cast<double>(state.iterations()) * kBlocksPerIteration * block;
    state.counters["biquads"] = static_cast<double>(bare.sections());
    state.counters["block_ns_per_sample"] = 1e9 * blocks / frames;
    state.counters["ns_per_sample"] = 1e9 * samples / frames;
    state.counters["bare_ns_per_sample"] = 1e9 * baseline / frames;
    state.counters["block_vs_bare"] = blocks / baseline;
    state.counters["block_vs_per_sample"] = blocks / samples;
}
// The two setups left out here, kFourDynamicBells and kDynamicKeyedBells, are measured in
// BM_DynamicVsStatic.
BENCHMARK(BM_BandEngine)
    ->ArgNames({"setup", "block"})
    ->ArgsProduct({{kBells, kSteepTilts, kDynamicBells, kDynamicMatchedBells}, {32, 128, 512}})
    ->UseManualTime();

// The dynamic bands against 24 static bells in the same run, block entry,
// 512-sample blocks: range(0) the dynamic Setup. dynamic_vs_static is the
// ratio of their ns per stereo sample.
void BM_DynamicVsStatic(benchmark::State& state) {
    constexpr int kBlock = 512;
    const Setup setup = static_cast<Setup>(state.range(0));
    EqBandEngine dynamicEngine, staticEngine;
    configure(dynamicEngine, setup);
    configure(staticEngine, kBells);
    constexpr int kLength = 1 << 15;
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0.0, 0.1);
    std::vector<double> inL(kLength), inR(kLength);
    double lowL = 0, lowR = 0;
    for (std::size_t i = 0; i < inL.size(); ++i) {
        lowL = 0.9 * lowL + noise(rng);
        lowR = 0.9 * lowR + noise(rng);
        inL[i] = 0.3 * lowL;
        inR[i] = 0.3 * lowR;
    }
    std::vector<float> keyL(inL.begin(), inL.end()), keyR(inR.begin(), inR.end());
    std::vector<double> left(kBlock), right(kBlock);
    constexpr int kBlocksPerIteration = 16;
    int position = 0;
    double dynamicTime = 0.0, staticTime = 0.0;
    // Times 16 blocks through one engine. Processing is in place, so the input is copied afresh
    // for each block. That copy costs both engines the same and pulls the ratio slightly towards
    // 1.
    const auto run = [&](EqBandEngine& engine, int start) {
        const auto t0 = Clock::now();
        for (int k = 0; k < kBlocksPerIteration; ++k) {
            const std::size_t at = static_cast<std::size_t>((start + k * kBlock) % (kLength - kBlock));
            std::copy_n(&inL[at], kBlock, left.begin());
            std::copy_n(&inR[at], kBlock, right.begin());
            EqSidechainPairs pairs{};
            pairs[2] = {keyL.data() + at, keyR.data() + at};
            engine.processBandsStereoBlock(left.data(), right.data(), kBlock, pairs, 0);
            benchmark::DoNotOptimize(left.data());
        }
        return std::chrono::duration<double>(Clock::now() - t0).count();
    };
    for (auto _ : state) {
        const ScopedNoDenormals noDenormals;
        // Both runs get the same position, which moves on only after the second, so the engines
        // filter identical input.
        const double t = run(dynamicEngine, position);
        dynamicTime += t;
        staticTime += run(staticEngine, position);
        position = (position + kBlocksPerIteration * kBlock) % (kLength - kBlock);
        state.SetIterationTime(t);
    }
    const double frames = static_cast<double>(state.iterations()) * kBlocksPerIteration * kBlock;
    state.counters["ns_per_sample"] = 1e9 * dynamicTime / frames;
    state.counters["static_ns_per_sample"] = 1e9 * staticTime / frames;
    state.counters["dynamic_vs_static"] = dynamicTime / staticTime;
}
// kBells puts the same static bells on both sides, so its ratio shows how far the noise of the run
// alone moves the result from 1.
BENCHMARK(BM_DynamicVsStatic)
    ->ArgName("setup")
    ->Arg(kBells)
    ->Arg(kDynamicBells)
    ->Arg(kFourDynamicBells)
    ->Arg(kDynamicMatchedBells)
    ->Arg(kDynamicKeyedBells)
    ->UseManualTime();

}  // namespace
}  // namespace CorvaneEQ
