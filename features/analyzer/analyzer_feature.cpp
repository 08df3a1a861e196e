// The "analyzer" feature's entry in the feature registry.
#include <memory>

#include "feature/feature_registry.h"
#include "features/analyzer/analyzer_controller_part.h"

namespace CorvaneEQ {
namespace {

const FeatureRegistration registration({
    .name = "analyzer",
    .branch = "B",
    .order = 950,
    .makeControllerPart = [](EqControllerServices& services) -> std::unique_ptr<EqControllerFeature> {
        return std::make_unique<AnalyzerControllerPart>(services);
    },
});

}  // namespace
}  // namespace CorvaneEQ
