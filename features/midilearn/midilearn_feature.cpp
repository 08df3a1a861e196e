// The "midiLearn" feature's entry in the feature registry.
#include "feature/feature_registry.h"

namespace CorvaneEQ {
namespace {

const FeatureRegistration registration({
    .name = "midiLearn",
    .branch = "E",
    .order = 1000,
    .reservedIds = {{1700, 1749}},
    .controllerChunkId = fourcc("MIDI"),
});

}  // namespace
}  // namespace CorvaneEQ
