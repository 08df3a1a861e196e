// The instances page functions a page polls: "instParams" at the revision
// it already knows against a full reply, and "instList" as the process
// holds more instances.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/instance_taps.h"
#include "feature/controller_services.h"
#include "features/instances/instances_controller_part.h"

namespace CorvaneEQ {
namespace {

using json = nlohmann::json;

// Supplies only an instance id and made-up parameter values. Edits are dropped, messages are
// neither made nor sent, and there is no controller.
class BenchServices final : public EqControllerServices {
public:
    explicit BenchServices(std::uint64_t id) : id_(id) {}
    // The remainder keeps the value from 0 up to just below 1 and repeats every 97 ids: id 100
    // gives 3/97, about 0.031.
    double paramNormalized(std::uint32_t id) override { return (id % 97) / 97.0; }
    void editParam(std::uint32_t, double) override {}
    std::uint64_t instanceId() const override { return id_; }
    Steinberg::Vst::IMessage* allocateMessage() override { return nullptr; }
    bool sendMessage(Steinberg::Vst::IMessage*) override { return false; }
    CorvaneEQController* controller() override { return nullptr; }

private:
    std::uint64_t id_;
};

// `count` attached instances, each with taps in this process.
struct Instances {
    explicit Instances(int count) {
        for (int i = 0; i < count; ++i) {
            // The directory hands out the id, so the taps go in before the services that report
            // it.
            const std::uint64_t id = EqInstanceTapsDirectory::instance().add(std::make_shared<EqInstanceTaps>());
            services.push_back(std::make_unique<BenchServices>(id));
            parts.push_back(std::make_unique<InstancesControllerPart>(*services.back()));
            parts.back()->initialize();
            ids.push_back(id);
        }
    }
    // Every part is terminated while all the ids are still in the directory.
    ~Instances() {
        for (auto& part : parts) part->terminate();
        for (const std::uint64_t id : ids) EqInstanceTapsDirectory::instance().remove(id);
    }
    // Declared before the parts, so destroyed after them: each part was built on a reference to
    // one of these. The pointers keep those objects in place as the vector grows.
    std::vector<std::unique_ptr<BenchServices>> services;
    std::vector<std::unique_ptr<InstancesControllerPart>> parts;
    std::vector<std::uint64_t> ids;
};

void InstParamsFullReply(benchmark::State& state) {
    Instances instances(2);
    InstancesBindings& page = instances.parts[0]->instancesBindings();
    // Two plain elements make a JSON array, key then known revision, built once outside the timed
    // loop.
    const json params{instances.parts[1]->ownEntry()->key(), 0};
    for (auto _ : state) benchmark::DoNotOptimize(page.instParams(params));
}
BENCHMARK(InstParamsFullReply);

void InstParamsAtTheKnownRevision(benchmark::State& state) {
    Instances instances(2);
    InstancesBindings& page = instances.parts[0]->instancesBindings();
    const auto& other = instances.parts[1]->ownEntry();
    // Read once: the loop only queries, so it sends this same revision each time.
    const json params{other->key(), other->revision()};
    for (auto _ : state) benchmark::DoNotOptimize(page.instParams(params));
}
BENCHMARK(InstParamsAtTheKnownRevision);

void InstList(benchmark::State& state) {
    // The count includes the asking instance, so it must be at least 1 for parts[0] to exist.
    Instances instances(static_cast<int>(state.range(0)));
    InstancesBindings& page = instances.parts[0]->instancesBindings();
    const json params = json::array();
    for (auto _ : state) benchmark::DoNotOptimize(page.instList(params));
    // Gives the linear fit its N; the fit spans the 1, 16 and 64 runs.
    state.SetComplexityN(state.range(0));
}
BENCHMARK(InstList)->Arg(1)->Arg(16)->Arg(64)->Complexity(benchmark::oN);

}  // namespace
}  // namespace CorvaneEQ
