// The instance directory's lock and ordering rules under real threads
// (run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "feature/instance_directory.h"

namespace CorvaneEQ {
namespace {

EqInstanceDirectory& directory() { return *EqInstanceDirectory::instance(); }

// An owner whose commands take a while: each one lets the unregistering
// thread go and then keeps running for some thousand yields.
struct SlowOwner final : EqInstanceDirectoryOwner {
    // The flag is tested on both sides of the yields: the first test catches a command that starts
    // after unregistration, the second one that is still running when unregister returns.
    void applyCommand(const InstanceCommand&) override {
        if (unregistered.load()) outsideItsLife.store(true);
        release.store(true);
        for (int i = 0; i < 2000; ++i) std::this_thread::yield();
        if (unregistered.load()) outsideItsLife.store(true);
        applied.fetch_add(1);
    }
    void applyLabel(const std::string&) override {}
    // The unregistering thread waits for release and sets unregistered only once unregister has
    // returned. A violation stays recorded in outsideItsLife for the rest of the round.
    std::atomic<bool> release{false}, unregistered{false}, outsideItsLife{false};
    std::atomic<int> applied{0};
};

// The posting thread is the one that registered the entry, so OtherThread can't occur and the loop
// ends with Gone.
TEST(InstanceDirectoryConcurrencyTest, ASlowCommandEndsBeforeUnregistrationOrThePostAnswersGone) {
    for (int round = 0; round < 50; ++round) {
        SlowOwner owner;
        auto entry = directory().registerOwner(&owner);
        std::thread unregistering([&] {
            while (!owner.release.load()) std::this_thread::yield();
            directory().unregister(entry);
            owner.unregistered.store(true);
        });
        int applied = 0;
        for (;;) {
            const InstancePostResult result = entry->post(InstanceCommand{1, 2002, 0.5});
            if (result != InstancePostResult::Applied) {
                EXPECT_EQ(result, InstancePostResult::Gone);
                break;
            }
            ++applied;
        }
        unregistering.join();
        EXPECT_FALSE(owner.outsideItsLife.load());
        // Each Applied answer must stand for exactly one finished command, and the final Gone for
        // none.
        EXPECT_EQ(owner.applied.load(), applied);
        // Unregistration waits for a flag that only a running command sets, so the first post must
        // succeed.
        EXPECT_GE(applied, 1);
        EXPECT_EQ(entry->post(InstanceCommand{1, 2002, 0.5}), InstancePostResult::Gone);
    }
}

TEST(InstanceDirectoryConcurrencyTest, NoValueLagsTheRevisionAReaderSawFirst) {
    struct NoOwner final : EqInstanceDirectoryOwner {
        void applyCommand(const InstanceCommand&) override {}
        void applyLabel(const std::string&) override {}
    } owner;
    auto entry = directory().registerOwner(&owner);
    const std::uint64_t start = entry->revision();
    constexpr int kWrites = 20000;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load(std::memory_order_relaxed)) {
            // The revision must be read before the value. If it reads start + 5, the value has to
            // be at least 5, and may be higher if the writer has moved on. Read the other way
            // round, an old value could meet a newer revision without any fault in the directory.
            const std::uint64_t revision = entry->revision();
            const double value = entry->publishedValue(2002);
            // Value i is published before the revision reaches start + i.
            ASSERT_GE(value, static_cast<double>(revision - start)) << revision;
            // Readers on other threads list and find meanwhile.
            if (revision % 64 == 0) {
                EXPECT_EQ(directory().find(entry->key()), entry);
            }
        }
    });
    // Each value differs from the last, so every write raises the revision by one and the total
    // can be checked exactly.
    for (int i = 1; i <= kWrites; ++i) entry->publishValue(2002, static_cast<double>(i));
    done.store(true);
    reader.join();
    EXPECT_EQ(entry->revision(), start + kWrites);
    directory().unregister(entry);
}

TEST(InstanceDirectoryConcurrencyTest, RegistrationsFromSeveralThreadsGetDistinctRisingKeys) {
    constexpr int kThreads = 4, kEach = 100;
    // The outer vector has its full size before any thread starts, and each thread appends only to
    // its own element, so no lock is needed.
    std::vector<std::vector<std::uint64_t>> keys(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                auto entry = directory().registerOwner(nullptr);
                keys[t].push_back(entry->key());
                // The result is dropped: the call is there to walk the directory while other
                // threads change it.
                directory().list();
                directory().unregister(entry);
            }
        });
    for (auto& thread : threads) thread.join();
    std::vector<std::uint64_t> all;
    for (const auto& k : keys) {
        EXPECT_TRUE(std::is_sorted(k.begin(), k.end()));
        all.insert(all.end(), k.begin(), k.end());
    }
    std::sort(all.begin(), all.end());
    // Sorting the 400 keys puts equal ones side by side, which also catches duplicates that the
    // is_sorted check lets through.
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    // The directory is shared by the whole process, so an entry left registered by an earlier test
    // would fail this too.
    EXPECT_TRUE(directory().list().empty());
}

}  // namespace
}  // namespace CorvaneEQ
