// The learning engine on the plug-in built into the test program: what the
// host's assignment questions answer in each phase, when a learn runs out,
// and what each operation tells the host and the page.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/features/midilearn/midi_learn_session.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using nlohmann::json;

namespace CorvaneEQ::test {
namespace {

// Runs learns step by step with a clock and timers under the test's control, and checks which
// parameter each controller is assigned to on the way. A learn finds the controller number in two
// hits. In phase 1 a controller answers with probe 1700 + controller % 45, so a hit gives the
// remainder as the base; in phase 2 probes 1745, 1746 and 1747 stand for base, base + 45 and base
// + 90. The host has to ask again after each step, hence the restarts that are counted. A learn
// that has run out ends at the next timer or status tick.
constexpr std::uint32_t kFreq = 2002;
constexpr std::uint32_t kGain = 2003;

class MidiLearnEngineTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(s.start()); }
    MidiLearnSession::Part& part() { return *s.part; }
    MidiLearnSession s;
};

TEST_F(MidiLearnEngineTest, AssignmentsInEachPhase) {
    ASSERT_EQ(part().assignMapping(kGain, 8), MidiLearnSession::Part::AssignResult::Ok);
    // Idle: the table alone.
    EXPECT_EQ(s.assigned(0, 0, 8), kGain);
    EXPECT_EQ(s.assigned(0, 0, 7), -1);
    // The mapping holds on bus 0 only; the same controller on bus 1 has no assignment.
    EXPECT_EQ(s.assigned(1, 0, 8), -1);

    ASSERT_TRUE(part().startLearning(kFreq));
    // 7 and 52 both leave 7 when divided by 45 and so share probe 1707. Controller 8 also answers
    // with a probe although it is mapped, or it could not be learned for another parameter. For
    // 129 the remainder is 39, which gives 1739.
    EXPECT_EQ(s.assigned(0, 0, 7), 1707);
    EXPECT_EQ(s.assigned(0, 3, 52), 1707);
    EXPECT_EQ(s.assigned(0, 0, 8), 1708);
    EXPECT_EQ(s.assigned(0, 0, 129), 1700 + 129 % 45);
    part().probeHit(7);
    EXPECT_EQ(part().phase(), 2);
    // With base 7 the candidates are 7, 52 and 97. Other controllers fall back to the table, so 8
    // has its mapped parameter again and 6 has none.
    EXPECT_EQ(s.assigned(0, 0, 7), 1745);
    EXPECT_EQ(s.assigned(0, 0, 52), 1746);
    EXPECT_EQ(s.assigned(0, 0, 97), 1747);
    EXPECT_EQ(s.assigned(0, 0, 8), kGain);
    EXPECT_EQ(s.assigned(0, 0, 6), -1);
    // Valid controllers end at 129, and bus 1 gets no probes during a learn either.
    for (int c : {130, 131, 132, -1}) EXPECT_EQ(s.assigned(0, 0, c), -1) << c;
    for (int c = 0; c < 130; ++c) EXPECT_EQ(s.assigned(1, 0, c), -1) << c;

    // Base 44: 134 is out of range, so probe 1747 can never complete.
    part().probeHit(44);
    // A base hit during phase 2 replaces the base, so the candidates are now 44 and 89.
    EXPECT_EQ(s.assigned(0, 0, 44), 1745);
    EXPECT_EQ(s.assigned(0, 0, 89), 1746);
    EXPECT_EQ(s.assigned(0, 0, 129), -1);
    // Base 40 with probe 1747 gives 130: still listening.
    part().probeHit(40);
    // 47 stands for base + 90. As 40 + 90 = 130 is no valid controller, the learn goes on instead
    // of storing it.
    part().probeHit(47);
    EXPECT_EQ(part().phase(), 2);
    EXPECT_TRUE(part().learning());

    // Past the deadline the probes are no longer offered.
    s.clock.advanceNs(120 * kSecondNs);
    // No tick has run since the clock moved, so the assignment lookup has to check the deadline
    // itself. The table's own mapping still answers.
    EXPECT_EQ(s.assigned(0, 0, 40), -1);
    EXPECT_EQ(s.assigned(0, 0, 8), kGain);
}

TEST_F(MidiLearnEngineTest, ProbeHitsOutsideTheirPhaseAreIgnored) {
    ASSERT_TRUE(part().startLearning(kFreq));
    for (int index : {-1, 48, 45, 47}) part().probeHit(index);  // offset probes in phase 1
    EXPECT_EQ(part().phase(), 1);
    part().probeHit(3);
    // Drops the restart of the base hit, so that the repeated hit is counted alone.
    s.clearCalls();
    part().probeHit(3);  // the same knob moving on
    EXPECT_EQ(s.restarts(), 0);
    part().probeHit(46);  // 3 + 45
    EXPECT_FALSE(part().learning());
    EXPECT_EQ(s.assigned(0, 0, 48), kFreq);
    // A completed learn of a mapped parameter moves the mapping.
    ASSERT_TRUE(part().startLearning(kFreq));
    // Live input names the controller directly, so one call completes the learn without probes.
    // The parameter then leaves controller 48, as it has one controller at a time.
    ASSERT_TRUE(s.part->onLiveMIDIControllerInput(0, 0, 11));
    EXPECT_EQ(s.assigned(0, 0, 48), -1);
    EXPECT_EQ(s.assigned(0, 0, 11), kFreq);
    EXPECT_FALSE(s.part->onLiveMIDIControllerInput(0, 0, 12));  // idle
}

TEST_F(MidiLearnEngineTest, LearnsRunOutWithoutKeepAlive) {
    struct Case {
        const char* what;
        std::function<void(MidiLearnSession&)> wait;
        bool timesOut;
    };
    const Case cases[] = {
        {"3 s since the keep-alive", [](MidiLearnSession& t) { t.clock.advanceNs(3 * kSecondNs); }, false},
        {"3 s + 1 ns", [](MidiLearnSession& t) { t.clock.advanceNs(3 * kSecondNs + 1); }, true},
        {"kept alive for 120 s",
         [](MidiLearnSession& t) {
             // Steps of 2 s stay inside the 3 s limit, so only the total matters: 60 * 2 s = 120 s
             // is still allowed.
             for (int k = 0; k < 60; ++k) {
                 t.clock.advanceNs(2 * kSecondNs);
                 t.status(true);
             }
         },
         false},
        {"kept alive for 120 s + 1 ns",
         [](MidiLearnSession& t) {
             for (int k = 0; k < 60; ++k) {
                 t.clock.advanceNs(2 * kSecondNs);
                 t.status(true);
             }
             // One nanosecond over the total ends the learn, however recent the last keep-alive
             // is.
             t.clock.advanceNs(1);
         },
         true},
        {"status without keepAlive does not extend",
         [](MidiLearnSession& t) {
             // Without keepAlive the wait counts from the start: 2 s + 1 s + 1 ns is just over 3
             // s.
             t.clock.advanceNs(2 * kSecondNs);
             t.status(false);
             t.clock.advanceNs(kSecondNs + 1);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(s.part->pageFunctions().midiLearnStart(json::array({kFreq}))["ok"], true);
        ASSERT_EQ(s.timers->runningPeriods(), std::vector<std::uint32_t>{100});
        c.wait(s);
        s.clearCalls();
        // Moving the clock does not end the learn by itself; the timer's tick compares it with the
        // limits. Calls are cleared just before, so a restart counted here comes from the timeout.
        s.timers->fire();
        EXPECT_EQ(part().learning(), !c.timesOut);
        EXPECT_EQ(part().timedOut(), c.timesOut);
        EXPECT_EQ(s.restarts(), c.timesOut ? 1 : 0);
        if (c.timesOut) {
            EXPECT_TRUE(s.timers->runningPeriods().empty());
            const json status = s.status();
            EXPECT_EQ(status["timedOut"], true);
            EXPECT_EQ(status["armed"], false);
            // A hit that arrives afterwards is ignored.
            s.controller->setParamNormalized(1707, 0.5);
            EXPECT_FALSE(part().learning());
            EXPECT_EQ(s.assigned(0, 0, 7), -1);
        }
        // The cases share one session, so a learn still running is ended here before the next one.
        // After a timeout there is nothing left to stop, and the timer list must stay empty.
        s.part->pageFunctions().midiLearnCancel(json::array());
        EXPECT_TRUE(s.timers->runningPeriods().empty());
    }
}

TEST_F(MidiLearnEngineTest, WithoutATimerSourceOnlyStatusCallsTick) {
    s.controller->setUiTimerSource(nullptr);
    ASSERT_TRUE(part().startLearning(kFreq));
    EXPECT_FALSE(part().timerRunning());
    s.clock.advanceNs(3 * kSecondNs + 1);
    // The limit has passed, but nothing has ticked yet, so the learn still counts as running. The
    // status call below ticks even without keepAlive.
    EXPECT_TRUE(part().learning());
    EXPECT_EQ(s.status(false)["timedOut"], true);
}

// Restarts, dirty flags, "version" and "completedSeq" of each operation.
TEST_F(MidiLearnEngineTest, WhatEachOperationAnnounces) {
    using Part = MidiLearnSession::Part;
    struct Case {
        const char* what;
        std::function<void(MidiLearnSession&)> setUp;
        std::function<void(MidiLearnSession&)> operation;
        // How much each counter must grow through the operation alone. version follows changes and
        // loads of the table, completed only learns that ran to their end, not a direct
        // assignment.
        int restarts, dirty, version, completed;
    };
    const auto learn = [](MidiLearnSession& t) { ASSERT_TRUE(t.part->startLearning(kFreq)); };
    const auto mapped = [](MidiLearnSession& t) { ASSERT_EQ(t.part->assignMapping(kGain, 5), Part::AssignResult::Ok); };
    const auto none = [](MidiLearnSession&) {};
    // Starting, cancelling and a base hit ask for a restart but set no dirty flag, as the table is
    // unchanged; a completed learn, an assignment or a removed mapping does both. The chunk cases
    // raise the version without a dirty flag. In the completion case, base 9 and probe 46 give
    // controller 9 + 45 = 54.
    const Case cases[] = {
        {"start", none, learn, 1, 0, 0, 0},
        {"cancel", learn, [](MidiLearnSession& t) { t.part->pageFunctions().midiLearnCancel(json::array()); }, 1, 0, 0,
         0},
        {"cancel while idle", none, [](MidiLearnSession& t) { t.part->pageFunctions().midiLearnCancel(json::array()); },
         0, 0, 0, 0},
        {"base hit", learn, [](MidiLearnSession& t) { t.part->probeHit(9); }, 1, 0, 0, 0},
        {"completion",
         [](MidiLearnSession& t) {
             t.part->startLearning(kFreq);
             t.part->probeHit(9);
         },
         [](MidiLearnSession& t) { t.part->probeHit(46); }, 1, 1, 1, 1},
        {"assigning the armed parameter", learn, [](MidiLearnSession& t) { t.part->assignMapping(kFreq, 20); }, 1, 1, 1,
         0},
        {"forget with a mapping", mapped, [](MidiLearnSession& t) { t.part->forgetParameter(kGain); }, 1, 1, 1, 0},
        {"forget without a mapping", mapped, [](MidiLearnSession& t) { t.part->forgetParameter(kFreq); }, 0, 0, 0, 0},
        {"forget -1", mapped, [](MidiLearnSession& t) { t.part->pageFunctions().midiLearnForget(json::array({-1})); },
         0, 0, 0, 0},
        {"forgetAll on an empty table", none, [](MidiLearnSession& t) { t.part->forgetAll(); }, 0, 0, 0, 0},
        {"forgetAll", mapped, [](MidiLearnSession& t) { t.part->forgetAll(); }, 1, 1, 1, 0},
        {"chunk loaded", learn,
         [](MidiLearnSession& t) {
             ByteWriter w;
             w.writeU32(0);
             ByteReader r(w.bytes());
             t.part->readControllerState(r, 1);
         },
         1, 0, 1, 0},
        {"chunk missing, table empty", learn, [](MidiLearnSession& t) { t.part->controllerStateMissing(); }, 0, 0, 1,
         0},
        {"chunk missing, table mapped", mapped, [](MidiLearnSession& t) { t.part->controllerStateMissing(); }, 1, 0, 1,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new session for each case, so that no mapping or learn carries over.
        MidiLearnSession t;
        ASSERT_TRUE(t.start());
        c.setUp(t);
        const json before = t.status();
        // Cleared after the set-up, whose own restarts and dirty flags must not count.
        t.clearCalls();
        c.operation(t);
        const json after = t.status();
        EXPECT_EQ(t.restarts(), c.restarts);
        EXPECT_EQ(t.dirtyFlags(), c.dirty);
        // The difference of unsigned values stays right even if the counter wraps.
        EXPECT_EQ(after["version"].get<unsigned>() - before["version"].get<unsigned>(),
                  static_cast<unsigned>(c.version));
        EXPECT_EQ(after["completedSeq"].get<unsigned>() - before["completedSeq"].get<unsigned>(),
                  static_cast<unsigned>(c.completed));
        // A running learn has to end with these operations, even though it did not complete. Other
        // cases, such as the base hit, leave it armed and are not checked here.
        if (std::string(c.what).starts_with("chunk") || c.what == std::string("assigning the armed parameter")) {
            EXPECT_EQ(after["armed"], false);
        }
    }
}

TEST_F(MidiLearnEngineTest, WithoutAComponentHandlerTheTableStillChanges) {
    s.controller->setComponentHandler(nullptr);
    ASSERT_TRUE(part().startLearning(kFreq));
    part().probeHit(2);
    // 45 stands for base + 0, so this completes the learn with controller 2. The result has to be
    // stored although there is no handler to tell.
    part().probeHit(45);
    EXPECT_EQ(s.assigned(0, 0, 2), kFreq);
    EXPECT_EQ(part().completedCount(), 1u);
    EXPECT_EQ(s.restarts(), 0);
}

TEST_F(MidiLearnEngineTest, TerminateEndsALearnWithoutARestart) {
    ASSERT_TRUE(part().startLearning(kFreq));
    // Drops the restart that the start asked for. Terminating must stop the timer along with the
    // learn, so that no later tick reaches the part, but unlike a cancel it asks for no restart.
    s.clearCalls();
    part().terminate();
    EXPECT_FALSE(part().learning());
    EXPECT_FALSE(part().timerRunning());
    EXPECT_EQ(s.restarts(), 0);
}

}  // namespace
}  // namespace CorvaneEQ::test
