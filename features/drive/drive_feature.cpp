// The "drive" feature's entry in the feature registry.
#include <memory>

#include "feature/feature_registry.h"
#include "features/drive/drive_processor_part.h"

namespace CorvaneEQ {
namespace {

// Hooks the drive into the registry during static initialization: its parameters, its state chunk
// and a factory for the processor part. The part keeps a pointer to the services it is given.
const FeatureRegistration registration({
    .name = "drive",
    .branch = "D",
    .order = 310,
    .reservedIds = {{5000, 5383}},
    .componentChunkId = fourcc("DRIV"),
    .declareParams = declareDriveParams,
    .makeProcessorPart = [](EqProcessorServices& services) -> std::unique_ptr<EqProcessorFeature> {
        return std::make_unique<DriveProcessorPart>(services);
    },
});

}  // namespace
}  // namespace CorvaneEQ
