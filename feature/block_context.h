#pragma once

#include <cstdint>

#include "engine/sidechain_pairs.h"

// What every processor part sees at the start and the end of a block, and
// the per-sample positions in the processing chain it may ask to be called
// at.
namespace CorvaneEQ {

// Stage bits of EqProcessorFeature::stageMask and processSample.
enum ProcessingStage : std::uint32_t {
    kStageBeforeBands = 1,       // after the input meters and taps
    kStageAfterBands = 2,        // after the 24 bands
    kStageAfterSpectral = 4,     // after the spectral stage
    kStageAfterSolo = 8,         // after the solo crossfade
    kStageAfterOutputGain = 16,  // after the smoothed output gain
};

// Built by the processor for each block; parts must not keep it (or its
// pointers) after endBlock.
struct BlockContext {
    using ChannelPair = EqChannelPair;

    std::int32_t numSamples = 0;
    double sampleRate = 0.0;
    bool linearPhase = false;
    // The latency the processor reports at this moment.
    std::int32_t latencySamples = 0;
    // The main input's first two channels; both the first channel for a
    // one-channel bus, both null for none.
    const float* inputLeft = nullptr;
    const float* inputRight = nullptr;
    // Pair k is sidechain k + 1; null while that sidechain has no buffers.
    EqSidechainPairs sidechains{};
    // Bit n - 1 set while sidechain bus n is active.
    std::uint8_t activeSidechainMask = 0;
};

}  // namespace CorvaneEQ
