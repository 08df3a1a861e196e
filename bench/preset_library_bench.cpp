// The two library queries the page runs uncached at every call, on a large
// library: 10 000 presets in 20 categories, each with an entry in the
// metadata file. Each is timed next to what it cannot avoid, in the same
// run and interleaved so drift hits all alike: listPresets against a bare
// walk of the tree (the entries of the folder and of each category folder),
// listPresetMeta against a bare read and parse of the metadata file (and
// against walk plus parse, both of which it needs). Counters carry the
// milliseconds per call and the ratios; the time column is all four
// together.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "host/host_context.h"
#include "platform/small_file.h"
#include "platform/user_data_folder.h"
#include "plugin/controller.h"
#include "presets/preset_bindings.h"
#include "presets/preset_meta.h"

namespace CorvaneEQ {
namespace {

namespace fs = std::filesystem;
constexpr int kCategories = 20;
constexpr int kPresetsPerCategory = 500;

struct Library {
    Library() {
        std::string pattern = (fs::temp_directory_path() / "corvaneeq-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) return;
        root = pattern;
        presets = root + "/presets";
        fs::create_directories(presets);
        std::ofstream(presets + "/.factory-presets-1") << "";
        nlohmann::json document = defaultPresetMeta();
        for (int c = 0; c < kCategories; ++c) {
            const std::string category = "Category " + std::to_string(c);
            fs::create_directories(presets + "/" + category);
            for (int p = 0; p < kPresetsPerCategory; ++p) {
                const std::string name = "Preset " + std::to_string(p * 7919 % 10007);
                std::ofstream(presets + "/" + category + "/" + name + ".corvaneeqpreset") << "# CorvaneEQ preset\n";
                document["presets"][category + "/" + name] =
                    nlohmann::json{{"favorite", p % 3 == 0}, {"tags", {"drums", "bright", "low end"}}};
            }
        }
        savePresetMeta(presets, document);
    }
    ~Library() {
        std::error_code ignored;
        if (!root.empty()) fs::remove_all(root, ignored);
    }
    std::string root;
    std::string presets;
};

std::size_t bareWalk(const std::string& folder) {
    std::size_t entries = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator(); it.increment(error)) {
        ++entries;
        if (it->is_directory(error))
            for (fs::directory_iterator inner(it->path(), error); !error && inner != fs::directory_iterator();
                 inner.increment(error))
                ++entries;
    }
    return entries;
}

std::size_t bareParse(const std::string& folder) {
    std::string bytes;
    platform::readSmallFile(presetMetaPath(folder).native(), bytes);
    return nlohmann::json::parse(bytes, nullptr, false).size();
}

void BM_PresetLibraryQueries(benchmark::State& state) {
    const Library library;
    platform::ScopedUserDataFolder folder(library.root);
    host::HostContext context;
    Steinberg::IPtr<CorvaneEQController> controller = Steinberg::owned(new CorvaneEQController());
    if (library.root.empty() || controller->initialize(&context) != Steinberg::kResultOk) {
        state.SkipWithError("no library");
        return;
    }
    PresetBindings bindings(*controller);
    using Clock = std::chrono::steady_clock;
    double walk = 0, list = 0, parse = 0, meta = 0;
    const auto timed = [](double& total, auto&& run) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(run());
        total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    for (auto _ : state) {
        timed(walk, [&] { return bareWalk(library.presets); });
        timed(list, [&] { return nlohmann::json(bindings.listPresets()).size(); });
        timed(parse, [&] { return bareParse(library.presets); });
        timed(meta, [&] { return bindings.listPresetMeta().size(); });
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["walk_ms"] = walk / n;
    state.counters["list_ms"] = list / n;
    state.counters["parse_ms"] = parse / n;
    state.counters["meta_ms"] = meta / n;
    state.counters["list/walk"] = list / walk;
    state.counters["meta/parse"] = meta / parse;
    state.counters["meta/(walk+parse)"] = meta / (walk + parse);
    controller->terminate();
}
BENCHMARK(BM_PresetLibraryQueries)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace CorvaneEQ
