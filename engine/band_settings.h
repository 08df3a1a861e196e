#pragma once

#include "params/param_ids.h"

#include <array>
#include <cstdint>

namespace CorvaneEQ {

// Band shapes, in the order of the "Band N Shape" list.
enum EqShape : std::int32_t {
    kShapeBell = 0,
    kShapeLowShelf = 1,
    kShapeHighShelf = 2,
    kShapeLowCut = 3,
    kShapeHighCut = 4,
    kShapeNotch = 5,
    kShapeBandPass = 6,
    kShapeTiltShelf = 7,
    kShapeAllpass = 8,
};
inline constexpr int kShapeCount = 9;

// The shapes whose design depends on gain, and so the ones dynamics and HF
// accuracy act on.
constexpr bool isGainShape(int shape) {
    return shape == kShapeBell || shape == kShapeLowShelf || shape == kShapeHighShelf || shape == kShapeTiltShelf;
}

// Slope indices 0..4: "6 dB/oct" to "96 dB/oct".
inline constexpr int kSlopeCount = 5;

// Which signal a band filters, in the order of the "Band N Channel" list.
enum EqChannelMode : std::int32_t {
    kChannelStereo = 0,
    kChannelLeft = 1,
    kChannelRight = 2,
    kChannelMid = 3,
    kChannelSide = 4,
};
inline constexpr int kChannelModeCount = 5;

enum EqSidechainSource : std::int32_t { kSidechainInternal = 0, kSidechainExternal = 1 };
enum EqDynamicsDirection : std::int32_t { kDynamicsCompress = 0, kDynamicsExpand = 1 };

// The sixteen band parameters of one band in physical units.
struct EqBandSettings {
    bool enabled = false;
    std::int32_t shape = kShapeBell;
    double frequency = 1000.0;  // Hz
    double gain = 0.0;          // dB
    double q = 0.707;
    std::int32_t slope = 0;
    std::int32_t channelMode = kChannelStereo;
    bool dynamicsOn = false;
    double threshold = 0.0;  // dB
    double ratio = 2.0;
    double attack = 10.0;    // ms
    double release = 150.0;  // ms
    double range = 0.0;      // dB
    std::int32_t sidechainSource = kSidechainInternal;
    std::int32_t direction = kDynamicsCompress;
    std::int32_t sidechainBus = 0;
};

// The normalised values of one band's parameters, indexed by k.
using EqBandValues = std::array<float, kBandParamCount>;

EqBandSettings bandSettingsFromValues(const EqBandValues& values);

// valueOf(ParamId) -> float is the reader of the parameter value table (a
// missing id reads 0). Taking the reader rather than the table keeps the
// engine free of the processor's types.
template <class ValueOf>
EqBandSettings readBandSettings(const ValueOf& valueOf, int band) {
    EqBandValues values{};
    for (int k = 0; k < kBandParamCount; ++k)
        values[static_cast<std::size_t>(k)] = static_cast<float>(valueOf(bandParamId(kBandBase, band, k)));
    return bandSettingsFromValues(values);
}

}  // namespace CorvaneEQ
