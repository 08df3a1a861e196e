// The "analyzer" feature's entry in the feature registry.
#include "feature/feature_registry.h"

namespace CorvaneEQ {
namespace {

const FeatureRegistration registration({
    .name = "analyzer",
    .branch = "B",
    .order = 950,
});

}  // namespace
}  // namespace CorvaneEQ
