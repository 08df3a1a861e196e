// The "resonance" feature's entry in the feature registry.
#include "feature/feature_registry.h"
#include "features/resonance/reso_controller_part.h"
#include "features/resonance/reso_params.h"
#include "features/resonance/reso_processor_part.h"

namespace CorvaneEQ {
namespace {

// Nothing refers to this constant by name: constructing it during static initialisation is its
// whole effect, so the object file has to be linked in for the feature to exist.
const FeatureRegistration registration({
    .name = "resonance",
    .branch = "A",
    .order = 200,
    .reservedIds = {{1100, 1149}, {4000, 4383}},
    .componentChunkId = fourcc("RESO"),
    .declareParams = Reso::declareParams,
    .makeProcessorPart = [](EqProcessorServices& services) -> std::unique_ptr<EqProcessorFeature> {
        // The caller owns the part, which keeps a pointer to the services.
        return std::make_unique<Reso::ProcessorPart>(services);
    },
    .makeControllerPart = [](EqControllerServices& services) -> std::unique_ptr<EqControllerFeature> {
        return std::make_unique<Reso::ControllerPart>(services);
    },
});

}  // namespace
}  // namespace CorvaneEQ
