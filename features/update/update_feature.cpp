// The "update" feature's entry in the feature registry.
#include "feature/feature_registry.h"

namespace CorvaneEQ {
namespace {

const FeatureRegistration registration({
    .name = "update",
    .branch = "release",
    .order = 990,
});

}  // namespace
}  // namespace CorvaneEQ
