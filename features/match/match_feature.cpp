// The "match" feature's entry in the feature registry.
#include "feature/feature_registry.h"

namespace CorvaneEQ {
namespace {

const FeatureRegistration registration({
    .name = "match",
    .branch = "A",
    .order = 210,
    .reservedIds = {{1150, 1199}},
    .componentChunkId = fourcc("MTCH"),
});

}  // namespace
}  // namespace CorvaneEQ
