#pragma once

#include "feature/param_def.h"

namespace CorvaneEQ {

// "Analyzer Source" (1400, followed by the analysis and the curve, so
// neither automated nor saved in presets) and "Band N Speakers" (6000 +
// 16 (N - 1)), Lists of the 24 speaker targets defaulting to "All".
void declareSurroundParams(ParamList& params);

}  // namespace CorvaneEQ
