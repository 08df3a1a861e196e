#pragma once

#include "feature/feature_descriptor.h"

namespace CorvaneEQ {

// The core feature's descriptor: first in registry order, no parameters
// and no processor part; its controller part keeps the page's store in the
// "GSTO" chunk, version 1.
FeatureDescriptor registerCoreFeature();

}  // namespace CorvaneEQ
