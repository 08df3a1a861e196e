#include "features/gainmatch/gain_match_registry.h"

#include <algorithm>

#include "feature/processor_services.h"

namespace CorvaneEQ {

GainMatchRegistry& GainMatchRegistry::instance() {
    // A static of the module rather than a leaked object: a host that
    // unloads the module gets its memory back. Parts belong to processors,
    // which hosts release before they unload, so none outlives it.
    static GainMatchRegistry registry;
    return registry;
}

void GainMatchRegistry::add(const EqProcessorServices& owner, std::shared_ptr<GainMatchShared> shared) {
    std::lock_guard lock(mutex_);
    entries_.push_back({&owner, std::move(shared)});
}

void GainMatchRegistry::remove(const GainMatchShared* shared) {
    std::lock_guard lock(mutex_);
    auto it =
        std::find_if(entries_.begin(), entries_.end(), [shared](const Entry& e) { return e.shared.get() == shared; });
    if (it != entries_.end()) entries_.erase(it);
}

std::shared_ptr<GainMatchShared> GainMatchRegistry::find(std::uint64_t instanceId) const {
    if (instanceId == 0) return nullptr;
    std::lock_guard lock(mutex_);
    for (const Entry& e : entries_)
        if (e.owner->instanceId() == instanceId) return e.shared;
    return nullptr;
}

}  // namespace CorvaneEQ
