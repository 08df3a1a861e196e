#pragma once

#include <cstdint>

// The core parameter identifier scheme. Ids are VST3 parameter ids; band and
// spectral parameters live in blocks of 16 per band.
namespace CorvaneEQ {

using ParamId = std::uint32_t;

// Room for 24 bands and the 8 entries of a band's "Sidechain Bus" list.
inline constexpr int kParamBandCount = 24;
inline constexpr int kParamSidechainBusCount = 8;
inline constexpr int kBandStride = 16;
inline constexpr int kBandBlockSize = kParamBandCount * kBandStride;  // 384 ids per block
inline constexpr int kBandParamCount = 16;
inline constexpr int kSpectralParamCount = 7;

inline constexpr ParamId kPhaseModeId = 1002;
inline constexpr ParamId kLinearLatencyId = 1003;
inline constexpr ParamId kOutputGainId = 1004;
inline constexpr ParamId kBandBase = 2000;
inline constexpr ParamId kSpectralBase = 3000;
// Surround parameters the engine reads: the analyzer source and a band's
// speaker target (id kSpeakerTargetBase + 16 * band), both lists of the 24
// speaker targets.
inline constexpr ParamId kAnalyzerSourceId = 1400;
inline constexpr ParamId kSpeakerTargetBase = 6000;

// k of a band parameter (id kBandBase + 16 * band + k).
enum BandParam : int {
    kBandEnabled = 0,
    kBandShape = 1,
    kBandFreq = 2,
    kBandGain = 3,
    kBandQ = 4,
    kBandSlope = 5,
    kBandChannel = 6,
    kBandDynamicsEnabled = 7,
    kBandThreshold = 8,
    kBandRatio = 9,
    kBandAttack = 10,
    kBandRelease = 11,
    kBandSidechainSource = 12,
    kBandRange = 13,
    kBandDynamicsDirection = 14,
    kBandSidechainBus = 15,
};

// k of a spectral-dynamics parameter (id kSpectralBase + 16 * band + k).
enum SpectralParam : int {
    kSpectralEnabled = 0,
    kSpectralThreshold = 1,
    kSpectralRatio = 2,
    kSpectralAttack = 3,
    kSpectralRelease = 4,
    kSpectralRange = 5,
    kSpectralDirection = 6,
};

constexpr ParamId bandParamId(ParamId base, int band, int k) {
    return base + static_cast<ParamId>(kBandStride * band + k);
}

constexpr bool isInBandBlock(ParamId id, ParamId base) {
    return id >= base && id < base + static_cast<ParamId>(kBandBlockSize);
}

constexpr int bandOfId(ParamId id, ParamId base) { return static_cast<int>((id - base) / kBandStride); }

// Counted from the block's base: 3000 is not a multiple of 16, so id mod 16
// alone would put the spectral enables at k = 8.
constexpr int kOfId(ParamId id, ParamId base) { return static_cast<int>((id - base) % kBandStride); }

}  // namespace CorvaneEQ
