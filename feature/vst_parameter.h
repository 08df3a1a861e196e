#pragma once

#include "feature/param_def.h"

namespace Steinberg::Vst {
class Parameter;
class ParameterContainer;
}  // namespace Steinberg::Vst

// A parameter definition as a VST3 parameter object, for the core and the
// feature parameters alike.
namespace CorvaneEQ {

// List: a string-list parameter (list flag, entries in order); Range: a
// range parameter with the definition's display precision; Toggle: a plain
// parameter with one step; Plain: a plain parameter. Title and units from
// UTF-8, flags from canAutomate, hidden and bypass, root unit, no short
// title; default and current value are the definition's normalised
// default. Null for a List without entries (the SDK's list parameter
// cannot show or parse a value without one). The caller owns the object.
Steinberg::Vst::Parameter* makeVstParameter(const ParamDef& def);

// Adds makeVstParameter(def) to the container. False, without throwing,
// when it cannot.
bool addVstParameter(Steinberg::Vst::ParameterContainer& container, const ParamDef& def);

}  // namespace CorvaneEQ
