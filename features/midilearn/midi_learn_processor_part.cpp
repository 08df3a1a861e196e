#include "features/midilearn/midi_learn_processor_part.h"

#include "features/midilearn/probe_ids.h"

namespace CorvaneEQ::midilearn {

// A surround lane's services answer 0: all lanes share that id's mailbox,
// which no controller reads.
MidiLearnProcessorPart::MidiLearnProcessorPart(EqProcessorServices& services)
    : services_(services),
      mailboxId_(services.instanceId()),
      mailbox_(ProbeMailboxRegistry::instance().getOrCreate(mailboxId_)) {}

void MidiLearnProcessorPart::prepare(double /*sampleRate*/, std::int32_t /*maxBlockSize*/) {
    const std::uint64_t id = services_.instanceId();
    if (id == mailboxId_ && mailbox_) return;
    mailbox_ = ProbeMailboxRegistry::instance().getOrCreate(id);
    mailboxId_ = id;
}

void MidiLearnProcessorPart::parameterChanged(std::uint32_t id, float /*normalized*/) {
    const std::int32_t index = probeIndexOf(id);
    if (index >= 0 && mailbox_) mailbox_->post(index);
}

}  // namespace CorvaneEQ::midilearn
