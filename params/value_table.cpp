/*
 * Keeps ids sorted with their values at matching positions, and finds a position by direct index
 * for low ids or by binary search for the rest.
 */
#include "params/value_table.h"

#include <algorithm>
#include <cmath>

namespace CorvaneEQ {

void ValueTable::reset(std::vector<ParamId> ids) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    ids_ = std::move(ids);
    values_ = std::make_unique<std::atomic<float>[]>(ids_.size());  // value-initialised: 0
    denseSlots_.clear();
    const auto firstSparse = std::lower_bound(ids_.begin(), ids_.end(), kDenseLimit);
    // Sized to the largest low id plus one: ids 2 and 5 give six entries, with slots 0 and 1 at
    // those indices and -1 elsewhere.
    if (firstSparse != ids_.begin()) denseSlots_.assign(static_cast<std::size_t>(*(firstSparse - 1)) + 1, -1);
    for (auto it = ids_.begin(); it != firstSparse; ++it)
        denseSlots_[*it] = static_cast<std::int32_t>(it - ids_.begin());
}

int ValueTable::slot(ParamId id) const {
    if (id < denseSlots_.size()) return denseSlots_[id];
    // A low id beyond the direct table cannot exist, so no search is needed.
    if (id < kDenseLimit) return -1;
    const auto it = std::lower_bound(ids_.begin(), ids_.end(), id);
    return (it != ids_.end() && *it == id) ? static_cast<int>(it - ids_.begin()) : -1;
}

bool ValueTable::set(ParamId id, float value) {
    const int s = slot(id);
    if (s < 0 || !std::isfinite(value)) return false;
    values_[static_cast<std::size_t>(s)].store(value, std::memory_order_relaxed);
    return true;
}

}  // namespace CorvaneEQ
