// Many instances of the real module in one process, split over 1, 4, 8 and
// all-core audio threads, against the same split of instances in separate
// (forked) processes in the same run: ns per instance-frame and the
// in-process / separate-process ratio at each thread count. Anything the
// module shares process-wide and writes per block shows as a ratio above 1.
// Both sides run the same workers, woken and waited for through the same
// pipes, so the only difference is whether they share the process.
//
// In one process every instance is made on the main thread, one after the
// other and dealt out to the workers in turn, as a host makes them: so
// neighbours in the heap play on different threads, and an object of one
// instance that shares a cache line with another's shows. (Made on their
// own threads, each worker's instances would come from its own malloc
// arena and hide that.)
//
// The ratios are taken per round pair, one round in this process and one
// in the separate processes back to back, and a repetition reports the
// median of its pairs: a burst of load from elsewhere on the machine then
// moves a few pairs, not the figure. "ratio" compares wall time, as a host
// sees it; "cpu_ratio" the processor time the workers used, which a core
// held by other work does not inflate but cache lines passed between cores
// do (the figure to read on a loaded machine). Run several repetitions and
// read the median of the repetitions' ratios:
//   corvaneeq_bench --benchmark_filter=ManyInstances --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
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

// The instances one worker plays, each with 24 bells in natural phase,
// fed noise.
class Share {
public:
    bool add() {
        const host::AudioData noise = host::makeSignal(host::SignalKind::Noise, kRate, kBlock / kRate, 2);
        auto instance = std::make_unique<host::PluginInstance>();
        if (!instance->create(module().factory()) || instance->setupProcessing(kRate, kBlock) != Steinberg::kResultOk ||
            !instance->start())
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
        return true;
    }
    // Worker w's instances of the 32: every `workers`-th.
    bool create(int worker, int workers) {
        for (int i = worker; i < kInstances; i += workers)
            if (!add()) return false;
        return true;
    }
    void play() {
        for (int k = 0; k < kBlocksPerRound; ++k)
            for (auto& instance : instances_) instance->process(kBlock);
    }

private:
    std::vector<std::unique_ptr<host::PluginInstance>> instances_;
};

// The processor time the calling thread has used. Time the thread spends
// waiting for a core that other work holds does not count; what sharing
// costs (cache lines passed between cores) does.
std::int64_t threadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// A worker waits for a byte on its own pipe, plays a round and answers on
// the common pipe with the processor time the round took (one write of
// eight bytes, which a pipe keeps whole); 'q' ends it. The first answer
// says it is set up (0) or could not be (-1).
void workerLoop(Share& share, bool ready, int commands, int answers) {
    const std::int64_t first = ready ? 0 : -1;
    if (write(answers, &first, sizeof first) != sizeof first) return;
    char command = 0;
    while (read(commands, &command, 1) == 1 && command != 'q') {
        const std::int64_t start = threadCpuNs();
        share.play();
        const std::int64_t used = threadCpuNs() - start;
        if (write(answers, &used, sizeof used) != sizeof used) return;
    }
}

// One round of every worker: its wall time, and the processor time of all
// workers together.
struct Round {
    double seconds = 0.0;
    double cpuSeconds = 0.0;
};

// Workers as threads of this process or as forked processes.
class Workers {
public:
    Workers(int count, bool forked) : forked_(forked) {
        if (pipe(answers_) != 0) return;
        // This process's instances, made here before any worker starts.
        bool made = true;
        if (!forked) {
            shares_.resize(static_cast<std::size_t>(count));
            for (int i = 0; i < kInstances && made; ++i) made = shares_[static_cast<std::size_t>(i % count)].add();
        }
        for (int w = 0; w < count; ++w) {
            int commands[2];
            if (pipe(commands) != 0) return;
            commandPipes_.push_back(commands[1]);
            if (forked) {
                const pid_t child = fork();
                if (child == 0) {
                    Share share;
                    const bool ready = share.create(w, count);
                    workerLoop(share, ready, commands[0], answers_[1]);
                    _exit(0);
                }
                close(commands[0]);
                children_.push_back(child);
            } else {
                Share& share = shares_[static_cast<std::size_t>(w)];
                threads_.emplace_back([=, this, &share] {
                    workerLoop(share, made, commands[0], answers_[1]);
                    close(commands[0]);
                });
            }
        }
        for (int w = 0; w < count; ++w) {
            std::int64_t answer = -1;
            if (read(answers_[0], &answer, sizeof answer) != sizeof answer || answer != 0) return;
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

    // Zero seconds when a worker is gone.
    Round round() {
        const auto t0 = std::chrono::steady_clock::now();
        for (int fd : commandPipes_) {
            const char go = 'g';
            if (write(fd, &go, 1) != 1) return {};
        }
        std::int64_t cpuNs = 0;
        for (std::size_t w = 0; w < commandPipes_.size(); ++w) {
            std::int64_t used = 0;
            if (read(answers_[0], &used, sizeof used) != sizeof used) return {};
            cpuNs += used;
        }
        return {std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 1e-9 * cpuNs};
    }

private:
    bool forked_;
    bool ok_ = false;
    int answers_[2] = {-1, -1};
    std::vector<int> commandPipes_;
    std::vector<Share> shares_;
    std::vector<std::thread> threads_;
    std::vector<pid_t> children_;
};

double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    if (values.size() % 2 != 0) return *middle;
    return 0.5 * (*middle + *std::max_element(values.begin(), middle));
}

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
    double inProcess = 0.0, apart = 0.0, inProcessCpu = 0.0, apartCpu = 0.0;
    std::vector<double> ratios, cpuRatios;
    ratios.reserve(static_cast<std::size_t>(state.max_iterations));
    cpuRatios.reserve(static_cast<std::size_t>(state.max_iterations));
    bool togetherFirst = true;
    for (auto _ : state) {
        // Alternating which side goes first, so neither always runs on a
        // machine the other just warmed or heated.
        Round a, b;
        if (togetherFirst) {
            a = together.round();
            b = separate.round();
        } else {
            b = separate.round();
            a = together.round();
        }
        togetherFirst = !togetherFirst;
        if (a.seconds <= 0.0 || b.seconds <= 0.0) {
            state.SkipWithError("a worker stopped");
            break;
        }
        inProcess += a.seconds;
        apart += b.seconds;
        inProcessCpu += a.cpuSeconds;
        apartCpu += b.cpuSeconds;
        ratios.push_back(a.seconds / b.seconds);
        if (b.cpuSeconds > 0.0) cpuRatios.push_back(a.cpuSeconds / b.cpuSeconds);
        state.SetIterationTime(a.seconds);
    }
    // The cost of an instance-frame in thread time: the round's wall time
    // on every thread, so that equal figures at all thread counts mean
    // perfect scaling. Beside it the processor time the workers used per
    // instance-frame, which a core taken by other work does not inflate.
    const double instanceFrames = static_cast<double>(state.iterations()) * kInstances * kBlocksPerRound * kBlock;
    state.counters["threads"] = threads;
    state.counters["ns_per_instance_frame"] = 1e9 * inProcess * threads / instanceFrames;
    state.counters["ns_separate_processes"] = 1e9 * apart * threads / instanceFrames;
    state.counters["cpu_ns_per_instance_frame"] = 1e9 * inProcessCpu / instanceFrames;
    state.counters["cpu_ns_separate_processes"] = 1e9 * apartCpu / instanceFrames;
    // In-process over separate processes, the median over round pairs: of
    // wall time, and of processor time.
    state.counters["ratio"] = median(std::move(ratios));
    state.counters["cpu_ratio"] = median(std::move(cpuRatios));
}

void threadCounts(benchmark::internal::Benchmark* b) {
    const int all = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    for (int t : {1, 4, 8}) b->Arg(t);
    if (all != 1 && all != 4 && all != 8) b->Arg(all);
}
BENCHMARK(ManyInstances)->Apply(threadCounts)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace CorvaneEQ
