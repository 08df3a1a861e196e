// The "gainMatch" feature's entry in the feature registry.
#include "feature/feature_registry.h"

namespace CorvaneEQ {
namespace {

const FeatureRegistration registration({
    .name = "gainMatch",
    .branch = "B",
    .order = 900,
    .reservedIds = {{1500, 1549}},
    .componentChunkId = fourcc("GMAB"),
});

}  // namespace
}  // namespace CorvaneEQ
