#include "editor/surround_layout_map.h"

#include <atomic>

#include "engine/speakers.h"

namespace CorvaneEQ {

namespace {

// Outside the map and trivially destructible, so that a controller part
// released after the static destructors reads a valid false instead of a
// destroyed object.
std::atomic<bool> mapAlive{false};

}  // namespace

SurroundLayoutMap* SurroundLayoutMap::instance() {
    static SurroundLayoutMap* const map = [] {
        static SurroundLayoutMap theMap;
        mapAlive.store(true, std::memory_order_release);
        return &theMap;
    }();
    return mapAlive.load(std::memory_order_acquire) ? map : nullptr;
}

SurroundLayoutMap::~SurroundLayoutMap() { mapAlive.store(false, std::memory_order_release); }

void SurroundLayoutMap::set(const CorvaneEQController* controller, std::uint64_t arrangement) {
    std::lock_guard lock(mutex_);
    arrangements_[controller] = arrangement;
}

void SurroundLayoutMap::erase(const CorvaneEQController* controller) {
    std::lock_guard lock(mutex_);
    arrangements_.erase(controller);
}

std::uint64_t SurroundLayoutMap::controllerArrangement(const CorvaneEQController* controller) const {
    std::lock_guard lock(mutex_);
    const auto it = arrangements_.find(controller);
    return it != arrangements_.end() ? it->second : kArrangementStereo;
}

}  // namespace CorvaneEQ
