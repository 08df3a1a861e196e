// CorvaneEQ next to LSP Parametric Equalizer x32 Stereo over the same noise
// in the same block size. Both run in this process; the figures to read are
// the ratios printed at the end.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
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

void runLsp(benchmark::State& state, bool bellsOn) {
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
    std::vector<float> outL(kBlock), outR(kBlock);
    const auto& in = noise();
    for (auto _ : state) {
        for (int k = 0; k < kBlocksPerChunk; ++k)
            lsp.run(in.channels[0].data() + k * kBlock, in.channels[1].data() + k * kBlock, outL.data(), outR.data(),
                    kBlock);
        benchmark::DoNotOptimize(outL.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock * kBlocksPerChunk);
}

// watched: the processor's taps record input, output and a sidechain, as
// they do while an editor shows them (meters and output rings always run).
void runCorvane(benchmark::State& state, bool bellsOn, bool watched = false) {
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
    instance.process(0, &changes);
    const auto& in = noise();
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
void BM_LspNoBands(benchmark::State& s) { runLsp(s, false); }
void BM_CorvaneEQ24Bells(benchmark::State& s) { runCorvane(s, true); }
void BM_CorvaneEQNoBands(benchmark::State& s) { runCorvane(s, false); }
void BM_CorvaneEQ24BellsWatched(benchmark::State& s) { runCorvane(s, true, true); }
BENCHMARK(BM_Lsp24Bells)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LspNoBands)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CorvaneEQ24Bells)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CorvaneEQNoBands)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CorvaneEQ24BellsWatched)->Unit(benchmark::kMicrosecond);

// Collects ns per stereo frame of every run, then prints the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.iterations == 0) continue;
            // Adjusted time is per iteration, in the run's unit.
            const double nsPerIteration =
                run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
            nsPerFrame_[run.benchmark_name()] = nsPerIteration / (kBlock * kBlocksPerChunk);
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nns per stereo frame at %.0f Hz, blocks of %d:\n", kRate, kBlock);
        for (const auto& [name, ns] : nsPerFrame_) std::printf("  %-24s %8.2f\n", name.c_str(), ns);
        ratio("BM_CorvaneEQ24Bells", "BM_Lsp24Bells", "24 bells, CorvaneEQ / LSP");
        ratio("BM_CorvaneEQNoBands", "BM_LspNoBands", "no band active, CorvaneEQ / LSP");
        ratio("BM_CorvaneEQ24BellsWatched", "BM_Lsp24Bells", "24 bells, taps watched, CorvaneEQ / LSP");
    }

private:
    void ratio(const char* a, const char* b, const char* label) {
        if (nsPerFrame_.count(a) == 0 || nsPerFrame_.count(b) == 0) return;
        std::printf("  ratio %-36s %6.3f\n", label, nsPerFrame_[a] / nsPerFrame_[b]);
    }
    std::map<std::string, double> nsPerFrame_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
