#pragma once

#include <cstdint>

// The engine's fixed sizes and the lists its plain settings pick from. The
// parameter layout has the same counts; the plug-in side, which turns
// parameter values into these settings, checks that they agree.
namespace CorvaneEQ {

inline constexpr int kBandCount = 24;
// Sidechain busses 1 to 8, the inputs a band's dynamics may follow.
inline constexpr int kSidechainBusCount = 8;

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

}  // namespace CorvaneEQ
