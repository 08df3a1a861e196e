#pragma once

#include <cstddef>

#include "feature/byte_codec.h"
#include "features/match/match_curves.h"

// The curve block: how the two curves travel in the message and are saved
// in the "MTCH" chunk. Little-endian: point count (u32), grid start in Hz
// and steps per octave (f32 each), the two flags (u8 each), then all
// reference values and all current values (f32 each), both arrays present
// whatever the flags.
namespace CorvaneEQ::Match {

// The block as written: 241 points from 20 Hz at 24 steps per octave.
inline constexpr std::size_t kCurveBlockBytes = 4 + 4 + 4 + 1 + 1 + 2 * 4 * kGridPoints;

// False for a truncated block, a point count outside 2..4096, a start or
// step count that is not a finite number above 0, or any value that is not
// finite; `out` is then left as it was. A block on another grid is
// resampled onto ours, linearly in log frequency, its end values holding
// beyond its range.
bool readMatchCurveBlock(ByteReader& reader, MatchCurves& out);

void writeMatchCurveBlock(const MatchCurves& curves, ByteWriter& writer);

}  // namespace CorvaneEQ::Match
