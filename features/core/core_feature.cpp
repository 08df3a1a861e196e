// The "core" feature's entry in the feature registry.
#include "feature/feature_registry.h"

namespace CorvaneEQ {
namespace {

const FeatureRegistration registration({
    .name = "core",
    .branch = "foundation",
    .order = 0,
    .controllerChunkId = fourcc("GSTO"),
});

}  // namespace
}  // namespace CorvaneEQ
