// The "match" feature's entry in the feature registry.
#include <memory>

#include "feature/feature_registry.h"
#include "features/match/match_controller_part.h"
#include "features/match/match_processor_part.h"

namespace CorvaneEQ {
namespace {

// The entry is an object at namespace scope, so its constructor hands the feature over during
// static initialisation, with no call needed in this file. Both factories make a new part per
// call, which the caller owns through the returned unique_ptr.
const FeatureRegistration registration({
    .name = "match",
    .branch = "A",
    .order = 210,
    .reservedIds = {{1150, 1199}},
    .componentChunkId = fourcc("MTCH"),
    .declareParams = Match::declareMatchParams,
    .makeProcessorPart = [](EqProcessorServices& services) -> std::unique_ptr<EqProcessorFeature> {
        return std::make_unique<Match::ProcessorPart>(services);
    },
    .makeControllerPart = [](EqControllerServices& services) -> std::unique_ptr<EqControllerFeature> {
        return std::make_unique<Match::ControllerPart>(services);
    },
});

}  // namespace
}  // namespace CorvaneEQ
