#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "params/param_ids.h"

// The processor's table of current normalised parameter values. Its set of
// ids is fixed when the processor initialises; after that the audio thread
// (process calls) and the host's thread (state loads) write values and
// anyone reads them, all without locks: each value is a relaxed atomic, so
// no read sees a torn value, and readers accept values of different moments
// across ids.
namespace CorvaneEQ {

class ValueTable {
public:
    ValueTable() = default;
    ValueTable(const ValueTable&) = delete;
    ValueTable& operator=(const ValueTable&) = delete;

    // Fixes the id set (duplicates collapse) with every value 0. Allocates:
    // never while another thread uses the table.
    void reset(std::vector<ParamId> ids);

    bool contains(ParamId id) const { return slot(id) >= 0; }
    // 0 for an id without an entry.
    float get(ParamId id) const {
        const int s = slot(id);
        return s < 0 ? 0.0f : values_[static_cast<std::size_t>(s)].load(std::memory_order_relaxed);
    }
    // Stores a value. Changes nothing and answers false for an id without
    // an entry and for a value that is not finite; finite values are kept
    // as they are, also outside 0..1.
    bool set(ParamId id, float value);

    std::size_t size() const { return ids_.size(); }
    // The ids in ascending order.
    const std::vector<ParamId>& ids() const { return ids_; }

private:
    int slot(ParamId id) const;

    // Ids below this limit are found by direct index, the rest by binary
    // search; the plug-in's own ids all lie below it.
    static constexpr ParamId kDenseLimit = 1u << 16;

    std::vector<ParamId> ids_;
    std::unique_ptr<std::atomic<float>[]> values_;
    std::vector<std::int32_t> denseSlots_;  // id -> slot, -1 for none
};

}  // namespace CorvaneEQ
