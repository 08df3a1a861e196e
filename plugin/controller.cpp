#include "plugin/controller.h"

#include <cmath>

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

tresult PLUGIN_API CorvaneEQController::initialize(FUnknown* context) {
    return EditControllerEx1::initialize(context);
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
