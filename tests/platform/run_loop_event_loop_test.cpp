/*
 * Runs RunLoopEventLoop against StrictRunLoop, a fake host that calls the registered handlers when
 * a test says dispatch(). Callbacks go in through watchReadable and addTimer, and the ids that
 * come back are what remove takes. The host's event and timer lists, fault count and reference
 * count then show whether each registration was undone. Beyond the plain path, the tests remove
 * watches and destroy the loop from inside callbacks, nest a dispatch, throw, and offer frames
 * without a usable run loop.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/run_loop_event_loop.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/gui/iplugview.h"
#include "tests/support/strict_run_loop.h"

namespace CorvaneEQ::platform {
namespace {

using Steinberg::FUnknown;
using Steinberg::IPtr;
using Steinberg::kResultFalse;
using Steinberg::kResultOk;
using Steinberg::tresult;
using Steinberg::TUID;
using Steinberg::uint32;
using Steinberg::Linux::FileDescriptor;
using Steinberg::Linux::IEventHandler;
using Steinberg::Linux::IRunLoop;
using Steinberg::Linux::ITimerHandler;
using Steinberg::Linux::TimerInterval;

using test::StrictRunLoop;

// Supplies a real descriptor to watch. No byte is ever written to it, yet the tests expect its
// callback, so they rely on dispatch() calling handlers without waiting for data.
struct Pipe {
    // EXPECT rather than ASSERT, because ASSERT returns from the function on failure and a
    // constructor does not allow that.
    Pipe() { EXPECT_EQ(::pipe(fds), 0); }
    ~Pipe() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    int fds[2];
};

TEST(RunLoopEventLoopTest, ForwardsDescriptorsAndTimersAndGivesBackEveryReference) {
    StrictRunLoop host;
    Pipe pipe;
    std::vector<std::string> log;
    {
        // The inner scope ends the loop while the host still lives, so the host can be examined
        // for what the loop left registered.
        RunLoopEventLoop loop(&host);
        ASSERT_TRUE(loop.hasRunLoop());
        const auto fdWatch = loop.watchReadable(pipe.fds[0], [&] { log.push_back("fd"); });
        const auto timer = loop.addTimer(0, [&] { log.push_back("timer"); });
        // Zero is the id of a watch that could not be made, as the last test shows.
        ASSERT_NE(fdWatch, 0u);
        ASSERT_NE(timer, 0u);
        ASSERT_EQ(host.events.size(), 1u);
        EXPECT_EQ(host.events[0].fd, pipe.fds[0]);
        ASSERT_EQ(host.timers.size(), 1u);
        EXPECT_EQ(host.timers[0].interval, 1u);  // never a zero interval, which would spin the host
        host.dispatch();
        // Timers come before descriptors within a round, whatever the order of registration; the
        // removal test below depends on this.
        EXPECT_EQ(log, (std::vector<std::string>{"timer", "fd"}));

        loop.remove(fdWatch);
        loop.remove(fdWatch);  // unknown by now: nothing reaches the host
        EXPECT_TRUE(host.events.empty());
        EXPECT_EQ(loop.watchCount(), 1u);
    }
    // The adapter's end unregisters the timer left.
    EXPECT_TRUE(host.timers.empty());
    EXPECT_EQ(host.faults, 0);
    EXPECT_EQ(host.references, 1u);
}

// Removals from inside callbacks, the way the browser session ends its own
// watches: its own, another one's of the same round, and the whole loop.
TEST(RunLoopEventLoopTest, RemovalsInsideCallbacksWaitUntilTheCallbackReturned) {
    StrictRunLoop host;
    Pipe pipe;
    auto loop = std::make_unique<RunLoopEventLoop>(&host);
    std::vector<std::string> log;
    // Declared ahead of the callback, which captures them by reference and reads the ids at
    // dispatch, after both have been assigned.
    RunLoopEventLoop::WatchId self = 0;
    RunLoopEventLoop::WatchId other = 0;
    auto captured = std::make_shared<std::string>("still alive");
    // The callback owns a copy of the shared pointer, so reading it after remove(self) would touch
    // freed memory if removal destroyed the callback at once.
    self = loop->addTimer(10, [&, captured] {
        loop->remove(self);
        loop->remove(other);
        log.push_back("self " + *captured);
    });
    // Leaves the callback as the sole owner of the string.
    captured.reset();
    other = loop->watchReadable(pipe.fds[0], [&] { log.push_back("other"); });
    host.dispatch();
    // The timer ran first and removed the descriptor's watch, so "other" must not be called later
    // in the same round.
    EXPECT_EQ(log, std::vector<std::string>{"self still alive"});
    EXPECT_TRUE(host.timers.empty());
    EXPECT_TRUE(host.events.empty());

    loop->watchReadable(pipe.fds[0], [&] {
        // Destroys the loop while one of its callbacks is running. The next line still reaches log
        // through the callback's captures, so these must outlive the loop.
        loop.reset();
        log.push_back("loop gone");
    });
    host.dispatch();
    EXPECT_EQ(log.back(), "loop gone");
    EXPECT_TRUE(host.events.empty());
    EXPECT_EQ(host.faults, 0);
    EXPECT_EQ(host.references, 1u);
}

TEST(RunLoopEventLoopTest, NeitherReentersNorLetsAnExceptionReachTheHost) {
    StrictRunLoop host;
    Pipe pipe;
    RunLoopEventLoop loop(&host);
    int calls = 0;
    loop.watchReadable(pipe.fds[0], [&] {
        ++calls;
        // Without a guard this would call the same callback again and recurse without end.
        host.dispatch();  // a nested event loop inside the callback
        throw std::runtime_error("failed handler");
    });
    EXPECT_NO_THROW(host.dispatch());
    EXPECT_NO_THROW(host.dispatch());
    // One call for each outer dispatch: the nested ones were skipped, and the exception did not
    // leave the watch marked as running, or the second round would have been skipped too.
    EXPECT_EQ(calls, 2);
}

TEST(RunLoopEventLoopTest, WithoutAUsableRunLoopNothingIsWatched) {
    StrictRunLoop refusing;
    refusing.refuse = true;
    // Answers every interface request with kNoInterface. It lives on the stack, so its reference
    // counts are constants and nothing deletes it.
    struct NoRunLoop final : FUnknown {
        tresult PLUGIN_API queryInterface(const TUID, void** obj) override {
            *obj = nullptr;
            return Steinberg::kNoInterface;
        }
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }
    } noRunLoop;
    Pipe pipe;
    struct Case {
        const char* name;
        FUnknown* frame;
        bool hasRunLoop;
    };
    // The third case differs from the others: a run loop is found, so hasRunLoop() is true, but
    // registration fails and the ids are still 0.
    for (const Case& c : {Case{"no frame", nullptr, false}, Case{"frame without a run loop", &noRunLoop, false},
                          Case{"run loop that refuses", &refusing, true}}) {
        SCOPED_TRACE(c.name);
        RunLoopEventLoop loop(c.frame);
        EXPECT_EQ(loop.hasRunLoop(), c.hasRunLoop);
        EXPECT_EQ(loop.watchReadable(pipe.fds[0], [] {}), 0u);
        EXPECT_EQ(loop.addTimer(10, [] {}), 0u);
        EXPECT_EQ(loop.watchCount(), 0u);
    }
    // A refused registration must not keep a reference to the host once the loop has gone.
    EXPECT_EQ(refusing.references, 1u);
}

}  // namespace
}  // namespace CorvaneEQ::platform
