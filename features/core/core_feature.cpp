// The "core" feature's entry in the feature registry.
#include "features/core/core_feature.h"

#include "feature/feature_registry.h"
#include "features/core/core_controller_part.h"

namespace CorvaneEQ {

FeatureDescriptor registerCoreFeature() {
    return {
        .name = "core",
        .branch = "foundation",
        .order = 0,
        .controllerChunkId = fourcc("GSTO"),
        .makeControllerPart = [](EqControllerServices& services) -> std::unique_ptr<EqControllerFeature> {
            // The part keeps a pointer to the services, so they must outlive it.
            return std::make_unique<CoreControllerPart>(services);
        },
    };
}

namespace {
// Constructed during static initialization, which runs registerCoreFeature and hands over its
// descriptor without an explicit call from elsewhere in this file.
const FeatureRegistration registration(registerCoreFeature());
}  // namespace

}  // namespace CorvaneEQ
