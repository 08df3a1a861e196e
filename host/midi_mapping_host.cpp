/*
 * Keeps a table of which parameter each MIDI controller drives and uses it to turn knob moves into
 * parameter changes. The table is filled by refresh, at construction and after a restart that
 * reports changed assignments: at once from onRestart, or later from idle through requeryPending_.
 * moveKnob reads the table, while liveInput bypasses it and asks the controller directly.
 */
#include "host/midi_mapping_host.h"

#include "host/parameter_changes.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ::host {

MidiMappingHost::MidiMappingHost(PluginInstance& instance, Requery requery, int32 blockSize)
    : instance_(instance), requery_(requery), blockSize_(blockSize) {
    if (IEditController* controller = instance_.controller()) {
        // Either interface may be missing. Without a mapping the table holds kNoParamId
        // throughout, and without MIDI learn liveInput answers false.
        FUnknownPtr<IMidiMapping> mapping(controller);
        mapping_ = mapping.getInterface();
        FUnknownPtr<IMidiLearn> learn(controller);
        learn_ = learn.getInterface();
    }
    // Set before the first refresh, so a restart raised by those queries is noticed too.
    instance_.handler().setRestartListener([this](int32 flags) { onRestart(flags); });
    refresh();
}

// The listener captured this object, so leaving it installed would let a later restart call into a
// destroyed host.
MidiMappingHost::~MidiMappingHost() { instance_.handler().setRestartListener(nullptr); }

void MidiMappingHost::onRestart(int32 flags) {
    if ((flags & kMidiCCAssignmentChanged) == 0) return;
    ++restartsSeen_;
    if (requery_ == Requery::AfterRestart) {
        requeryPending_ = true;
        return;
    }
    insideRestart_ = true;
    refresh();
    insideRestart_ = false;
}

void MidiMappingHost::refresh() {
    for (int bus = 0; bus < kBusCount; ++bus) {
        for (int c = 0; c < kControllerCount; ++c) {
            ParamID id = kNoParamId;
            // Asks for channel 0 only. The id is reset on refusal because the controller may have
            // written to it before declining.
            if (!mapping_ || mapping_->getMidiControllerAssignment(bus, 0, static_cast<CtrlNumber>(c), id) != kResultOk)
                id = kNoParamId;
            assignments_[static_cast<std::size_t>(bus)][static_cast<std::size_t>(c)] = id;
        }
    }
    ++refreshCount_;
    if (insideRestart_) ++refreshesInsideRestart_;
}

void MidiMappingHost::idle() {
    if (!requeryPending_) return;
    // Cleared before the queries, so a restart they raise can set it again and is handled by the
    // next idle.
    requeryPending_ = false;
    refresh();
}

ParamID MidiMappingHost::assignment(int bus, int controller) const {
    if (bus < 0 || bus >= kBusCount || controller < 0 || controller >= kControllerCount) return kNoParamId;
    return assignments_[static_cast<std::size_t>(bus)][static_cast<std::size_t>(controller)];
}

bool MidiMappingHost::moveKnob(int controller, double value, Road road) {
    // Without this, a move after a pending restart would drive the previously assigned parameter.
    idle();
    const ParamID id = assignment(0, controller);
    if (id == kNoParamId) return false;
    // Road::Both passes this test and the next, so the controller gets the value before the
    // processor does.
    if (road != Road::Processor && instance_.controller() != nullptr)
        instance_.controller()->setParamNormalized(id, value);
    if (road != Road::Controller) {
        ParameterChanges changes;
        changes.add(id, value);
        instance_.process(blockSize_, &changes);
    }
    return true;
}

bool MidiMappingHost::liveInput(int controller, int32 bus, int16 channel) {
    if (!learn_) return false;
    return learn_->onLiveMIDIControllerInput(bus, channel, static_cast<CtrlNumber>(controller)) == kResultOk;
}

}  // namespace CorvaneEQ::host
