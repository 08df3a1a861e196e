/*
 * Turns a MatchCurves into a byte block and back. Reading checks the header first, then both value
 * arrays, and fills a local copy that reaches the caller only once everything has passed. The
 * reader and the writer must keep the same field order, as the block carries no version of its
 * own.
 */
#include "features/match/match_curve_block.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace CorvaneEQ::Match {
namespace {

// Two points are the least resample can take: it reads neighbours k and k + 1, and size() - 2
// would wrap for a single point.
constexpr std::uint32_t kMinPoints = 2;
// Bounds what a count read from the block can make readValues allocate: 16 KB per curve.
constexpr std::uint32_t kMaxPoints = 4096;

bool readValues(ByteReader& reader, std::uint32_t count, std::vector<float>& values) {
    values.resize(count);
    for (float& v : values)
        if (!reader.readF32(v) || !std::isfinite(v)) return false;
    return true;
}

// Our grid's points on a source grid of `count` points from startHz.
void resample(const std::vector<float>& src, double startHz, double stepsPerOctave,
              std::array<float, kGridPoints>& out) {
    const double last = static_cast<double>(src.size() - 1);
    for (std::size_t i = 0; i < kGridPoints; ++i) {
        const double hz = kGridStartHz * std::exp2(static_cast<double>(i) / kGridStepsPerOctave);
        // On a source from 20 Hz at 12 steps per octave, our point 25 gives g = 12.5, halfway
        // between source points 12 and 13.
        double g = std::log2(hz / startHz) * stepsPerOctave;
        // Written so that a NaN lands on the first point.
        g = g > 0.0 ? std::min(g, last) : 0.0;
        // At g == last, k stops one short and the fraction becomes 1, which yields the end value
        // without reading past it.
        const std::size_t k = std::min(src.size() - 2, static_cast<std::size_t>(g));
        const double a = src[k];
        const double b = src[k + 1];
        out[i] = static_cast<float>(a + (b - a) * (g - static_cast<double>(k)));
    }
}

}  // namespace

bool readMatchCurveBlock(ByteReader& reader, MatchCurves& out) {
    std::uint32_t count = 0;
    float startHz = 0.0f;
    float steps = 0.0f;
    std::uint8_t hasRef = 0;
    std::uint8_t hasCur = 0;
    if (!reader.readU32(count) || !reader.readF32(startHz) || !reader.readF32(steps) || !reader.readU8(hasRef) ||
        !reader.readU8(hasCur))
        return false;
    // An infinite start or step count would turn the resampling position
    // into NaN and index outside the source.
    if (count < kMinPoints || count > kMaxPoints) return false;
    if (!(startHz > 0.0f) || !std::isfinite(startHz) || !(steps > 0.0f) || !std::isfinite(steps)) return false;
    std::vector<float> ref;
    std::vector<float> cur;
    if (!readValues(reader, count, ref) || !readValues(reader, count, cur)) return false;

    MatchCurves curves;
    curves.hasRef = hasRef != 0;
    curves.hasCur = hasCur != 0;
    // A block on our own grid is copied as is, so saving and loading add no rounding.
    if (count == kGridPoints && startHz == static_cast<float>(kGridStartHz) &&
        steps == static_cast<float>(kGridStepsPerOctave)) {
        std::copy(ref.begin(), ref.end(), curves.ref.begin());
        std::copy(cur.begin(), cur.end(), curves.cur.begin());
    } else {
        resample(ref, startHz, steps, curves.ref);
        resample(cur, startHz, steps, curves.cur);
    }
    out = curves;
    return true;
}

void writeMatchCurveBlock(const MatchCurves& curves, ByteWriter& writer) {
    writer.writeU32(static_cast<std::uint32_t>(kGridPoints));
    writer.writeF32(static_cast<float>(kGridStartHz));
    writer.writeF32(static_cast<float>(kGridStepsPerOctave));
    writer.writeU8(curves.hasRef ? 1 : 0);
    writer.writeU8(curves.hasCur ? 1 : 0);
    for (float v : curves.ref) writer.writeF32(v);
    for (float v : curves.cur) writer.writeF32(v);
}

}  // namespace CorvaneEQ::Match
