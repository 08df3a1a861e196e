// The "surround" feature's entry in the feature registry.
#include "feature/feature_registry.h"

namespace CorvaneEQ {
namespace {

const FeatureRegistration registration({
    .name = "surround",
    .branch = "P7",
    .order = 1100,
    .reservedIds = {{1400, 1449}, {6000, 6383}},
    .componentChunkId = fourcc("SURR"),
});

}  // namespace
}  // namespace CorvaneEQ
