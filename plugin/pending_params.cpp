/*
 * Sizes and clears the marks, 64 slots to a word: 65 slots take two.
 */
#include "plugin/pending_params.h"

namespace CorvaneEQ {

void PendingParams::reset(std::size_t count) {
    words_ = std::make_unique<std::atomic<std::uint64_t>[]>((count + 63) / 64);  // value-initialised: 0
    count_ = count;
    any_.store(false, std::memory_order_relaxed);
}

}  // namespace CorvaneEQ
