/*
 * Tests two sources of UI timers: RunLoopTimerSource, which finds the host's run loop through a
 * plug frame and registers there, and ManualTimerSource, which runs its timers when fire() is
 * called. In both, startTimer returns a handle that keeps the timer going, or null when none can
 * be had, and resetting the handle stops it. The tests follow a timer from registration through
 * dispatch() to its removal, also when a handle is reset during a tick or outlives its source. The
 * fake run loop's timer list, fault count and reference count show what is left over.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/manual_timer.h"
#include "platform/run_loop_timer.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/gui/iplugview.h"
#include "tests/support/strict_run_loop.h"

namespace CorvaneEQ::platform {
namespace {

using Steinberg::FUnknown;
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

using FakeRunLoop = test::StrictRunLoop;

// A plug frame that offers the run loop, as Linux hosts do.
class FakePlugFrame final : public Steinberg::IPlugFrame {
public:
    // A null run loop makes a frame that offers none.
    explicit FakePlugFrame(FakeRunLoop* runLoop) : runLoop_(runLoop) {}
    tresult PLUGIN_API resizeView(Steinberg::IPlugView*, Steinberg::ViewRect*) override { return kResultFalse; }
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        // Passes on the request for IRunLoop alone, so the source has to query the frame for it.
        // Anything else clears the output pointer and is refused.
        if (runLoop_ != nullptr && Steinberg::FUnknownPrivate::iidEqual(iid, IRunLoop::iid))
            return runLoop_->queryInterface(iid, obj);
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    // The frame lives on the test's stack, so the counts are constants and a release never deletes
    // it.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    FakeRunLoop* runLoop_;
};

TEST(RunLoopTimerTest, RegistersFiresAndUnregisters) {
    FakeRunLoop runLoop;
    // Declared before the source, so it outlives it.
    FakePlugFrame frame(&runLoop);
    {
        RunLoopTimerSource source(&frame);
        ASSERT_TRUE(source.hasRunLoop());
        int ticks = 0;
        auto timer = source.startTimer(100, [&] { ++ticks; });
        ASSERT_NE(timer, nullptr);
        ASSERT_EQ(runLoop.timers.size(), 1u);
        EXPECT_EQ(runLoop.timers[0].interval, 100u);
        runLoop.dispatch();
        runLoop.dispatch();
        EXPECT_EQ(ticks, 2);

        // Dropping the handle unregisters at once when no tick is running; the dispatch that
        // follows must leave ticks at 2.
        timer.reset();
        EXPECT_TRUE(runLoop.timers.empty());
        runLoop.dispatch();
        EXPECT_EQ(ticks, 2);
    }
    EXPECT_EQ(runLoop.faults, 0);
    EXPECT_EQ(runLoop.references, 1u);  // every reference the timers took is back
}

// A MIDI-learn style timer that ends itself from its own tick and then goes
// on using what it captured: nothing it runs on may be freed under it.
TEST(RunLoopTimerTest, StoppingInsideItsOwnCallbackIsDeferredUntilItReturns) {
    FakeRunLoop runLoop;
    FakePlugFrame frame(&runLoop);
    RunLoopTimerSource source(&frame);
    // Declared before its callback, which needs a reference to the handle in order to reset it.
    std::unique_ptr<UiTimer> timer;
    std::vector<std::string> log;
    auto label = std::make_shared<std::string>("tick");
    // The label is captured by value and released outside below, so the callback holds the last
    // owner. If resetting the handle destroyed the callback, the next line would read freed
    // memory.
    timer = source.startTimer(100, [&timer, &log, &runLoop, label] {
        timer.reset();
        // Looks at the host's list from inside the tick: the timer must still be there, because
        // unregistering it now would drop a handler that the host is in the middle of calling.
        log.push_back(*label + (runLoop.timers.empty() ? " unregistered early" : " still registered"));
    });
    label.reset();
    runLoop.dispatch();
    EXPECT_EQ(log, std::vector<std::string>{"tick still registered"});
    EXPECT_TRUE(runLoop.timers.empty());
    EXPECT_EQ(runLoop.unregisteredInOwnCallback, 1);  // after the callback, before returning to the host
    runLoop.dispatch();
    // The deferred stop is final: a further round adds no tick.
    EXPECT_EQ(log.size(), 1u);
    // One reference is the run loop's own and the other belongs to the source, which is still
    // alive here; a third would have leaked from the timer.
    EXPECT_EQ(runLoop.references, 2u);  // only the source's
}

TEST(RunLoopTimerTest, ATimerStoppedByAnotherInTheSameRoundIsNotCalled) {
    FakeRunLoop runLoop;
    FakePlugFrame frame(&runLoop);
    RunLoopTimerSource source(&frame);
    std::unique_ptr<UiTimer> second;
    int secondTicks = 0;
    // Started first, so it ticks first and stops the second before its turn in the same round.
    auto first = source.startTimer(100, [&] { second.reset(); });
    second = source.startTimer(100, [&] { ++secondTicks; });
    runLoop.dispatch();
    EXPECT_EQ(secondTicks, 0);
    // The one left is the first timer, which was not stopped.
    EXPECT_EQ(runLoop.timers.size(), 1u);
}

TEST(RunLoopTimerTest, NeitherReentersNorLetsAnExceptionReachTheHost) {
    FakeRunLoop runLoop;
    FakePlugFrame frame(&runLoop);
    RunLoopTimerSource source(&frame);
    int ticks = 0;
    // A callback that spins a nested event loop, then fails.
    auto timer = source.startTimer(100, [&] {
        ++ticks;
        // The nested round reaches the same timer while its tick is running and must skip it, or
        // the callback would recurse without end.
        runLoop.dispatch();
        throw std::runtime_error("failed tick");
    });
    EXPECT_NO_THROW(runLoop.dispatch());
    EXPECT_EQ(ticks, 1);
    EXPECT_NO_THROW(runLoop.dispatch());
    // The second round ticks again, so the exception did not leave the timer marked as running.
    EXPECT_EQ(ticks, 2);
}

TEST(RunLoopTimerTest, NoRunLoopMeansNoTimer) {
    FakeRunLoop refusing;
    refusing.refuse = true;
    FakePlugFrame refusingFrame(&refusing);
    FakePlugFrame frameWithout(nullptr);
    struct Case {
        const char* name;
        FUnknown* frame;
        bool hasRunLoop;
    };
    // In the third case the run loop is found but turns the registration down, so hasRunLoop() is
    // true and startTimer still returns null.
    for (const Case& c : {Case{"no frame", nullptr, false}, Case{"frame without a run loop", &frameWithout, false},
                          Case{"run loop that refuses", &refusingFrame, true}}) {
        SCOPED_TRACE(c.name);
        RunLoopTimerSource source(c.frame);
        EXPECT_EQ(source.hasRunLoop(), c.hasRunLoop);
        bool called = false;
        EXPECT_EQ(source.startTimer(100, [&] { called = true; }), nullptr);
        // Gives a callback that was wrongly kept the chance to run; a null handle alone would not
        // prove that nothing was registered.
        refusing.dispatch();
        EXPECT_FALSE(called);
    }
    EXPECT_TRUE(refusing.timers.empty());
    // The loop's sources are gone by now, and the refused attempt must not have kept a reference.
    EXPECT_EQ(refusing.references, 1u);
}

TEST(RunLoopTimerTest, TimersOutliveTheirSource) {
    FakeRunLoop runLoop;
    FakePlugFrame frame(&runLoop);
    int ticks = 0;
    std::unique_ptr<UiTimer> timer;
    {
        RunLoopTimerSource source(&frame);
        // The handle leaves the scope while the source ends there, so the timer needs its own hold
        // on the run loop, both to tick and to unregister later.
        timer = source.startTimer(50, [&] { ++ticks; });
    }
    runLoop.dispatch();
    EXPECT_EQ(ticks, 1);
    timer.reset();
    EXPECT_TRUE(runLoop.timers.empty());
    // With source and timer gone, the run loop's own reference is the last.
    EXPECT_EQ(runLoop.references, 1u);
}

TEST(ManualTimerTest, FiresRunningTimersOnDemand) {
    ManualTimerSource source;
    std::vector<std::string> log;
    // Both handles are declared early so that the callbacks can reset them by reference.
    std::unique_ptr<UiTimer> selfStopping;
    std::unique_ptr<UiTimer> stoppedByOther;
    auto steady = source.startTimer(100, [&] { log.push_back("steady"); });
    selfStopping = source.startTimer(250, [&] {
        selfStopping.reset();
        log.push_back("self-stopping");
    });
    auto stopper = source.startTimer(100, [&] {
        // Runs before the timer it stops, which was started after it. In the second round the
        // handle is already null and resetting it does nothing.
        stoppedByOther.reset();
        log.push_back("stopper");
    });
    stoppedByOther = source.startTimer(30, [&] { log.push_back("stopped by other"); });
    // Periods are listed in the order of starting, and equal ones are kept apart.
    EXPECT_EQ(source.runningPeriods(), (std::vector<std::uint32_t>{100, 250, 100, 30}));
    EXPECT_TRUE(log.empty());  // nothing runs on its own

    // One call is one round that ignores the periods: the timers of 100 and 250 both tick once,
    // while the one of 30 is stopped before its turn.
    source.fire();
    EXPECT_EQ(log, (std::vector<std::string>{"steady", "self-stopping", "stopper"}));
    // What remains is the steady timer and the stopper, both with a period of 100.
    EXPECT_EQ(source.runningPeriods(), (std::vector<std::uint32_t>{100, 100}));
    log.clear();
    source.fire();
    EXPECT_EQ(log, (std::vector<std::string>{"steady", "stopper"}));
}

TEST(ManualTimerTest, UnavailableLikeAHostWithoutRunLoop) {
    ManualTimerSource source;
    source.setAvailable(false);
    EXPECT_EQ(source.startTimer(100, [] {}), nullptr);
    // Availability is asked at each start, so the same source can serve timers again.
    source.setAvailable(true);
    auto timer = source.startTimer(100, [] {});
    EXPECT_NE(timer, nullptr);
    // A handle may outlive its source.
    auto orphan = std::make_unique<ManualTimerSource>();
    auto late = orphan->startTimer(100, [] {});
    orphan.reset();
    // Stops a timer whose source is already destroyed, so the handle must not reach back into it.
    late.reset();
}

}  // namespace
}  // namespace CorvaneEQ::platform
