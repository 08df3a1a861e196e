#pragma once

#include <cstdint>

#include "editor/curve_bands.h"

// The whole-EQ curve shows what the analyzer hears: in a surround layout
// only the bands that act on at least one of the analyzer's channels.
// User-interface thread.
namespace CorvaneEQ {

class CorvaneEQController;

// Disables, for this curve, every enabled band that acts on none of the
// channels the "Analyzer Source" listens to in that arrangement. Mono and
// stereo keep every band; a remote source is left alone (its layout is not
// known here).
void applyLaneFilter(std::uint64_t arrangement, const CurveSource& source, CurveBands& bands);

// With the arrangement the controller's processor last reported.
void applyLaneFilter(const CorvaneEQController& controller, const CurveSource& source, CurveBands& bands);

}  // namespace CorvaneEQ
