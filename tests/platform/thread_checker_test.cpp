/*
 * Checks that a ThreadChecker belongs to the thread that constructed it, asking from another
 * thread and about one made there.
 */
#include "platform/thread_checker.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace CorvaneEQ::platform {
namespace {

TEST(ThreadCheckerTest, KnowsOnlyTheThreadThatMadeIt) {
    const ThreadChecker madeHere;
    EXPECT_TRUE(madeHere.isCurrentThread());

    // Starts as true so that the check fails if the thread never sets it.
    bool seenElsewhere = true;
    std::optional<ThreadChecker> madeElsewhere;
    std::thread other([&] {
        seenElsewhere = madeHere.isCurrentThread();
        madeElsewhere.emplace();
    });
    other.join();
    EXPECT_FALSE(seenElsewhere);
    EXPECT_FALSE(madeElsewhere->isCurrentThread());
}

}  // namespace
}  // namespace CorvaneEQ::platform
