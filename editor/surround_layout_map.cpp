#include "editor/surround_layout_map.h"

#include "engine/speakers.h"

namespace CorvaneEQ {

SurroundLayoutMap& SurroundLayoutMap::instance() {
    static SurroundLayoutMap map;
    return map;
}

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
