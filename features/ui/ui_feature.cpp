// The "ui" feature's entry in the feature registry.
#include "feature/feature_registry.h"

namespace CorvaneEQ {
namespace {

const FeatureRegistration registration({
    .name = "ui",
    .branch = "B",
    .order = 960,
    .controllerChunkId = fourcc("UIST"),
    .chunkVersion = 2,
});

}  // namespace
}  // namespace CorvaneEQ
