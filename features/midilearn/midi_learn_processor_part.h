#pragma once

#include <cstdint>
#include <memory>

#include "feature/processor_feature.h"
#include "feature/processor_services.h"
#include "features/midilearn/probe_mailbox.h"

// MIDI learn's processor part: it hands every probe change that reaches the
// processor to the controller part through the instance's mailbox.
namespace CorvaneEQ::midilearn {

class MidiLearnProcessorPart final : public EqProcessorFeature {
public:
    explicit MidiLearnProcessorPart(EqProcessorServices& services);

    // A processor initialised again registers under a new instance id but
    // keeps its parts: the part follows its current id here, which the host
    // calls only while not processing.
    void prepare(double sampleRate, std::int32_t maxBlockSize) override;
    // Audio thread (and at initialisation): one store and one increment per
    // probe change; the value does not matter.
    void parameterChanged(std::uint32_t id, float normalized) override;

    const std::shared_ptr<ProbeMailbox>& mailbox() const { return mailbox_; }

private:
    EqProcessorServices& services_;
    std::uint64_t mailboxId_ = 0;
    std::shared_ptr<ProbeMailbox> mailbox_;
};

}  // namespace CorvaneEQ::midilearn
