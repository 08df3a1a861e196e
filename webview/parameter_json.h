#pragma once

#include "public.sdk/source/vst/vstparameters.h"
#include "webview/bindings.h"

namespace CorvaneEQ::webhost {

// How the page sees one parameter: its normalised value, display precision,
// unit, its ParameterInfo under "info" (titles as UTF-8, the units field as
// all 128 UTF-16 code units), whether it is a range parameter and, only for
// one, its plain "min" and "max".
Json ParameterToJson(Steinberg::Vst::Parameter& parameter);

}  // namespace CorvaneEQ::webhost
