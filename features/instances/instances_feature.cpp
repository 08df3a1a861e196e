// The "instances" feature's entry in the feature registry.
#include "feature/feature_registry.h"

namespace CorvaneEQ {
namespace {

const FeatureRegistration registration({
    .name = "instances",
    .branch = "C",
    .order = 400,
    .controllerChunkId = fourcc("INST"),
});

}  // namespace
}  // namespace CorvaneEQ
