#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "feature/controller_feature.h"
#include "feature/controller_services.h"
#include "features/midilearn/midi_learn_bindings.h"
#include "features/midilearn/probe_ids.h"
#include "features/midilearn/probe_mailbox.h"
#include "platform/ui_timer.h"

// MIDI learn's controller part: the table of learned controllers, which
// answers the host's MIDI mapping questions, and the learning engine. A
// VST3 plug-in sees no controller events, so the engine learns through the
// host's mapping: while learning it maps every controller c to probe c mod
// 45, and once that probe moves, base, base + 45 and base + 90 to the three
// offset probes, asking the host after each step to query the mapping
// again. Probe changes arrive through the controller, or through the
// processor and the instance's mailbox, which a 100 ms UI timer polls.
//
// UI thread only. Every restart it asks for follows the state it
// announces: hosts query the mapping again inside restartComponent.
namespace CorvaneEQ::midilearn {

class MidiLearnControllerPart final : public EqControllerFeature {
public:
    enum class AssignResult { Ok, NotLearnable, BadController };

    explicit MidiLearnControllerPart(EqControllerServices& services);
    ~MidiLearnControllerPart() override;
    MidiLearnControllerPart(const MidiLearnControllerPart&) = delete;
    MidiLearnControllerPart& operator=(const MidiLearnControllerPart&) = delete;

    // --- EqControllerFeature ---
    void terminate() override;
    void parameterChanged(std::uint32_t id, double normalized) override;
    void setInstanceId(std::uint64_t instanceId) override;
    void writeControllerState(ByteWriter& writer) override;
    void readControllerState(ByteReader& reader, std::uint32_t chunkVersion) override;
    void controllerStateMissing() override;
    bool getMidiControllerAssignment(std::int32_t busIndex, std::int16_t channel, std::int16_t controllerNumber,
                                     std::uint32_t& id) override;
    bool onLiveMIDIControllerInput(std::int32_t busIndex, std::int16_t channel, std::int16_t controllerNumber) override;

    webhost::Bindings* bindings() override { return &bindings_; }
    MidiLearnBindings& pageFunctions() { return bindings_; }

    // --- the engine ---
    // Not a probe, a parameter of this controller, automatable, and neither
    // read-only, hidden nor a program change.
    bool isLearnable(std::uint32_t paramId) const;
    // False, changing nothing, for a parameter that is not learnable.
    bool startLearning(std::uint32_t paramId);
    void disarm(bool notify);
    void probeHit(std::int32_t index);
    void completeLearning(std::int32_t controller);
    // One step of the timer: the newest mailbox hit, then the time-outs.
    void tick();
    AssignResult assignMapping(std::uint32_t paramId, std::int32_t controller);
    void forgetParameter(std::uint32_t paramId);
    void forgetAll();
    void announceMappingChange();
    void keepAlive();

    // --- what the page reads ---
    bool learning() const { return phase_ != 0; }
    std::int32_t phase() const { return phase_; }
    std::int32_t armedParameter() const { return armedParameter_; }
    std::uint32_t mappingVersion() const { return static_cast<std::uint32_t>(mappingVersion_); }
    std::uint32_t completedCount() const { return static_cast<std::uint32_t>(completedCount_); }
    std::int32_t lastCompletedController() const { return lastCompletedController_; }
    std::int32_t lastCompletedParameter() const { return lastCompletedParameter_; }
    bool timedOut() const { return timedOut_; }
    // -1 for none.
    std::int32_t mappedParameter(std::int32_t controller) const;
    // The parameter's title as UTF-8, empty when the controller has none.
    std::string parameterName(std::uint32_t paramId) const;
    bool timerRunning() const { return timer_ != nullptr; }

private:
    void restartMapping();
    // Removes paramId from every entry; true when one held it.
    bool removeFromTable(std::int32_t paramId);
    void releaseTimer() { timer_.reset(); }

    EqControllerServices& services_;
    MidiLearnBindings bindings_;
    std::array<std::int32_t, kControllerCount> table_;
    std::int32_t phase_ = 0;  // 0 idle, 1 waiting for a base probe, 2 for an offset probe
    std::int32_t base_ = -1;
    std::int32_t armedParameter_ = -1;
    // Monotonic ns until which the probes are offered.
    std::atomic<std::int64_t> deadline_{0};
    std::int64_t startTime_ = 0;
    std::int64_t keepAliveTime_ = 0;
    std::unique_ptr<platform::UiTimer> timer_;  // only while learning
    std::shared_ptr<ProbeMailbox> mailbox_;
    std::int32_t lastSeenSequence_ = 0;
    std::int32_t mappingVersion_ = 0;
    std::int32_t completedCount_ = 0;
    std::int32_t lastCompletedController_ = -1;
    std::int32_t lastCompletedParameter_ = -1;
    bool timedOut_ = false;
};

}  // namespace CorvaneEQ::midilearn
