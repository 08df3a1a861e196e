// The "resonance" feature's entry in the feature registry.
#include "feature/feature_registry.h"

namespace CorvaneEQ {
namespace {

const FeatureRegistration registration({
    .name = "resonance",
    .branch = "A",
    .order = 200,
    .reservedIds = {{1100, 1149}, {4000, 4383}},
    .componentChunkId = fourcc("RESO"),
});

}  // namespace
}  // namespace CorvaneEQ
