#include "plugin/controller.h"

#include <cmath>

#include "plugin/controller_services.h"
#include "plugin/core_parameters.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ {

namespace {
// Hosts may ask about any value; the parameter classes expect 0..1.
ParamValue clampNormalized(ParamValue v) {
    if (!(v >= 0.0)) return 0.0;
    return v > 1.0 ? 1.0 : v;
}
}  // namespace

CorvaneEQController::CorvaneEQController() = default;

CorvaneEQController::~CorvaneEQController() = default;

tresult PLUGIN_API CorvaneEQController::initialize(FUnknown* context) {
    const tresult result = EditControllerEx1::initialize(context);
    if (result != kResultOk) return result;
    try {
        // Core parameters first: they hold the first 555 indices.
        if (!createCoreParameters(parameters)) return kInternalError;
        if (!services_) {
            services_ = std::make_unique<FeatureServices>(*this);
            featureHost_.createControllerParts(*services_);
        }
        if (!featureHost_.registerFeatureParameters(parameters)) return kInternalError;
        featureHost_.initializeControllerParts();
    } catch (...) {
        return kInternalError;
    }
    return kResultOk;
}

tresult PLUGIN_API CorvaneEQController::terminate() {
    try {
        featureHost_.terminateControllerParts();
    } catch (...) {
        // A part's failure must not keep the controller from terminating.
    }
    return EditControllerEx1::terminate();
}

tresult PLUGIN_API CorvaneEQController::getParameterInfo(int32 paramIndex, ParameterInfo& info) {
    if (paramIndex < 0 || paramIndex >= parameters.getParameterCount()) return kInvalidArgument;
    try {
        return EditControllerEx1::getParameterInfo(paramIndex, info);
    } catch (...) {
        return kInternalError;
    }
}

tresult PLUGIN_API CorvaneEQController::getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                                              String128 string) {
    if (string == nullptr) return kInvalidArgument;
    try {
        return EditControllerEx1::getParamStringByValue(id, clampNormalized(valueNormalized), string);
    } catch (...) {
        string[0] = 0;
        return kInternalError;
    }
}

tresult PLUGIN_API CorvaneEQController::getParamValueByString(ParamID id, TChar* string,
                                                              ParamValue& valueNormalized) {
    if (string == nullptr) return kInvalidArgument;
    try {
        return EditControllerEx1::getParamValueByString(id, string, valueNormalized);
    } catch (...) {
        return kInternalError;
    }
}

ParamValue PLUGIN_API CorvaneEQController::normalizedParamToPlain(ParamID id, ParamValue valueNormalized) {
    try {
        return EditControllerEx1::normalizedParamToPlain(id, clampNormalized(valueNormalized));
    } catch (...) {
        return 0.0;
    }
}

ParamValue PLUGIN_API CorvaneEQController::plainParamToNormalized(ParamID id, ParamValue plainValue) {
    try {
        return EditControllerEx1::plainParamToNormalized(id, plainValue);
    } catch (...) {
        return 0.0;
    }
}

}  // namespace CorvaneEQ
