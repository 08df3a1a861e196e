// Many instances of the real module in one process, split over 1, 4, 8 and
// all-core audio threads, against the same split of instances in separate
// (forked) processes in the same run: ns per instance-frame and the
// in-process / separate-process ratio at each thread count (read the
// ratio: the machine's load moves both sides alike). Anything the
// module shares process-wide and writes per block shows as a ratio above 1.
// Both sides run the same workers, woken and waited for through the same
// pipes, so the only difference is whether they share the process.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/module_loader.h"
#include "host/plugin_instance.h"
#include "host/test_signal.h"
#include "params/param_ids.h"
#include "params/value_mapping.h"

namespace CorvaneEQ {
namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kInstances = 32;
constexpr int kBlocksPerRound = 32;

double bellFrequency(int band) { return 40.0 * std::pow(2.0, band * 0.37); }
double bellGainDb(int band) { return band % 2 == 0 ? 4.0 : -4.0; }

host::LoadedModule& module() {
    static host::LoadedModule loaded;
    if (!loaded.isLoaded()) loaded.load(CORVANE_MODULE_PATH);
    return loaded;
}

// The instances one worker plays: every `workers`-th of the 32, each with 24
// bells in natural phase, fed noise.
class Share {
public:
    bool create(int worker, int workers) {
        const host::AudioData noise = host::makeSignal(host::SignalKind::Noise, kRate, kBlock / kRate, 2);
        for (int i = worker; i < kInstances; i += workers) {
            auto instance = std::make_unique<host::PluginInstance>();
            if (!instance->create(module().factory()) ||
                instance->setupProcessing(kRate, kBlock) != Steinberg::kResultOk || !instance->start())
                return false;
            host::ParameterChanges changes;
            for (int b = 0; b < kParamBandCount; ++b) {
                changes.add(bandParamId(kBandBase, b, kBandEnabled), 1.0);
                changes.add(bandParamId(kBandBase, b, kBandShape), 0.0);
                changes.add(bandParamId(kBandBase, b, kBandFreq), mapping::normFrequency(bellFrequency(b)));
                changes.add(bandParamId(kBandBase, b, kBandGain), mapping::normGain(bellGainDb(b)));
                changes.add(bandParamId(kBandBase, b, kBandQ), mapping::normQ(1.0));
            }
            instance->process(0, &changes);
            for (int ch = 0; ch < 2; ++ch)
                std::memcpy(instance->input(0, ch), noise.channels[static_cast<std::size_t>(ch)].data(),
                            kBlock * sizeof(float));
            instances_.push_back(std::move(instance));
        }
        return true;
    }
    void play() {
        for (int k = 0; k < kBlocksPerRound; ++k)
            for (auto& instance : instances_) instance->process(kBlock);
    }

private:
    std::vector<std::unique_ptr<host::PluginInstance>> instances_;
};

// A worker waits for a byte on its own pipe, plays a round and answers
// with a byte on the common pipe; 'q' ends it. The first answer says it is
// set up ('r') or could not be ('f').
void workerLoop(int worker, int workers, int commands, int answers) {
    Share share;
    const char ready = share.create(worker, workers) ? 'r' : 'f';
    if (write(answers, &ready, 1) != 1) return;
    char command = 0;
    while (read(commands, &command, 1) == 1 && command != 'q') {
        share.play();
        const char done = 'd';
        if (write(answers, &done, 1) != 1) return;
    }
}

// Workers as threads of this process or as forked processes.
class Workers {
public:
    Workers(int count, bool forked) : forked_(forked) {
        if (pipe(answers_) != 0) return;
        for (int w = 0; w < count; ++w) {
            int commands[2];
            if (pipe(commands) != 0) return;
            commandPipes_.push_back(commands[1]);
            if (forked) {
                const pid_t child = fork();
                if (child == 0) {
                    workerLoop(w, count, commands[0], answers_[1]);
                    _exit(0);
                }
                close(commands[0]);
                children_.push_back(child);
            } else {
                threads_.emplace_back([=, this] {
                    workerLoop(w, count, commands[0], answers_[1]);
                    close(commands[0]);
                });
            }
        }
        for (int w = 0; w < count; ++w) {
            char answer = 0;
            if (read(answers_[0], &answer, 1) != 1 || answer != 'r') return;
        }
        ok_ = true;
    }
    ~Workers() {
        for (int fd : commandPipes_) {
            const char quit = 'q';
            (void)!write(fd, &quit, 1);
            close(fd);
        }
        for (std::thread& t : threads_) t.join();
        for (pid_t child : children_) waitpid(child, nullptr, 0);
        close(answers_[0]);
        close(answers_[1]);
    }
    bool ok() const { return ok_; }

    // Seconds for one round of every worker.
    double round() {
        const auto t0 = std::chrono::steady_clock::now();
        for (int fd : commandPipes_) {
            const char go = 'g';
            if (write(fd, &go, 1) != 1) return 0.0;
        }
        for (std::size_t w = 0; w < commandPipes_.size(); ++w) {
            char answer = 0;
            if (read(answers_[0], &answer, 1) != 1) return 0.0;
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }

private:
    bool forked_;
    bool ok_ = false;
    int answers_[2] = {-1, -1};
    std::vector<int> commandPipes_;
    std::vector<std::thread> threads_;
    std::vector<pid_t> children_;
};

// Each iteration one round in this process and one in separate processes;
// the iteration time is the in-process round's.
void ManyInstances(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    if (!module().isLoaded()) {
        state.SkipWithError("the module did not load");
        return;
    }
    // The processes are forked before this process starts its threads.
    Workers separate(threads, true);
    Workers together(threads, false);
    if (!separate.ok() || !together.ok()) {
        state.SkipWithError("a worker could not set up its instances");
        return;
    }
    together.round();
    separate.round();
    double inProcess = 0.0, apart = 0.0;
    bool togetherFirst = true;
    for (auto _ : state) {
        // Alternating which side goes first, so neither always runs on a
        // machine the other just warmed or heated.
        double a = 0.0, b = 0.0;
        if (togetherFirst) {
            a = together.round();
            b = separate.round();
        } else {
            b = separate.round();
            a = together.round();
        }
        togetherFirst = !togetherFirst;
        inProcess += a;
        apart += b;
        state.SetIterationTime(a);
    }
    // The cost of an instance-frame in thread time: the round's wall time
    // on every thread, so that equal figures at all thread counts mean
    // perfect scaling.
    const double instanceFrames = static_cast<double>(state.iterations()) * kInstances * kBlocksPerRound * kBlock;
    state.counters["threads"] = threads;
    state.counters["ns_per_instance_frame"] = 1e9 * inProcess * threads / instanceFrames;
    state.counters["ns_separate_processes"] = 1e9 * apart * threads / instanceFrames;
    state.counters["ratio"] = inProcess / apart;
}

void threadCounts(benchmark::internal::Benchmark* b) {
    const int all = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    for (int t : {1, 4, 8}) b->Arg(t);
    if (all != 1 && all != 4 && all != 8) b->Arg(all);
}
BENCHMARK(ManyInstances)->Apply(threadCounts)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace CorvaneEQ
