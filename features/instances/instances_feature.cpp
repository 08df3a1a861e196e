// The "instances" feature's entry in the feature registry.
#include "feature/feature_registry.h"
#include "features/instances/instances_controller_part.h"

namespace CorvaneEQ {
namespace {

const FeatureRegistration registration({
    .name = "instances",
    .branch = "C",
    .order = 400,
    .controllerChunkId = fourcc("INST"),
    .makeControllerPart = [](EqControllerServices& services) -> std::unique_ptr<EqControllerFeature> {
        return std::make_unique<InstancesControllerPart>(services);
    },
});

}  // namespace
}  // namespace CorvaneEQ
