#include "editor/eq_bindings.h"

#include <string>

#include "webview/webview.h"

namespace CorvaneEQ {

void EqBindings::Bind(webhost::Webview* webview) {
    using Method = webhost::Json (EqBindings::*)(const webhost::Json&);
    struct Entry {
        const char* name;
        Method method;
    };
    static constexpr Entry kFunctions[] = {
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
    for (const Entry& entry : kFunctions) {
        const Method method = entry.method;
        webview->BindFunction(entry.name, [this, method](webhost::Webview*, std::int32_t, const std::string&,
                                                         const webhost::Json& params) {
            return (this->*method)(params);
        });
    }
}

}  // namespace CorvaneEQ
