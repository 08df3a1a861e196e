#pragma once

#include <nlohmann/json.hpp>

#include "webview/bindings.h"

namespace CorvaneEQ {

class AnalyzerControllerPart;

// The analyzer's page function, on the user-interface thread.
class AnalyzerBindings final : public webhost::Bindings {
public:
    explicit AnalyzerBindings(AnalyzerControllerPart* part) : part_(part) {}

    // "getEqPhaseCurve".
    void Bind(webhost::Webview* webview) override;

    // [points, instance]: the phase curve (phaseCurveJson) of this
    // controller, or of the instance with that directory key when the
    // second argument is a number above 0; {"available": false} alone when
    // that instance is gone. Points default to 256.
    nlohmann::json getEqPhaseCurve(const nlohmann::json& params);

private:
    AnalyzerControllerPart* part_;
};

}  // namespace CorvaneEQ
