// The whole processing chain of the real module, hosted through host/, at
// 48 kHz in blocks of 512: ns per frame next to a baseline measured in the
// same run (a plain buffer copy, the bare band engine, or the module itself
// set up otherwise, so that the ratio is what one setting costs), and the
// real-time factor. Read the ratios printed at the end, not the times.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/band_engine.h"
#include "features/naturalhf/hf_message.h"
#include "features/resonance/reso_params.h"
#include "host/module_loader.h"
#include "host/plugin_instance.h"
#include "host/test_signal.h"
#include "params/param_ids.h"
#include "params/value_mapping.h"
#include "pluginterfaces/vst/vstspeaker.h"

namespace CorvaneEQ {
namespace {

using namespace Steinberg::Vst;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kBlocksPerIteration = 32;
constexpr int kFramesPerIteration = kBlock * kBlocksPerIteration;

// 24 bells spread over the spectrum, alternating boost and cut.
double bellFrequency(int band) { return 40.0 * std::pow(2.0, band * 0.37); }
double bellGainDb(int band) { return band % 2 == 0 ? 4.0 : -4.0; }

const host::AudioData& noise() {
    static const host::AudioData data =
        host::makeSignal(host::SignalKind::Noise, kRate, kFramesPerIteration / kRate, 6);
    return data;
}

enum class Bands { Off, StaticBells, DynamicBells };

void addBells(host::ParameterChanges& changes, Bands bands) {
    if (bands == Bands::Off) return;
    for (int b = 0; b < kBandCount; ++b) {
        changes.add(bandParamId(kBandBase, b, kBandEnabled), 1.0);
        changes.add(bandParamId(kBandBase, b, kBandShape), 0.0);
        changes.add(bandParamId(kBandBase, b, kBandFreq), mapping::normFrequency(bellFrequency(b)));
        changes.add(bandParamId(kBandBase, b, kBandGain), mapping::normGain(bellGainDb(b)));
        changes.add(bandParamId(kBandBase, b, kBandQ), mapping::normQ(1.0));
        if (bands == Bands::DynamicBells) {
            changes.add(bandParamId(kBandBase, b, kBandDynamicsEnabled), 1.0);
            changes.add(bandParamId(kBandBase, b, kBandThreshold), mapping::normThreshold(-30.0));
            changes.add(bandParamId(kBandBase, b, kBandRange), mapping::normRange(6.0));
        }
    }
}

// What changes with every block of a measured run.
enum class PerBlock {
    Nothing,
    // Every band's gain moves by half a dB and back, so all 24 are
    // redesigned in every block.
    BandGains,
    // "HF Accuracy" flips, which redesigns every band in the block.
    HfToggle,
};

struct ChainCase {
    SpeakerArrangement layout = SpeakerArr::kStereo;
    Bands bands = Bands::Off;
    bool linear = false;
    int firIndex = 0;        // "Linear Latency" 0..3
    bool hfAccuracy = true;  // as for new instances
    bool fullRange = false;  // "Resonance Full Range"
    // Band 1's spectral dynamics: the spectral stage at work without the
    // resonance contributor.
    bool spectralBand = false;
    PerBlock perBlock = PerBlock::Nothing;
};

enum class Baseline { PlainCopy, BareEngine };

// The module hosted in this process, set up for one case.
class HostedChain {
public:
    bool start(const ChainCase& c, std::string& error) {
        if (!module_.load(CORVANE_MODULE_PATH, &error) || !instance_.create(module_.factory(), &error)) return false;
        if (instance_.setBusArrangements({c.layout}, c.layout) != Steinberg::kResultOk ||
            instance_.setupProcessing(kRate, kBlock) != Steinberg::kResultOk || !instance_.start()) {
            error = "the module refused the set-up";
            return false;
        }
        host::ParameterChanges changes;
        addBells(changes, c.bands);
        if (c.linear) {
            changes.add(kPhaseModeId, 1.0);
            changes.add(kLinearLatencyId, c.firIndex / 3.0);
        }
        changes.add(kHfAccuracyId, c.hfAccuracy ? 1.0 : 0.0);
        if (c.fullRange) changes.add(Reso::kFullRangeId, 1.0);
        if (c.spectralBand) changes.add(bandParamId(kSpectralBase, 0, kSpectralEnabled), 1.0);
        instance_.process(0, &changes);
        preparePerBlock(c);
        // A linear-phase design is handed over and picked up as audio runs:
        // give the builder time to deliver before measuring.
        for (int block = 0; block < (c.linear ? 100 : 1); ++block) {
            instance_.process(kBlock);
            if (c.linear) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    void run() {
        const auto& in = noise();
        const int channels = instance_.inputChannels(0);
        for (int k = 0; k < kBlocksPerIteration; ++k) {
            for (int ch = 0; ch < channels; ++ch)
                std::memcpy(instance_.input(0, ch), in.channels[static_cast<std::size_t>(ch % 6)].data() + k * kBlock,
                            kBlock * sizeof(float));
            // An even number of blocks per run: every block changes the
            // value the one before set, and each run starts where the last
            // one began.
            instance_.process(kBlock, perBlock_ ? &perBlock_[k % 2] : nullptr);
        }
        benchmark::DoNotOptimize(instance_.output(0, 0));
    }

private:
    // Built before measuring: the changes of even and of odd blocks.
    void preparePerBlock(const ChainCase& c) {
        if (c.perBlock == PerBlock::Nothing) return;
        perBlock_ = std::make_unique<host::ParameterChanges[]>(2);
        if (c.perBlock == PerBlock::HfToggle) {
            perBlock_[0].add(kHfAccuracyId, c.hfAccuracy ? 0.0 : 1.0);
            perBlock_[1].add(kHfAccuracyId, c.hfAccuracy ? 1.0 : 0.0);
            return;
        }
        for (int b = 0; b < kBandCount; ++b) {
            const ParamId gain = bandParamId(kBandBase, b, kBandGain);
            perBlock_[0].add(gain, mapping::normGain(bellGainDb(b) + 0.5));
            perBlock_[1].add(gain, mapping::normGain(bellGainDb(b)));
        }
    }

    host::LoadedModule module_;
    host::PluginInstance instance_;
    std::unique_ptr<host::ParameterChanges[]> perBlock_;
};

static_assert(kBlocksPerIteration % 2 == 0);

// What a plug-in that does nothing costs: the same copies into and out of
// buffers of the host's size.
class PlainCopy {
public:
    void run() {
        const auto& in = noise();
        for (int k = 0; k < kBlocksPerIteration; ++k) {
            for (int ch = 0; ch < 2; ++ch) {
                std::memcpy(in_[ch].data(), in.channels[static_cast<std::size_t>(ch)].data() + k * kBlock,
                            kBlock * sizeof(float));
                benchmark::ClobberMemory();
                std::memcpy(out_[ch].data(), in_[ch].data(), kBlock * sizeof(float));
            }
            benchmark::ClobberMemory();
        }
    }

private:
    std::vector<float> in_[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
    std::vector<float> out_[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
};

// The band engine alone with the same 24 static bells on the same noise.
class BareEngine {
public:
    BareEngine() {
        engine_.reset(kRate);
        for (int b = 0; b < kBandCount; ++b) {
            EqBandSettings s;
            s.enabled = true;
            s.frequency = bellFrequency(b);
            s.gain = bellGainDb(b);
            s.q = 1.0;
            engine_.setBand(b, s, true, kChannelStereo);
        }
    }
    void run() {
        const auto& in = noise();
        for (int k = 0; k < kBlocksPerIteration; ++k) {
            for (int n = 0; n < kBlock; ++n) {
                left_[static_cast<std::size_t>(n)] = in.channels[0][static_cast<std::size_t>(k * kBlock + n)];
                right_[static_cast<std::size_t>(n)] = in.channels[1][static_cast<std::size_t>(k * kBlock + n)];
            }
            engine_.processBandsStereoBlock(left_.data(), right_.data(), kBlock, none_, 0);
            for (int n = 0; n < kBlock; ++n)
                out_[static_cast<std::size_t>(n)] =
                    static_cast<float>(left_[static_cast<std::size_t>(n)] + right_[static_cast<std::size_t>(n)]);
        }
        benchmark::DoNotOptimize(out_.data());
    }

private:
    EqBandEngine engine_;
    EqSidechainPairs none_{};
    std::vector<float> out_ = std::vector<float>(kBlock);
    std::vector<double> left_ = std::vector<double>(kBlock), right_ = std::vector<double>(kBlock);
};

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Chain and baseline alternate within each iteration, so both see the same
// machine state; the iteration time is the chain's.
template <class BaselineRun>
void measure(benchmark::State& state, const ChainCase& c, BaselineRun& baseline) {
    HostedChain chain;
    std::string error;
    if (!chain.start(c, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    double ours = 0.0, base = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        chain.run();
        const auto t1 = std::chrono::steady_clock::now();
        baseline.run();
        const auto t2 = std::chrono::steady_clock::now();
        ours += seconds(t0, t1);
        base += seconds(t1, t2);
        state.SetIterationTime(seconds(t0, t1));
    }
    const double frames = static_cast<double>(state.iterations()) * kFramesPerIteration;
    state.counters["ns_per_frame"] = ours * 1e9 / frames;
    state.counters["baseline_ns"] = base * 1e9 / frames;
    state.counters["ratio"] = ours / base;
    // Seconds of audio per second of processing.
    state.counters["realtime_x"] = frames / kRate / ours;
}

void runAgainstCopy(benchmark::State& state, ChainCase c) {
    PlainCopy baseline;
    measure(state, c, baseline);
}

void runAgainstEngine(benchmark::State& state, ChainCase c) {
    BareEngine baseline;
    measure(state, c, baseline);
}

// A second instance of the module, set up as `base`, on the same noise.
void runAgainstChain(benchmark::State& state, ChainCase c, ChainCase base) {
    HostedChain baseline;
    std::string error;
    if (!baseline.start(base, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    measure(state, c, baseline);
}

void BM_ChainBandsOff(benchmark::State& s) { runAgainstCopy(s, {}); }
void BM_Chain24StaticBells(benchmark::State& s) { runAgainstEngine(s, {SpeakerArr::kStereo, Bands::StaticBells}); }
void BM_Chain24DynamicBells(benchmark::State& s) { runAgainstEngine(s, {SpeakerArr::kStereo, Bands::DynamicBells}); }
void BM_ChainLinear(benchmark::State& s) {
    runAgainstEngine(s, {SpeakerArr::kStereo, Bands::StaticBells, true, static_cast<int>(s.range(0))});
}
// Linear phase with no band active: what the path costs beyond the
// convolution of 24 bells, against a plain copy.
void BM_ChainLinearNoBands(benchmark::State& s) {
    runAgainstCopy(s, {SpeakerArr::kStereo, Bands::Off, true, static_cast<int>(s.range(0))});
}
void BM_Chain51With24Bells(benchmark::State& s) { runAgainstEngine(s, {SpeakerArr::k51, Bands::StaticBells}); }
// 24 dynamic bells against the same module running 24 static bells: ratio
// is dynamic / static, realtime_x the dynamic chain's.
void BM_Chain24DynamicVsStaticBells(benchmark::State& s) {
    runAgainstChain(s, {.bands = Bands::DynamicBells}, {.bands = Bands::StaticBells});
}

// Resonance suppression over 24 static bells: against the same bells
// without it, and against the spectral stage running for one band's
// spectral dynamics instead.
void BM_ChainFullRangeOnVsOff(benchmark::State& s) {
    runAgainstChain(s, {.bands = Bands::StaticBells, .fullRange = true}, {.bands = Bands::StaticBells});
}
void BM_ChainFullRangeOnVsSpectralBand(benchmark::State& s) {
    runAgainstChain(s, {.bands = Bands::StaticBells, .fullRange = true},
                    {.bands = Bands::StaticBells, .spectralBand = true});
}
// "HF Accuracy" on against off.
void BM_ChainHfOnVsOff24DynamicBells(benchmark::State& s) {
    runAgainstChain(s, {.bands = Bands::DynamicBells}, {.bands = Bands::DynamicBells, .hfAccuracy = false});
}
void BM_ChainHfOnVsOff24BandsAutomated(benchmark::State& s) {
    runAgainstChain(s, {.bands = Bands::StaticBells, .perBlock = PerBlock::BandGains},
                    {.bands = Bands::StaticBells, .hfAccuracy = false, .perBlock = PerBlock::BandGains});
}
// Blocks that each toggle "HF Accuracy" against plain blocks, 24 bells.
void BM_ChainHfToggleVsPlainBlock(benchmark::State& s) {
    runAgainstChain(s, {.bands = Bands::StaticBells, .perBlock = PerBlock::HfToggle}, {.bands = Bands::StaticBells});
}

BENCHMARK(BM_ChainBandsOff)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Chain24StaticBells)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Chain24DynamicBells)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Chain24DynamicVsStaticBells)->UseManualTime()->Unit(benchmark::kMicrosecond);
// "Linear Latency" 0..3: 2048, 4096, 8192 and 16384 taps.
BENCHMARK(BM_ChainLinear)->ArgName("fir_index")->DenseRange(0, 3)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChainLinearNoBands)
    ->ArgName("fir_index")
    ->DenseRange(0, 3)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Chain51With24Bells)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChainFullRangeOnVsOff)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChainFullRangeOnVsSpectralBand)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChainHfOnVsOff24DynamicBells)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChainHfOnVsOff24BandsAutomated)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChainHfToggleVsPlainBlock)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace CorvaneEQ
