// The "naturalHf" feature's entry in the feature registry.
#include "feature/feature_registry.h"
#include "features/naturalhf/hf_controller_part.h"
#include "features/naturalhf/hf_message.h"
#include "features/naturalhf/hf_processor_part.h"

namespace CorvaneEQ {
namespace {

void declareParams(ParamList& params) {
    // New instances start with HF accuracy; a state saved before the
    // parameter existed keeps the standard design it was made with.
    ParamDef& def = params.addToggle(kHfAccuracyId, "HF Accuracy", true);
    def.hasLegacyDefault = true;
    def.legacyDefault = 0.0;
    def.canAutomate = false;
}

const FeatureRegistration registration({
    .name = "naturalHf",
    .branch = "D",
    .order = 300,
    .reservedIds = {{1750, 1799}},
    .componentChunkId = fourcc("NHFA"),
    .declareParams = declareParams,
    .makeProcessorPart = [](EqProcessorServices& services) -> std::unique_ptr<EqProcessorFeature> {
        return std::make_unique<HfProcessorPart>(services);
    },
    .makeControllerPart = [](EqControllerServices& services) -> std::unique_ptr<EqControllerFeature> {
        return std::make_unique<HfControllerPart>(services);
    },
});

}  // namespace
}  // namespace CorvaneEQ
