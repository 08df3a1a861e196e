/*
 * Tests create a session, call start() and then drive the learn through the page functions, the
 * host's calls or the clock and timers. start() has to succeed first, because the controller, part
 * and mapping pointers are null until then. It brings the plug-in up, finds the learn part among
 * the controller's feature slots and finally clears the recorded host calls, so that the counts
 * begin at zero.
 */
#pragma once

// The plug-in built into the test program, set up and started by the test
// host, with MIDI learn's controller part at hand, a manual clock and
// manual UI timers, and the host's restarts and dirty flags counted.
#include <gtest/gtest.h>

#include <memory>

#include <nlohmann/json.hpp>

#include "features/midilearn/midi_learn_controller_part.h"
#include "platform/clock.h"
#include "platform/manual_timer.h"
#include "plugin/controller.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "tests/support/in_process_plugin.h"

namespace CorvaneEQ::test {

inline constexpr std::int64_t kSecondNs = 1'000'000'000;

struct MidiLearnSession {
    using Part = midilearn::MidiLearnControllerPart;

    explicit MidiLearnSession(std::int64_t startNs = 1000 * kSecondNs) : clock(startNs), scoped(clock) {}

    ::testing::AssertionResult start(bool withTimers = true) {
        if (auto created = plugin.create(); !created) return created;
        host::PluginInstance& instance = plugin.instance;
        using Steinberg::Vst::SpeakerArr::kStereo;
        // The steps run in this order and stop at the first failure: buses, then processing setup,
        // then start.
        if (instance.setBusArrangements({kStereo}, kStereo) != Steinberg::kResultOk ||
            instance.setupProcessing(48000.0, 64) != Steinberg::kResultOk || !instance.start())
            return ::testing::AssertionFailure() << "the instance did not start";
        controller = dynamic_cast<CorvaneEQController*>(instance.controller());
        if (controller == nullptr) return ::testing::AssertionFailure() << "not a CorvaneEQController";
        // Without this the controller has no timer source until an editor view sets one, which the
        // view tests rely on.
        if (withTimers) controller->setUiTimerSource(timers);
        for (std::size_t slot = 0; slot < controller->featureHost().slotCount() && part == nullptr; ++slot)
            part = dynamic_cast<Part*>(controller->featureHost().part(slot));
        if (part == nullptr) return ::testing::AssertionFailure() << "no MIDI learn part";
        mapping = Steinberg::FUnknownPtr<Steinberg::Vst::IMidiMapping>(instance.controller()).getInterface();
        instance.handler().clear();
        return ::testing::AssertionSuccess();
    }

    int restarts() {
        int n = 0;
        for (const host::HandlerCall& call : plugin.instance.handler().calls())
            if (call.kind == host::HandlerCall::Kind::Restart && call.flags == Steinberg::Vst::kMidiCCAssignmentChanged)
                ++n;
        return n;
    }
    int dirtyFlags() {
        int n = 0;
        for (const host::HandlerCall& call : plugin.instance.handler().calls())
            if (call.kind == host::HandlerCall::Kind::SetDirty) ++n;
        return n;
    }
    void clearCalls() { plugin.instance.handler().clear(); }

    // The controller's answer for one controller number, -1 for none.
    std::int64_t assigned(Steinberg::int32 bus, Steinberg::int16 channel, int controllerNumber) const {
        Steinberg::Vst::ParamID id = 0;
        if (mapping->getMidiControllerAssignment(
                bus, channel, static_cast<Steinberg::Vst::CtrlNumber>(controllerNumber), id) != Steinberg::kResultOk)
            return -1;
        // An id is 32 bits unsigned, so widened to 64 bits even 0xFFFFFFFF stays distinct from the
        // -1 for none.
        return id;
    }

    // This is more than a read: the page's status call also ticks the learn, and with keepAlive
    // true it holds off the time-out.
    nlohmann::json status(bool keepAlive = true) {
        return part->pageFunctions().midiLearnStatus(nlohmann::json::array({keepAlive}));
    }

    // Order matters: the clock comes before the plug-in and so outlives it, and mapping comes last
    // so that its reference is released while the plug-in still exists.
    platform::ManualClock clock;
    platform::ScopedClock scoped;
    std::shared_ptr<platform::ManualTimerSource> timers = std::make_shared<platform::ManualTimerSource>();
    InProcessPlugin plugin;
    CorvaneEQController* controller = nullptr;
    Part* part = nullptr;
    Steinberg::IPtr<Steinberg::Vst::IMidiMapping> mapping;
};

}  // namespace CorvaneEQ::test
