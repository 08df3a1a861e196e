// The module export that hands tools the feature registry report.
#include "feature/feature_registry.h"

extern "C" __attribute__((visibility("default"))) const char* CorvaneEQ_FeatureRegistryReport() {
    try {
        return CorvaneEQ::FeatureRegistry::instance().refreshReportBuffer();
    } catch (...) {
        // Out of memory while formatting: an empty report, never an
        // exception into the caller.
        return "";
    }
}
