// The "ui" feature's entry in the feature registry.
#include <memory>

#include "feature/feature_registry.h"
#include "features/ui/ui_controller_part.h"

namespace CorvaneEQ {
namespace {

const FeatureRegistration registration({
    .name = "ui",
    .branch = "B",
    .order = 960,
    .controllerChunkId = fourcc("UIST"),
    .chunkVersion = 2,
    .makeControllerPart = [](EqControllerServices& services) -> std::unique_ptr<EqControllerFeature> {
        return std::make_unique<ui::UiControllerPart>(services);
    },
});

}  // namespace
}  // namespace CorvaneEQ
