#pragma once

namespace CorvaneEQ {

// level::detectorDb of each magnitude (engine/sample_level.h), vectorised,
// with the same bits: the dynamic bands' block form takes the logarithms of
// a run at once and must agree with their per-sample definition. Every
// magnitude finite.
void detectorLevelsDb(const double* magnitudes, double* db, int count);

}  // namespace CorvaneEQ
