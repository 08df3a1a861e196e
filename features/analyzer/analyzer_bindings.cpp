/*
 * Answers the page's request for a phase curve by choosing where the parameter values come from,
 * then handing them to phaseCurveJson.
 */
#include "features/analyzer/analyzer_bindings.h"

#include "editor/curve_points.h"
#include "editor/curve_source.h"
#include "feature/controller_services.h"
#include "features/analyzer/analyzer_controller_part.h"
#include "features/analyzer/phase_curve.h"
#include "webview/webview.h"

namespace CorvaneEQ {

namespace {

constexpr int kDefaultPoints = 256;

}  // namespace

void AnalyzerBindings::Bind(webhost::Webview* webview) {
    static constexpr webhost::PageMethod<AnalyzerBindings> kFunctions[] = {
        {"getEqPhaseCurve", &AnalyzerBindings::getEqPhaseCurve}};
    webhost::bindPageMethods(webview, this, kFunctions);
}

nlohmann::json AnalyzerBindings::getEqPhaseCurve(const nlohmann::json& params) {
    // The clamp to 16..1024 is phaseCurveJson's.
    const int points = curvePointCount(params, kDefaultPoints, 16, 1024);
    EqControllerServices& services = part_->services();
    CurveSource source;
    if (CorvaneEQController* controller = services.controller()) {
        // Index 1 is the position of the optional instance argument in params.
        source = curveSource(*controller, params, 1);
    } else {
        // Without a controller the instance argument is ignored and the part's own services supply
        // the values; the getter borrows them only for this call.
        source.getter = [&services](std::uint32_t id) { return services.paramNormalized(id); };
    }
    // Checked before the getter is used, since a missing instance has no curve to compute.
    if (!source.available) return {{"available", false}};
    return phaseCurveJson(source.getter, source.sampleRate, points);
}

}  // namespace CorvaneEQ
