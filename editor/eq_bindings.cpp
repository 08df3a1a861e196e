/*
 * Makes the object's methods callable from the page by handing a table of names and member
 * functions, together with the object, to bindPageMethods. The strings are the names the page
 * calls, so they have to change together with the page.
 */
#include "editor/eq_bindings.h"

#include <string>

#include "webview/webview.h"

namespace CorvaneEQ {

void EqBindings::Bind(webhost::Webview* webview) {
    // Static, so the table outlives this call; it holds no object pointer and serves every
    // EqBindings alike.
    static constexpr webhost::PageMethod<EqBindings> kFunctions[] = {
        {"getEqCurve", &EqBindings::getEqCurve},
        {"getEqLiveCurve", &EqBindings::getEqLiveCurve},
        {"getEqBandCurves", &EqBindings::getEqBandCurves},
        {"getEqLiveBandCurves", &EqBindings::getEqLiveBandCurves},
        {"getEqCeilingBandCurves", &EqBindings::getEqCeilingBandCurves},
        {"getEqSpectralCeilingBandCurves", &EqBindings::getEqSpectralCeilingBandCurves},
        {"getEqWaveformRaw", &EqBindings::getEqWaveformRaw},
        {"setEqSoloBand", &EqBindings::setEqSoloBand},
        {"getEqGainReduction", &EqBindings::getEqGainReduction},
        {"getEqAutoThresholdRef", &EqBindings::getEqAutoThresholdRef},
        {"getEqLevels", &EqBindings::getEqLevels},
    };
    webhost::bindPageMethods(webview, this, kFunctions);
}

}  // namespace CorvaneEQ
