// Drive and gain match: drive's per-sample cost next to a bare saturator
// loop, and the real module's chain with each feature working against the
// same chain with it idle, all in the same run. Read the ratios.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "features/drive/drive_channel.h"
#include "features/drive/drive_processor_part.h"
#include "features/gainmatch/gain_match_processor_part.h"
#include "host/module_loader.h"
#include "host/plugin_instance.h"
#include "host/test_signal.h"
#include "params/param_ids.h"
#include "params/value_mapping.h"
#include "pluginterfaces/vst/vstspeaker.h"

namespace CorvaneEQ {
namespace {

using namespace Steinberg::Vst;

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// --- drive per band-channel-sample ---

constexpr int kSamples = 4096;

// Filled on the first call and kept for the life of the program, so the runs for the different
// shapes read the same samples and the returned reference stays valid.
const std::vector<double>& contribution() {
    static const std::vector<double> data = [] {
        std::mt19937 random(3);
        std::normal_distribution<double> normal(0.0, 0.3);
        std::vector<double> x(kSamples);
        for (double& v : x) v = normal(random);
        return x;
    }();
    return data;
}

void BM_DriveSample(benchmark::State& state) {
    const auto shape = static_cast<std::int32_t>(state.range(0));
    const std::vector<double>& x = contribution();
    const DriveHalfBandTables& tables = driveHalfBandTables();
    DriveChannelState channel;
    channel.shape = shape;
    const double g = 2.0;
    // About 0.99935. The 48 kHz is written into the formula, so a different rate has to be entered
    // here by hand.
    const double r = std::exp(-10.0 * 3.141592653589793 / 48000.0);
    double ours = 0.0, base = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        double sum = 0.0;
        // Summing makes every result count, so the compiler can't drop the calls. The channel
        // keeps its state from one iteration to the next.
        for (double d : x) sum += driveSample(channel, tables, d, g, r);
        benchmark::DoNotOptimize(sum);
        const auto t1 = std::chrono::steady_clock::now();
        double bare = 0.0;
        // What the saturator adds to the sample, not its output. Dividing by g gives small signals
        // unit gain, so they yield almost 0, while d = 0.3 gives tanh(0.6) / 2 - 0.3, about
        // -0.031.
        for (double d : x) bare += std::tanh(g * d) / g - d;
        benchmark::DoNotOptimize(bare);
        const auto t2 = std::chrono::steady_clock::now();
        ours += seconds(t0, t1);
        base += seconds(t1, t2);
        state.SetIterationTime(seconds(t0, t1));
    }
    const double samples = static_cast<double>(state.iterations()) * kSamples;
    state.counters["ns_per_sample"] = ours * 1e9 / samples;
    state.counters["bare_tanh_ns"] = base * 1e9 / samples;
    state.counters["ratio"] = ours / base;
}
// 0 Tape, 1 Tube, 2 Clip.
BENCHMARK(BM_DriveSample)->ArgName("shape")->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMicrosecond);

// --- the real module's chain ---

constexpr int kBlock = 512;
// 32 blocks of 512 make 16384 frames per iteration, about 341 ms of audio at 48 kHz and 85 ms at
// 192 kHz.
constexpr int kBlocksPerIteration = 32;

using Settings = std::function<void(host::ParameterChanges&)>;
// Changes for block k of an iteration (may add nothing).
using PerBlock = std::function<void(host::ParameterChanges&, int)>;

// Shared by the working and the idle settings, so two chains differ only in the feature under
// test. Frequencies run from 40 Hz to about 14.6 kHz, with gains of +4 and -4 dB in turn. Whatever
// is not set here keeps the module's default.
void addBells(host::ParameterChanges& changes) {
    for (int b = 0; b < kBandCount; ++b) {
        changes.add(bandParamId(kBandBase, b, kBandEnabled), 1.0);
        changes.add(bandParamId(kBandBase, b, kBandFreq), mapping::normFrequency(40.0 * std::pow(2.0, b * 0.37)));
        changes.add(bandParamId(kBandBase, b, kBandGain), mapping::normGain(b % 2 == 0 ? 4.0 : -4.0));
    }
}

class HostedChain {
public:
    // Has to succeed before run is called. The steps stop at the first failure, and error then
    // says what went wrong.
    bool start(double rate, const Settings& settings, std::string& error) {
        if (!module_.load(CORVANE_MODULE_PATH, &error) || !instance_.create(module_.factory(), &error)) return false;
        if (instance_.setBusArrangements({SpeakerArr::kStereo}, SpeakerArr::kStereo) != Steinberg::kResultOk ||
            instance_.setupProcessing(rate, kBlock) != Steinberg::kResultOk || !instance_.start()) {
            error = "the module refused the set-up";
            return false;
        }
        // Exactly as long as one iteration, because run copies all 32 blocks from it and starts
        // again at the front on the next call.
        input_ = host::makeSignal(host::SignalKind::Noise, rate, kBlock * kBlocksPerIteration / rate, 2);
        host::ParameterChanges changes;
        settings(changes);
        // The call with zero frames hands over the settings without audio. The full block after it
        // takes the first processing under these settings out of the timed part.
        instance_.process(0, &changes);
        instance_.process(kBlock);
        return true;
    }

    void run(const PerBlock& perBlock) {
        for (int k = 0; k < kBlocksPerIteration; ++k) {
            for (int ch = 0; ch < 2; ++ch)
                std::memcpy(instance_.input(0, ch), input_.channels[static_cast<std::size_t>(ch)].data() + k * kBlock,
                            kBlock * sizeof(float));
            host::ParameterChanges changes;
            // An empty function means no changes during the run. A block for which nothing was
            // added passes a null pointer instead of an empty list.
            if (perBlock) perBlock(changes, k);
            instance_.process(kBlock, changes.empty() ? nullptr : &changes);
        }
        benchmark::DoNotOptimize(instance_.output(0, 0));
    }

private:
    // Declared before the instance so that it is destroyed after it: the module's code must still
    // be loaded while the instance is torn down.
    host::LoadedModule module_;
    host::PluginInstance instance_;
    host::AudioData input_;
};

// The working chain and the idle one alternate in each iteration; the
// iteration time is the working chain's.
void measure(benchmark::State& state, double rate, const Settings& working, const PerBlock& perBlock,
             const Settings& idle) {
    HostedChain ours;
    HostedChain base;
    std::string error;
    // The second chain starts only if the first did, so error belongs to the one that failed.
    // Returning before the loop leaves the benchmark marked as skipped.
    if (!ours.start(rate, working, error) || !base.start(rate, idle, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    double tOurs = 0.0, tBase = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        ours.run(perBlock);
        const auto t1 = std::chrono::steady_clock::now();
        // Same input and block count as the working chain but no changes between blocks, so their
        // cost, where there are any, falls on the working side.
        base.run(nullptr);
        const auto t2 = std::chrono::steady_clock::now();
        tOurs += seconds(t0, t1);
        tBase += seconds(t1, t2);
        state.SetIterationTime(seconds(t0, t1));
    }
    const double frames = static_cast<double>(state.iterations()) * kBlock * kBlocksPerIteration;
    state.counters["ns_per_frame"] = tOurs * 1e9 / frames;
    state.counters["idle_ns"] = tBase * 1e9 / frames;
    state.counters["ratio"] = tOurs / tBase;
    // Seconds of audio per second of computing: 16384 frames at 48 kHz last 341 ms, so a run of
    // 3.41 ms gives 100.
    state.counters["realtime_x"] = frames / rate / tOurs;
}

// Drive on the first `driven` of 24 bells, against the same bells undriven.
void BM_ChainDrive(benchmark::State& state) {
    const auto driven = static_cast<int>(state.range(0));
    const double rate = static_cast<double>(state.range(1));
    measure(
        state, rate,
        [driven](host::ParameterChanges& c) {
            addBells(c);
            // Drives the lowest bells first. driven must not exceed kBandCount, since it is used
            // directly as a band index.
            for (int b = 0; b < driven; ++b) {
                c.add(driveParamId(b, kDriveOn), 1.0);
                c.add(driveParamId(b, kDriveAmount), 0.75);
            }
        },
        nullptr, addBells);
}
BENCHMARK(BM_ChainDrive)
    ->ArgNames({"driven", "rate"})
    ->Args({1, 48000})
    ->Args({8, 48000})
    ->Args({24, 48000})
    ->Args({24, 192000})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// Gain match is switched on in the start settings and stays on, so the timing holds its running
// cost and not the switch.
void BM_ChainGainMatchMeasuring(benchmark::State& state) {
    measure(
        state, 48000.0,
        [](host::ParameterChanges& c) {
            addBells(c);
            c.add(kGainMatchId, 1.0);
        },
        nullptr, addBells);
}
BENCHMARK(BM_ChainGainMatchMeasuring)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Bypass turned over every second block: the 960-sample crossfade never
// ends.
void BM_ChainBypassCrossfading(benchmark::State& state) {
    measure(
        state, 48000.0, addBells,
        [](host::ParameterChanges& c, int k) {
            // Blocks 0, 4, 8 and so on switch bypass on, and 2, 6, 10 and so on switch it off. The
            // last change, at block 30, is off, so the next iteration's first block changes it
            // again.
            if (k % 2 == 0) c.add(kBypassId, (k / 2) % 2 == 0 ? 1.0 : 0.0);
        },
        addBells);
}
BENCHMARK(BM_ChainBypassCrossfading)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace CorvaneEQ
