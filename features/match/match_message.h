#pragma once

// Controller to processor: new curves, one curve block (as
// writeMatchCurveBlock writes it) in the binary attribute "data".
namespace CorvaneEQ::Match {

inline constexpr const char* kMatchCurvesMessage = "CorvaneEQ.MatchCurves";
inline constexpr const char* kMatchCurvesAttribute = "data";

}  // namespace CorvaneEQ::Match
