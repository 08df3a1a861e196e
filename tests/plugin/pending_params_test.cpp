/*
 * Marks slots and drains them through a callback, first on one thread and then with a writer
 * racing a reader. The values live in a table outside PendingParams, which only tells the reader
 * which slots to read again.
 */
#include "plugin/pending_params.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace CorvaneEQ {
namespace {

std::vector<std::size_t> drained(PendingParams& pending) {
    std::vector<std::size_t> slots;
    pending.drain([&](std::size_t slot) { slots.push_back(slot); });
    return slots;
}

TEST(PendingParamsTest, DrainsEachMarkedSlotOnceInOrder) {
    PendingParams pending;
    pending.reset(130);
    EXPECT_TRUE(pending.empty());
    // With 130 slots the last valid one is 129, so 130 and 4000 are dropped; the second 5 adds
    // nothing.
    for (std::size_t slot : {129u, 5u, 64u, 5u, 0u, 63u, 130u, 4000u}) pending.mark(slot);
    EXPECT_FALSE(pending.empty());
    EXPECT_EQ(drained(pending), (std::vector<std::size_t>{0, 5, 63, 64, 129}));
    EXPECT_TRUE(pending.empty());
    EXPECT_TRUE(drained(pending).empty());
}

// A writer that stores a value and then marks it, against a reader that
// drains: the reader ends up with the writer's last value.
TEST(PendingParamsConcurrencyTest, TheLastStoredValueIsAppliedLast) {
    constexpr std::size_t kSlots = 200;
    PendingParams pending;
    pending.reset(kSlots);
    std::vector<std::atomic<int>> table(kSlots);
    std::vector<int> applied(kSlots, 0);
    std::atomic<bool> done{false};

    std::thread writer([&] {
        for (int round = 1; round <= 2000; ++round)
            for (std::size_t slot = round % 7; slot < kSlots; slot += 7) {
                // The store has to come before the mark: a drain between a mark and a later store
                // would use up the mark and leave the old value applied.
                table[slot].store(round, std::memory_order_relaxed);
                pending.mark(slot);
            }
        done.store(true, std::memory_order_release);
    });
    const auto apply = [&](std::size_t slot) { applied[slot] = table[slot].load(std::memory_order_relaxed); };
    while (!done.load(std::memory_order_acquire)) pending.drain(apply);
    writer.join();
    // Picks up marks made after the loop's last drain.
    pending.drain(apply);
    for (std::size_t slot = 0; slot < kSlots; ++slot)
        EXPECT_EQ(applied[slot], table[slot].load(std::memory_order_relaxed)) << slot;
}

}  // namespace
}  // namespace CorvaneEQ
