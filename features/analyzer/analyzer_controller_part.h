#pragma once

#include "feature/controller_feature.h"
#include "features/analyzer/analyzer_bindings.h"

namespace CorvaneEQ {

class EqControllerServices;

// Carries the phase-curve page function; it keeps no state of its own.
class AnalyzerControllerPart final : public EqControllerFeature {
public:
    explicit AnalyzerControllerPart(EqControllerServices& services) : services_(services), bindings_(this) {}

    webhost::Bindings* bindings() override { return &bindings_; }
    AnalyzerBindings& analyzerBindings() { return bindings_; }
    EqControllerServices& services() { return services_; }

private:
    EqControllerServices& services_;
    AnalyzerBindings bindings_;
};

}  // namespace CorvaneEQ
