// The "surround" feature's entry in the feature registry.
#include <memory>

#include "feature/feature_registry.h"
#include "features/surround/surround_controller_part.h"
#include "features/surround/surround_params.h"

namespace CorvaneEQ {
namespace {

// Registers itself when constructed at static initialisation. Only a controller part is made here:
// makeProcessorPart is not set and keeps its default.
const FeatureRegistration registration({
    .name = "surround",
    .branch = "P7",
    .order = 1100,
    .reservedIds = {{1400, 1449}, {6000, 6383}},
    .componentChunkId = fourcc("SURR"),
    .declareParams = declareSurroundParams,
    .makeControllerPart = [](EqControllerServices& services) -> std::unique_ptr<EqControllerFeature> {
        // The services are needed to find the controller whose layout entry the part manages.
        return std::make_unique<Surround::ControllerPart>(services);
    },
});

}  // namespace
}  // namespace CorvaneEQ
