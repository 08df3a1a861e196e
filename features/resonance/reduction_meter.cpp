/*
 * Keeps the process's meters in a list searched by instance id in insertion order, with one mutex
 * around each operation.
 */
#include "features/resonance/reduction_meter.h"

#include <algorithm>

namespace CorvaneEQ::Reso {

ReductionMeterRegistry& ReductionMeterRegistry::instance() {
    static ReductionMeterRegistry registry;
    return registry;
}

void ReductionMeterRegistry::add(std::uint64_t instanceId, std::shared_ptr<ReductionMeter> meter) {
    const std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(Entry{instanceId, std::move(meter)});
}

std::shared_ptr<ReductionMeter> ReductionMeterRegistry::find(std::uint64_t instanceId) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    // The pointer is copied while the lock is held, so a concurrent remove cannot destroy the
    // meter before the caller owns a share.
    for (const Entry& entry : entries_)
        if (entry.instanceId == instanceId) return entry.meter;
    return {};
}

void ReductionMeterRegistry::remove(std::uint64_t instanceId) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const Entry& entry) { return entry.instanceId == instanceId; });
    // With ids 7, 9, 7, remove(7) leaves 9, 7, and find(7) then answers the later meter.
    if (it != entries_.end()) entries_.erase(it);
}

}  // namespace CorvaneEQ::Reso
