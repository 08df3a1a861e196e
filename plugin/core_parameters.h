#pragma once

#include <vector>

#include "feature/param_def.h"
#include "params/param_ids.h"

namespace Steinberg::Vst {
class ParameterContainer;
}

// The core parameter set every instance has: three global parameters, 16
// per band and 7 spectral-dynamics parameters per band. The one source of
// their ids, titles, units, kinds, entries and defaults: the controller's
// parameter objects and the processor's default values both come from it.
namespace CorvaneEQ {

inline constexpr int kCoreParamCount = 3 + kParamBandCount * (kBandParamCount + kSpectralParamCount);  // 555

// In the controller's creation order: 1002, 1003, 1004, then for each band
// its 16 band parameters followed by its 7 spectral parameters.
const std::vector<ParamDef>& coreParameters();

// Creates the core parameters as SDK parameter objects in creation order.
// False, without throwing, when one could not be added.
bool createCoreParameters(Steinberg::Vst::ParameterContainer& container);

}  // namespace CorvaneEQ
