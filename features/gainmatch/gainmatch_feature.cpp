// The "gainMatch" feature's entry in the feature registry.
#include <memory>

#include "feature/feature_registry.h"
#include "features/gainmatch/gain_match_controller_part.h"
#include "features/gainmatch/gain_match_processor_part.h"

namespace CorvaneEQ {
namespace {

// A constant at namespace scope, so it is constructed when the module loads and needs no call from
// elsewhere. The reserved ids begin at kBypassId (1500) and include kGainMatchId (1501); a new
// parameter of this feature has to take its id from the same range.
const FeatureRegistration registration({
    .name = "gainMatch",
    .branch = "B",
    .order = 900,
    .reservedIds = {{1500, 1549}},
    .componentChunkId = fourcc("GMAB"),
    .declareParams = declareGainMatchParams,
    .makeProcessorPart = [](EqProcessorServices& services) -> std::unique_ptr<EqProcessorFeature> {
        return std::make_unique<GainMatchProcessorPart>(services);
    },
    .makeControllerPart = [](EqControllerServices& services) -> std::unique_ptr<EqControllerFeature> {
        return std::make_unique<GainMatchControllerPart>(services);
    },
});

}  // namespace
}  // namespace CorvaneEQ
