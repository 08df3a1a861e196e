#pragma once

#include <cmath>
#include <cstdint>

#include "params/value_mapping.h"

// The resonance feature's parameter ids and the mappings of its values,
// declared once for the declaration, the processor part and the tests.
namespace CorvaneEQ {
class ParamList;
}

namespace CorvaneEQ::Reso {

// The global slot: ids 1100 to 1108.
inline constexpr std::uint32_t kGlobalBase = 1100;
inline constexpr std::uint32_t kFullRangeId = 1100;
inline constexpr std::uint32_t kDepthId = 1101;
inline constexpr std::uint32_t kSharpnessId = 1102;
inline constexpr std::uint32_t kSelectivityId = 1103;
inline constexpr std::uint32_t kAttackId = 1104;
inline constexpr std::uint32_t kReleaseId = 1105;
inline constexpr std::uint32_t kLowLimitId = 1106;
inline constexpr std::uint32_t kHighLimitId = 1107;
inline constexpr std::uint32_t kDeltaId = 1108;
inline constexpr int kGlobalCount = 9;

// A band's slot: id 4000 + 16 * band + k for k 0 to 5 (6 to 15 reserved).
inline constexpr std::uint32_t kBandSlotBase = 4000;
inline constexpr int kBandSlotStride = 16;
inline constexpr int kBandFamilies = 6;
inline constexpr int kBands = 24;
enum BandFamily : int {
    kResoOn = 0,
    kResoDepth = 1,
    kResoSharpness = 2,
    kResoSelectivity = 3,
    kResoAttack = 4,
    kResoRelease = 5,
};

inline constexpr std::uint32_t bandId(int band, int family) {
    return kBandSlotBase + static_cast<std::uint32_t>(kBandSlotStride * band + family);
}

// The plain values of a normalised v, as the processor part applies them.
inline double depthDb(double v) { return mapping::clampUnit(v) * 24.0; }
inline double selectivityDb(double v) { return mapping::clampUnit(v) * 12.0; }
inline double attackMs(double v) { return std::pow(200.0, mapping::clampUnit(v)); }
inline double releaseMs(double v) { return 10.0 * std::pow(100.0, mapping::clampUnit(v)); }
inline double limitHz(double v) { return 20.0 * std::pow(1000.0, mapping::clampUnit(v)); }

// The normalised value of x on a logarithmic lo..hi scale (x limited to
// lo..hi first).
inline double normFromLog(double x, double lo, double hi) {
    return mapping::clampUnit(std::log(mapping::clampTo(x, lo, hi) / lo) / std::log(hi / lo));
}

// The 153 parameters: the nine global ones, then the six band families,
// each for bands 1 to 24.
void declareParams(ParamList& params);

}  // namespace CorvaneEQ::Reso
