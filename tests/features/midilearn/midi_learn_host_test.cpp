// MIDI learn end to end through the test host's MIDI mapping: the page
// starts a learn, the host's knob moves along every road a host may feed,
// and the learned assignment answers afterwards; the learned table travels
// with the controller state into a fresh instance and into the loaded
// module.
#include <gtest/gtest.h>

#include <string>

#include "host/midi_mapping_host.h"
#include "host/module_loader.h"
#include "tests/features/midilearn/midi_learn_session.h"
#include "tests/support/module_instance.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using nlohmann::json;

namespace CorvaneEQ::test {
namespace {

constexpr ParamID kLearned = 2002;  // band 1's frequency

// Live is not a road of the mapping host: it goes through liveInput(), which hands over the
// controller number itself, so no probing is needed.
enum class Road { Processor, Controller, Both, Live };

const char* roadName(Road road) {
    switch (road) {
        case Road::Processor: return "processor road with timer ticks";
        case Road::Controller: return "controller road";
        case Road::Both: return "both roads";
        case Road::Live: return "live input";
    }
    return "";
}

// Live has no counterpart and would fall through to Both, so a caller has to branch off Live
// first, as the learn loop does.
host::MidiMappingHost::Road hostRoad(Road road) {
    if (road == Road::Processor) return host::MidiMappingHost::Road::Processor;
    if (road == Road::Controller) return host::MidiMappingHost::Road::Controller;
    return host::MidiMappingHost::Road::Both;
}

TEST(MidiLearnHostTest, EveryControllerIsLearnedOnEveryRoadWithEitherRequeryStyle) {
    using Requery = host::MidiMappingHost::Requery;
    for (Requery requery : {Requery::InsideRestart, Requery::AfterRestart}) {
        for (Road road : {Road::Processor, Road::Controller, Road::Both, Road::Live}) {
            SCOPED_TRACE(std::string(roadName(road)) + (requery == Requery::InsideRestart
                                                            ? ", re-queried inside the restart"
                                                            : ", re-queried after it"));
            // One session serves all 130 learns of a combination, so from the second learn on the
            // parameter still sits on the previous knob and has to move away from it.
            MidiLearnSession s;
            ASSERT_TRUE(s.start());
            host::MidiMappingHost mappingHost(s.plugin.instance, requery);
            // 0 to 127 are the MIDI controller numbers; VST 3 adds 128 for aftertouch and 129 for
            // pitch bend.
            for (int c = 0; c < 130; ++c) {
                SCOPED_TRACE("controller " + std::to_string(c));
                const json before = s.status();
                s.clearCalls();
                ASSERT_EQ(s.part->pageFunctions().midiLearnStart(json::array({kLearned})),
                          json({{"ok", true}, {"name", "Band 1 Freq"}}));
                int moves = 0;
                // Probing finds a knob in two moves: the first hits base probe 1700 + c % 45, the
                // second offset probe 1745 + c / 45. Controller 100 gives 1710 and then 1747, and
                // 2 * 45 + 10 is 100 again. The cap of 4 turns a learn that does not end into a
                // failed check instead of a hang.
                for (; s.status()["armed"] == true && moves < 4; ++moves) {
                    if (road == Road::Live) {
                        ASSERT_TRUE(mappingHost.liveInput(c));
                        continue;
                    }
                    ASSERT_TRUE(mappingHost.moveKnob(c, moves % 2 ? 0.25 : 0.75, hostRoad(road)));
                    // On this road a probe hit only lands in the mailbox between processor and
                    // controller; the tick makes the controller read it before the next move
                    // overwrites it.
                    if (road == Road::Processor) s.timers->fire();
                }
                const json after = s.status();
                ASSERT_EQ(after["armed"], false);
                EXPECT_EQ(after["completedSeq"], before["completedSeq"].get<unsigned>() + 1);
                EXPECT_EQ(after["version"], before["version"].get<unsigned>() + 1);
                EXPECT_EQ(after["completed"], json({{"cc", c}, {"paramId", kLearned}, {"name", "Band 1 Freq"}}));
                EXPECT_FALSE(after["timedOut"].get<bool>());
                // Start, the base probe, the completion; live input skips
                // the base.
                EXPECT_EQ(s.restarts(), road == Road::Live ? 2 : 3);
                EXPECT_EQ(moves, road == Road::Live ? 1 : 2);
                // The base probe's restart is only a step of the learn; the whole learn marks the
                // project dirty once.
                EXPECT_EQ(s.dirtyFlags(), 1);
                EXPECT_TRUE(s.timers->runningPeriods().empty());
                for (Steinberg::int16 channel = 0; channel < 16; ++channel)
                    EXPECT_EQ(s.assigned(0, channel, c), kLearned);
                // The old knob, c - 1, must be free again, as one parameter keeps one controller.
                // Rotating the channel (controller 17 is asked on channel 1) covers all 16
                // channels without 16 times the queries. Bus 1 has no assignment, not even for c
                // itself.
                for (int other = 0; other < 130; ++other) {
                    if (other != c) {
                        EXPECT_EQ(s.assigned(0, static_cast<Steinberg::int16>(other % 16), other), -1) << other;
                    }
                    EXPECT_EQ(s.assigned(1, 0, other), -1);
                }
                // The host's own table is read after idle(), by when it has to be current in both
                // re-query styles.
                mappingHost.idle();
                EXPECT_EQ(mappingHost.assignment(0, c), kLearned);
            }
            // Summed over all 130 learns, this proves the host really used the style under test;
            // otherwise both passes could exercise the same one.
            if (requery == Requery::InsideRestart)
                EXPECT_EQ(mappingHost.refreshesInsideRestart(), mappingHost.restartsSeen());
            else
                EXPECT_EQ(mappingHost.refreshesInsideRestart(), 0);
        }
    }
}

// The controller's own state carries the learned table.
TEST(MidiLearnHostTest, TheTableTravelsWithTheControllerState) {
    // The session that fills this is gone before the other instances load it, so what they answer
    // can come only from the saved bytes.
    std::vector<std::uint8_t> saved;
    {
        MidiLearnSession s;
        ASSERT_TRUE(s.start());
        ASSERT_EQ(s.part->assignMapping(kLearned, 3), MidiLearnSession::Part::AssignResult::Ok);
        ASSERT_EQ(s.part->assignMapping(1004, 64), MidiLearnSession::Part::AssignResult::Ok);
        ASSERT_TRUE(s.plugin.instance.getControllerState(saved));
    }
    {
        MidiLearnSession fresh;
        ASSERT_TRUE(fresh.start());
        // Loading two assignments counts as one change of the table: one version step and one
        // restart. It is not an edit by the user, so no dirty flag is raised.
        const unsigned version = fresh.part->mappingVersion();
        ASSERT_EQ(fresh.plugin.instance.setControllerState(saved), kResultOk);
        EXPECT_EQ(fresh.assigned(0, 0, 3), kLearned);
        EXPECT_EQ(fresh.assigned(0, 5, 64), 1004);
        EXPECT_EQ(fresh.assigned(0, 0, 4), -1);
        EXPECT_EQ(fresh.part->mappingVersion(), version + 1);
        EXPECT_EQ(fresh.restarts(), 1);
        EXPECT_EQ(fresh.dirtyFlags(), 0);
    }
    // Declared before the instance so that it is destroyed after it: the instance's code lives in
    // the module.
    host::LoadedModule module;
    host::PluginInstance instance;
    ASSERT_TRUE(startModuleInstance(module, instance, 48000.0, 64));
    instance.handler().clear();
    ASSERT_EQ(instance.setControllerState(saved), kResultOk);
    FUnknownPtr<IMidiMapping> mapping(instance.controller());
    ASSERT_TRUE(mapping);
    ParamID id = 0;
    EXPECT_EQ(mapping->getMidiControllerAssignment(0, 0, 3, id), kResultOk);
    EXPECT_EQ(id, kLearned);
    EXPECT_EQ(mapping->getMidiControllerAssignment(0, 15, 64, id), kResultOk);
    EXPECT_EQ(id, 1004u);
    EXPECT_EQ(mapping->getMidiControllerAssignment(0, 0, 65, id), kResultFalse);
    int restarts = 0, dirty = 0;
    for (const host::HandlerCall& call : instance.handler().calls()) {
        // A comparison adds 0 or 1. The flags must match exactly, so a restart that combined this
        // flag with others would not be counted.
        restarts += call.kind == host::HandlerCall::Kind::Restart && call.flags == kMidiCCAssignmentChanged;
        dirty += call.kind == host::HandlerCall::Kind::SetDirty;
    }
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(dirty, 0);
    instance.destroy();
}

}  // namespace
}  // namespace CorvaneEQ::test
