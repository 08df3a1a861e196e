/*
 * Sets up a lane from its plan entry, with feature parts drawn from the same registry as the
 * processor's.
 */
#include "plugin/surround_lane.h"

namespace CorvaneEQ {

// services_ merely stores the reference to this lane, whose featureHost_ is not built yet.
SurroundLane::SurroundLane(CorvaneEQProcessor& processor, int index, const LaneInfo& info)
    : index_(index),
      info_(info),
      services_(processor, *this, index, info.group == kGroupLfe, info.pair),
      featureHost_(processor.featureHost().registry()) {}

}  // namespace CorvaneEQ
