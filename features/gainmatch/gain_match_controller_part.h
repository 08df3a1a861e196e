#pragma once

#include "feature/controller_feature.h"
#include "feature/controller_services.h"
#include "features/gainmatch/gain_match_bindings.h"

namespace CorvaneEQ {

// Gain match's controller part: it only carries the page functions, which
// look the status up under the controller's instance id.
class GainMatchControllerPart final : public EqControllerFeature {
public:
    explicit GainMatchControllerPart(EqControllerServices& services) : services_(services), bindings_(services) {}

    webhost::Bindings* bindings() override { return &bindings_; }
    GainMatchBindings& pageFunctions() { return bindings_; }

private:
    EqControllerServices& services_;
    GainMatchBindings bindings_;
};

}  // namespace CorvaneEQ
