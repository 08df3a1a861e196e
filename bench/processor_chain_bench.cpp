// The whole processing chain of the real module, hosted through host/, at
// 48 kHz in blocks of 512: ns per frame next to a baseline measured in the
// same run (a plain buffer copy, the bare band engine), and the real-time
// factor. Read the ratios printed at the end, not the times.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/band_engine.h"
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
    static const host::AudioData data = host::makeSignal(host::SignalKind::Noise, kRate, kFramesPerIteration / kRate, 6);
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

struct ChainCase {
    SpeakerArrangement layout = SpeakerArr::kStereo;
    Bands bands = Bands::Off;
    bool linear = false;
    int firIndex = 0;  // "Linear Latency" 0..3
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
        instance_.process(0, &changes);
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
            instance_.process(kBlock);
        }
        benchmark::DoNotOptimize(instance_.output(0, 0));
    }

private:
    host::LoadedModule module_;
    host::PluginInstance instance_;
};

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

// 24 dynamic bells with the same module running 24 static bells as the
// baseline: ratio is dynamic / static, realtime_x the dynamic chain's.
void BM_Chain24DynamicVsStaticBells(benchmark::State& state) {
    HostedChain staticChain;
    std::string error;
    if (!staticChain.start({SpeakerArr::kStereo, Bands::StaticBells}, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    measure(state, {SpeakerArr::kStereo, Bands::DynamicBells}, staticChain);
}

void BM_ChainBandsOff(benchmark::State& s) { runAgainstCopy(s, {}); }
void BM_Chain24StaticBells(benchmark::State& s) { runAgainstEngine(s, {SpeakerArr::kStereo, Bands::StaticBells}); }
void BM_Chain24DynamicBells(benchmark::State& s) { runAgainstEngine(s, {SpeakerArr::kStereo, Bands::DynamicBells}); }
void BM_ChainLinear(benchmark::State& s) {
    runAgainstEngine(s, {SpeakerArr::kStereo, Bands::StaticBells, true, static_cast<int>(s.range(0))});
}
void BM_Chain51With24Bells(benchmark::State& s) { runAgainstEngine(s, {SpeakerArr::k51, Bands::StaticBells}); }

BENCHMARK(BM_ChainBandsOff)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Chain24StaticBells)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Chain24DynamicBells)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Chain24DynamicVsStaticBells)->UseManualTime()->Unit(benchmark::kMicrosecond);
// "Linear Latency" 0..3: 2048, 4096, 8192 and 16384 taps.
BENCHMARK(BM_ChainLinear)->ArgName("fir_index")->DenseRange(0, 3)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Chain51With24Bells)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace CorvaneEQ
