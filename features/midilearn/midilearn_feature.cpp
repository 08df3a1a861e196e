// The "midiLearn" feature's entry in the feature registry.
#include <memory>
#include <string>

#include "feature/feature_registry.h"
#include "features/midilearn/midi_learn_controller_part.h"
#include "features/midilearn/midi_learn_processor_part.h"
#include "features/midilearn/probe_ids.h"

namespace CorvaneEQ {
namespace {

// Hidden and never saved: they exist only for the host's MIDI mapping
// while a learn runs, so they are in no state, preset or link.
void declareMidiLearnParams(ParamList& params) {
    for (std::int32_t i = 0; i < midilearn::kProbeCount; ++i) {
        ParamDef& probe = params.add(midilearn::kFirstProbeId + static_cast<std::uint32_t>(i),
                                     "MIDI Learn Probe " + std::to_string(i + 1), 0.0);
        probe.canAutomate = false;
        probe.hidden = true;
        probe.notSaved = true;
    }
}

const FeatureRegistration registration({
    .name = "midiLearn",
    .branch = "E",
    .order = 1000,
    .reservedIds = {{1700, 1749}},
    .controllerChunkId = fourcc("MIDI"),
    .declareParams = declareMidiLearnParams,
    .makeProcessorPart = [](EqProcessorServices& services) -> std::unique_ptr<EqProcessorFeature> {
        return std::make_unique<midilearn::MidiLearnProcessorPart>(services);
    },
    .makeControllerPart = [](EqControllerServices& services) -> std::unique_ptr<EqControllerFeature> {
        return std::make_unique<midilearn::MidiLearnControllerPart>(services);
    },
});

}  // namespace
}  // namespace CorvaneEQ
