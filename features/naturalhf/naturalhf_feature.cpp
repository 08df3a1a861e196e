// The "naturalHf" feature's entry in the feature registry.
#include "feature/feature_registry.h"

namespace CorvaneEQ {
namespace {

const FeatureRegistration registration({
    .name = "naturalHf",
    .branch = "D",
    .order = 300,
    .reservedIds = {{1750, 1799}},
    .componentChunkId = fourcc("NHFA"),
});

}  // namespace
}  // namespace CorvaneEQ
