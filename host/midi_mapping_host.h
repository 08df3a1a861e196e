#pragma once

#include <array>
#include <cstdint>

#include "host/plugin_instance.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmidilearn.h"

namespace CorvaneEQ::host {

// A host's MIDI controller mapping over one plug-in instance: it keeps the
// assignment the controller gave for each controller number (0..129) on
// busses 0 and 1 and asks for all of them again after every restart with
// kMidiCCAssignmentChanged, either inside restartComponent, as some hosts
// do, or later from its idle loop. Moving a hardware knob sends the value
// to the parameter the knob was assigned at the last query, through the
// processor's input queue (one process call), the controller's
// setParamNormalized, or both, as hosts differ in which they feed. Hosts
// with MIDI learn support also report the knob live through IMidiLearn.
//
// Installs itself as the restart listener of the instance's component
// handler for its lifetime. UI thread, like the controller.
class MidiMappingHost {
public:
    static constexpr int kControllerCount = 130;
    static constexpr int kBusCount = 2;

    enum class Requery { InsideRestart, AfterRestart };
    enum class Road { Processor, Controller, Both };

    // The instance must be created, and started for the processor road.
    MidiMappingHost(PluginInstance& instance, Requery requery, Steinberg::int32 blockSize = 64);
    ~MidiMappingHost();
    MidiMappingHost(const MidiMappingHost&) = delete;
    MidiMappingHost& operator=(const MidiMappingHost&) = delete;

    // Asks for every assignment now.
    void refresh();
    // The idle loop: asks again when a restart came since the last query
    // (with Requery::AfterRestart; nothing to do otherwise).
    void idle();
    // The parameter the knob drives on the bus as last asked, or
    // Steinberg::Vst::kNoParamId.
    Steinberg::Vst::ParamID assignment(int bus, int controller) const;

    // Turns knob `controller` on bus 0 to `value`: idles first, then
    // delivers a change of the assigned parameter along the road. False
    // when the knob is assigned nothing.
    bool moveKnob(int controller, double value, Road road);
    // The knob as live input (IMidiLearn); true when the controller took it.
    bool liveInput(int controller, Steinberg::int32 bus = 0, Steinberg::int16 channel = 0);

    int restartsSeen() const { return restartsSeen_; }
    // Full rounds of queries so far, and how many of them ran inside a
    // restart.
    int refreshCount() const { return refreshCount_; }
    int refreshesInsideRestart() const { return refreshesInsideRestart_; }

private:
    void onRestart(Steinberg::int32 flags);

    PluginInstance& instance_;
    Requery requery_;
    Steinberg::int32 blockSize_;
    Steinberg::IPtr<Steinberg::Vst::IMidiMapping> mapping_;
    Steinberg::IPtr<Steinberg::Vst::IMidiLearn> learn_;
    std::array<std::array<Steinberg::Vst::ParamID, kControllerCount>, kBusCount> assignments_{};
    bool requeryPending_ = false;
    bool insideRestart_ = false;
    int restartsSeen_ = 0;
    int refreshCount_ = 0;
    int refreshesInsideRestart_ = 0;
};

}  // namespace CorvaneEQ::host
