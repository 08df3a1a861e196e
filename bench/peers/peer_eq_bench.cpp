// CorvaneEQ next to LSP Parametric Equalizer x32 Stereo over the same noise
// in the same block size, in natural phase and in linear phase (LSP's FIR
// mode, CorvaneEQ's four FIR lengths). Both run in this process; the figures
// to read are the ratios printed at the end, with each side's reported
// latency.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/peers/lv2_host.h"
#include "engine/instance_taps.h"
#include "host/module_loader.h"
#include "host/plugin_instance.h"
#include "host/test_signal.h"
#include "params/param_ids.h"
#include "params/value_mapping.h"
#include "platform/clock.h"
#include "plugin/processor.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "tests/support/processor_test_view.h"

// The plug-in built into this program, for the case whose taps an editor
// watches: its taps are reachable only from inside.
extern "C" Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory();

namespace {

using namespace CorvaneEQ;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kBands = 24;
constexpr int kBlocksPerChunk = 64;

// The same 24 bells for both: log-spaced from 40 Hz, alternating +-4 dB,
// Q 1.
double bellFrequency(int band) { return 40.0 * std::pow(2.0, band * 0.37); }
double bellGainDb(int band) { return band % 2 == 0 ? 4.0 : -4.0; }

const host::AudioData& noise() {
    static const host::AudioData data =
        host::makeSignal(host::SignalKind::Noise, kRate, kBlock * kBlocksPerChunk / kRate, 2);
    return data;
}

// fir: LSP's FIR mode (its "mode" port 1), the one that compares with
// CorvaneEQ's linear phase.
void runLsp(benchmark::State& state, bool bellsOn, bool fir = false) {
    bench::Lv2Plugin lsp;
    std::string error;
    if (!lsp.load(CORVANE_LSP_BUNDLE, "http://lsp-plug.in/plugins/lv2/para_equalizer_x32_stereo", kRate, kBlock,
                  &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (int b = 0; b < kBands && bellsOn; ++b) {
        const std::string n = std::to_string(b);
        lsp.setControl("ft_" + n, 1.0f);  // Bell
        lsp.setControl("f_" + n, static_cast<float>(bellFrequency(b)));
        lsp.setControl("g_" + n, static_cast<float>(std::pow(10.0, bellGainDb(b) / 20.0)));
        lsp.setControl("q_" + n, 1.0f);
    }
    if (fir) lsp.setControl("mode", 1.0f);
    std::vector<float> outL(kBlock), outR(kBlock);
    const auto& in = noise();
    // A first block applies the settings and reports the latency.
    lsp.run(in.channels[0].data(), in.channels[1].data(), outL.data(), outR.data(), kBlock);
    state.counters["latency"] = lsp.control("out_latency");
    for (auto _ : state) {
        for (int k = 0; k < kBlocksPerChunk; ++k)
            lsp.run(in.channels[0].data() + k * kBlock, in.channels[1].data() + k * kBlock, outL.data(), outR.data(),
                    kBlock);
        benchmark::DoNotOptimize(outL.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock * kBlocksPerChunk);
}

// Until the builder's first set plays, linear phase passes the input through
// unchanged; timing starts once the output differs from it.
bool waitForLinearPhase(host::PluginInstance& instance) {
    const auto& in = noise();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        for (int k = 0; k < kBlocksPerChunk; ++k) {
            std::copy_n(in.channels[0].data() + k * kBlock, kBlock, instance.input(0, 0));
            std::copy_n(in.channels[1].data() + k * kBlock, kBlock, instance.input(0, 1));
            instance.process(kBlock);
            if (!std::equal(instance.input(0, 0), instance.input(0, 0) + kBlock, instance.output(0, 0))) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// watched: the processor's taps record input, output and a sidechain, as
// they do while an editor shows them (meters and output rings always run).
// firLength: linear phase with FIRs of that many taps (0: natural phase).
void runCorvane(benchmark::State& state, bool bellsOn, bool watched = false, int firLength = 0) {
    host::LoadedModule module;
    host::PluginInstance instance;
    Steinberg::IPtr<Steinberg::IPluginFactory> inProcess;
    std::string error;
    if (watched) {
        inProcess = Steinberg::owned(GetPluginFactory());
        if (!instance.create(inProcess, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    } else if (!module.load(CORVANE_MODULE_PATH, &error) || !instance.create(module.factory(), &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    using namespace Steinberg::Vst;
    instance.setBusArrangements({SpeakerArr::kStereo}, SpeakerArr::kStereo);
    instance.setupProcessing(kRate, kBlock);
    instance.start();
    if (watched) {
        auto* processor = dynamic_cast<CorvaneEQProcessor*>(instance.component());
        const std::int64_t forever = platform::clock().monotonicMs() + 3600 * 1000;
        for (EqTap tap : {EqTap::Input, EqTap::Output, EqTap::Sidechain})
            ProcessorTestView::instanceTaps(*processor).setDeadlineMs(tap, forever);
        instance.activateBus(kAudio, kInput, 1, true);
    }
    host::ParameterChanges changes;
    for (int b = 0; b < kBands && bellsOn; ++b) {
        changes.add(bandParamId(kBandBase, b, kBandEnabled), 1.0);
        changes.add(bandParamId(kBandBase, b, kBandShape), 0.0);
        changes.add(bandParamId(kBandBase, b, kBandFreq), mapping::normFrequency(bellFrequency(b)));
        changes.add(bandParamId(kBandBase, b, kBandGain), mapping::normGain(bellGainDb(b)));
        changes.add(bandParamId(kBandBase, b, kBandQ), mapping::normQ(1.0));
    }
    if (firLength > 0) {
        changes.add(kPhaseModeId, 1.0);
        int index = 0;
        while (mapping::firLengthForIndex(index) < firLength && index < 3) ++index;
        changes.add(kLinearLatencyId, index / 3.0);
    }
    instance.process(0, &changes);
    const auto& in = noise();
    if (firLength > 0 && !waitForLinearPhase(instance)) {
        state.SkipWithError("no FIR set installed within 10 s");
        return;
    }
    state.counters["latency"] = instance.processor()->getLatencySamples();
    for (auto _ : state) {
        for (int k = 0; k < kBlocksPerChunk; ++k) {
            std::copy_n(in.channels[0].data() + k * kBlock, kBlock, instance.input(0, 0));
            std::copy_n(in.channels[1].data() + k * kBlock, kBlock, instance.input(0, 1));
            instance.process(kBlock);
        }
        benchmark::DoNotOptimize(instance.output(0, 0));
    }
    state.SetItemsProcessed(state.iterations() * kBlock * kBlocksPerChunk);
}

void BM_Lsp24Bells(benchmark::State& s) { runLsp(s, true); }
void BM_LspFir24Bells(benchmark::State& s) { runLsp(s, true, true); }
void BM_CorvaneEQLinear24Bells(benchmark::State& s) { runCorvane(s, true, false, static_cast<int>(s.range(0))); }
void BM_LspNoBands(benchmark::State& s) { runLsp(s, false); }
void BM_CorvaneEQ24Bells(benchmark::State& s) { runCorvane(s, true); }
void BM_CorvaneEQNoBands(benchmark::State& s) { runCorvane(s, false); }
void BM_CorvaneEQ24BellsWatched(benchmark::State& s) { runCorvane(s, true, true); }
BENCHMARK(BM_Lsp24Bells)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LspNoBands)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CorvaneEQ24Bells)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CorvaneEQNoBands)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CorvaneEQ24BellsWatched)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LspFir24Bells)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CorvaneEQLinear24Bells)
    ->ArgName("taps")
    ->Arg(2048)
    ->Arg(4096)
    ->Arg(8192)
    ->Arg(16384)
    ->Unit(benchmark::kMicrosecond);

// Collects ns per stereo frame of every run, then prints the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.iterations == 0) continue;
            // With repetitions, the median stands for the name.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            const std::string name = run.run_name.str();
            if (run.run_type != Run::RT_Aggregate && medians_.count(name) != 0) continue;
            if (median) medians_.insert(name);
            // Adjusted time is per iteration, in the run's unit.
            const double nsPerIteration =
                run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
            nsPerFrame_[name] = nsPerIteration / (kBlock * kBlocksPerChunk);
            if (auto latency = run.counters.find("latency"); latency != run.counters.end())
                latency_[name] = latency->second.value;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nns per stereo frame at %.0f Hz, blocks of %d:\n", kRate, kBlock);
        for (const auto& [name, ns] : nsPerFrame_) std::printf("  %-40s %8.2f\n", name.c_str(), ns);
        ratio("BM_CorvaneEQ24Bells", "BM_Lsp24Bells", "24 bells, CorvaneEQ / LSP");
        ratio("BM_CorvaneEQNoBands", "BM_LspNoBands", "no band active, CorvaneEQ / LSP");
        ratio("BM_CorvaneEQ24BellsWatched", "BM_Lsp24Bells", "24 bells, taps watched, CorvaneEQ / LSP");
        for (int taps : {2048, 4096, 8192, 16384}) {
            const std::string ours = "BM_CorvaneEQLinear24Bells/taps:" + std::to_string(taps);
            const std::string label = "linear " + std::to_string(taps) + " taps / LSP FIR";
            ratio(ours.c_str(), "BM_LspFir24Bells", label.c_str());
        }
    }

private:
    void ratio(const char* a, const char* b, const char* label) {
        if (nsPerFrame_.count(a) == 0 || nsPerFrame_.count(b) == 0) return;
        std::printf("  ratio %-36s %6.3f", label, nsPerFrame_[a] / nsPerFrame_[b]);
        if (latency_.count(a) != 0 && latency_.count(b) != 0)
            std::printf("   latency %6.0f vs %6.0f samples", latency_[a], latency_[b]);
        std::printf("\n");
    }
    std::map<std::string, double> nsPerFrame_;
    std::map<std::string, double> latency_;
    std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
