// The "drive" feature's entry in the feature registry.
#include "feature/feature_registry.h"

namespace CorvaneEQ {
namespace {

const FeatureRegistration registration({
    .name = "drive",
    .branch = "D",
    .order = 310,
    .reservedIds = {{5000, 5383}},
    .componentChunkId = fourcc("DRIV"),
});

}  // namespace
}  // namespace CorvaneEQ
