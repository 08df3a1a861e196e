// The "update" feature's entry in the feature registry.
#include "feature/feature_registry.h"
#include "features/update/update_controller_part.h"

namespace CorvaneEQ {
namespace {

const FeatureRegistration registration({
    .name = "update",
    .branch = "release",
    .order = 990,
    .makeControllerPart = [](EqControllerServices&) -> std::unique_ptr<EqControllerFeature> {
        return std::make_unique<UpdateControllerPart>();
    },
});

}  // namespace
}  // namespace CorvaneEQ
